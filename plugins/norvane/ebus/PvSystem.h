#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "PvApi.h"
#include "PvDeviceInfo.h"
#include "PvResult.h"

// A network or USB interface with the device entries found on it.
class PV_API PvInterface {
public:
    ~PvInterface();
    PvInterface(const PvInterface&) = delete;
    PvInterface& operator=(const PvInterface&) = delete;

    PvString GetName() const { return m_name; }
    uint32_t GetDeviceCount() const;
    // Null for an index past the end; the entry lives as long as the PvSystem.
    const PvDeviceInfo* GetDeviceInfo(uint32_t index) const;

private:
    friend class PvSystem;
    explicit PvInterface(const PvString& name);
    PvString m_name;
    std::vector<std::unique_ptr<PvDeviceInfo>> m_devices;
};

// Device discovery. Find() replaces what an earlier search found.
class PV_API PvSystem {
public:
    PvSystem();
    ~PvSystem();
    PvSystem(const PvSystem&) = delete;
    PvSystem& operator=(const PvSystem&) = delete;

    PvResult Find();
    uint32_t GetInterfaceCount() const;
    // Null for an index past the end.
    const PvInterface* GetInterface(uint32_t index) const;

private:
    std::vector<std::unique_ptr<PvInterface>> m_interfaces;
};

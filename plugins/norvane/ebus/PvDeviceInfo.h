#pragma once

#include <cstdint>
#include <memory>

#include "PvApi.h"
#include "PvString.h"

namespace ebusscript {
struct DeviceEntry;
}

// The transport kind of a device entry.
enum PvDeviceInfoType : int32_t {
    PvDeviceInfoTypeGEV = 0,
    PvDeviceInfoTypeProtocol = 1,
    PvDeviceInfoTypeU3V = 2,
    PvDeviceInfoTypeUSB = 3,
    PvDeviceInfoTypeOther = 4,
};

// One device entry of an interface. Entries belong to the PvSystem that found them;
// Copy() gives one that the caller owns and deletes.
class PV_API PvDeviceInfo {
public:
    virtual ~PvDeviceInfo();

    PvDeviceInfoType GetType() const;
    // Equal for the entries of one device seen on several interfaces.
    PvString GetUniqueID() const;
    PvString GetUserDefinedName() const;
    // What PvDevice::CreateAndConnect takes.
    PvString GetConnectionID() const;
    bool IsConfigurationValid() const;
    virtual PvDeviceInfo* Copy() const;

    // The scripted entry behind this one; for the layer itself.
    const std::shared_ptr<const ebusscript::DeviceEntry>& GetEntry() const { return m_entry; }

protected:
    explicit PvDeviceInfo(std::shared_ptr<const ebusscript::DeviceEntry> entry);

private:
    friend class PvSystem;
    std::shared_ptr<const ebusscript::DeviceEntry> m_entry;
};

// A GigE Vision device entry (type PvDeviceInfoTypeGEV).
class PV_API PvDeviceInfoGEV : public PvDeviceInfo {
public:
    PvString GetMACAddress() const;
    PvString GetIPAddress() const;
    PvString GetSubnetMask() const;
    PvString GetDefaultGateway() const;
    PvDeviceInfo* Copy() const override;

private:
    friend class PvSystem;
    explicit PvDeviceInfoGEV(std::shared_ptr<const ebusscript::DeviceEntry> entry);
};

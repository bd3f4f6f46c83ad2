/*
 * Declares the scripted configuration reader: a list of named device configurations filled by Load
 * and replayed by index through Restore.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PvApi.h"
#include "PvResult.h"

class PvDevice;

// Reads a saved configuration file and restores its device configurations.
class PV_API PvConfigurationReader {
public:
    PvResult Load(const PvString& path);
    uint32_t GetDeviceCount() const { return static_cast<uint32_t>(m_devices.size()); }
    PvResult Restore(uint32_t index, PvDevice* device);

private:
    struct DeviceConfiguration {
        std::string name;
        bool fails = false;
    };
    std::vector<DeviceConfiguration> m_devices;
};

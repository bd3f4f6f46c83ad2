#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PvApi.h"

// Control of the scripted GigE SDK layer, for tests and benchmarks only; the plug-in
// never uses it. The script is the file named by TESKPY_EBUS_SCRIPT (format: README).
// It is read again whenever its content changed, at the next search or connect; a
// changed script starts every camera afresh (devices made before keep their old state).
namespace ebusscript {

// What SetIPConfiguration was called with, in call order.
struct IpConfiguration {
    std::string mac;
    std::string ip;
    std::string subnet;
    std::string gateway;
};

// Calls made on the serial port of a camera since the script was read.
struct SerialCounters {
    uint32_t opens = 0;
    uint32_t reads = 0;
    uint32_t writes = 0;
    uint32_t flushes = 0;
};

// Reads the script now, also when its content is unchanged (cameras start afresh).
PV_API void reload();
// Problems of the last reading ("" when none): unknown keys, bad values.
PV_API std::string scriptError();

// Every call made on the camera with this connection id, oldest first, e.g.
// "SetEnumValue BulkBaudRate Baud921600", "SerialOpen 2", "Execute AcquisitionStart".
// Serial reads and writes are only counted (serialCounters).
PV_API std::vector<std::string> calls(const std::string& connectionId);
PV_API void clearCalls(const std::string& connectionId);
PV_API SerialCounters serialCounters(const std::string& connectionId);
PV_API std::vector<IpConfiguration> ipConfigurations();
// Paths given to PvConfigurationReader::Load, in call order.
PV_API std::vector<std::string> configurationPaths();
// The camera's current value of a GenICam enumeration; "" when it never had one.
PV_API std::string enumValue(const std::string& connectionId, const std::string& name);
PV_API void setEnumValue(const std::string& connectionId, const std::string& name, const std::string& value);

// The link of every device object of this camera drops: IsConnected() turns false and each
// registered sink hears OnLinkDisconnected on another thread; returns once all were told.
PV_API void disconnect(const std::string& connectionId);
// The link comes back: IsConnected() turns true and the sinks hear OnLinkReconnected.
PV_API void reconnect(const std::string& connectionId);

// Device objects alive, and sinks registered with them, across all cameras.
PV_API uint32_t liveDeviceCount();
PV_API uint32_t registeredSinkCount();
// Buffers of all pipelines retrieved and not yet released.
PV_API uint32_t outstandingBuffers();

} // namespace ebusscript

#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PvResult.h"
#include "ScriptedEbus.h"

class PvDevice;

namespace ebusscript {

class SerialLine;

// One scripted device entry, as read from the script.
struct DeviceEntry {
    std::string uniqueId;
    std::string connectionId;
    std::string userName;
    int32_t type = 0;
    bool valid = true;
    std::string mac;
    std::string ip;
    std::string subnet;
    std::string gateway;
    // ok, fail, faildevice, throw, throwother or null.
    std::string connect = "ok";
    bool sinkFails = false;

    std::string serialPath;
    int32_t port = 2;
    bool serialOpenFails = false;
    uint32_t chunk = 0;
    uint32_t shortWrite = 0;
    uint32_t overCount = 0;
    uint32_t readFail = 0;
    uint32_t writeFail = 0;

    // ok, missing or fail; the command ones also notcommand.
    std::string bulkBaudRate = "ok";
    std::string baud = "Baud115200";
    std::string acquisitionStart = "ok";
    std::string acquisitionStop = "ok";

    uint32_t payload = 640 * 480 * 2;
    std::vector<std::string> frames;
    // ok, fail, pending or missing, one per retrieval; the last repeats.
    std::vector<std::string> buffers{"ok"};
    bool streamOpenFails = false;
    bool pipelineFails = false;
    bool streamEnableFails = false;
};

struct InterfaceEntry {
    std::string name;
    std::vector<std::shared_ptr<const DeviceEntry>> devices;
};

struct Script {
    std::vector<InterfaceEntry> interfaces;
    bool setIpFails = false;
    std::string error;
};

// Parses the script text; problems are collected in Script::error, bad lines skipped.
Script parseScript(const std::string& text);

// The state of one scripted camera, shared by every device object made for it.
struct Camera {
    explicit Camera(std::shared_ptr<const DeviceEntry> deviceEntry);

    void record(const std::string& call);
    std::string enumValue(const std::string& name);
    void setEnumValue(const std::string& name, const std::string& value);

    const std::shared_ptr<const DeviceEntry> entry;
    std::mutex mutex;
    std::vector<std::string> calls;
    std::map<std::string, std::string> enums;
    SerialCounters serial;
    // Bumped on every change of "BulkBaudRate"; the open ports set their line speed again.
    std::atomic<uint32_t> lineSettingsVersion{0};
    std::mutex linesMutex;
    std::set<SerialLine*> lines;
};

// The layer's process-wide state: the script, the cameras and the live device objects.
class Backend {
public:
    static Backend& get();

    // The current script, read again when the file changed (or always with `force`).
    std::shared_ptr<const Script> script(bool force = false);
    // The camera of this connection id in the current script; null when there is none.
    std::shared_ptr<Camera> camera(const std::string& connectionId);
    // The first GigE Vision camera with this IP address.
    std::shared_ptr<Camera> cameraByIp(const std::string& ip);
    std::shared_ptr<Camera> knownCamera(const std::string& connectionId);

    // Held while notices are delivered.
    std::unique_lock<std::recursive_mutex> lockNotices() { return std::unique_lock(m_devicesMutex); }
    void addDevice(PvDevice* device);
    void removeDevice(PvDevice* device);
    void setConnected(const std::string& connectionId, bool connected);
    uint32_t liveDeviceCount();
    uint32_t registeredSinkCount();

    void recordIpConfiguration(const IpConfiguration& configuration);
    std::vector<IpConfiguration> ipConfigurations();
    void recordConfigurationPath(const std::string& path);
    std::vector<std::string> configurationPaths();

    std::atomic<uint32_t> outstandingBuffers{0};
    std::atomic<uint16_t> nextLocalPort{50000};

private:
    Backend() = default;
    std::shared_ptr<const Script> scriptLocked(bool force);

    std::mutex m_mutex;
    std::string m_text;
    bool m_loaded = false;
    std::shared_ptr<const Script> m_script = std::make_shared<Script>();
    std::map<std::string, std::shared_ptr<Camera>> m_cameras;
    std::vector<IpConfiguration> m_ipConfigurations;
    std::vector<std::string> m_configurationPaths;
    // Held while notices run, so that a sink is never unregistered during its notice.
    std::recursive_mutex m_devicesMutex;
    std::set<PvDevice*> m_devices;
};

// Bits per second of a "BulkBaudRate" entry such as "Baud921600"; 0 when it names none.
uint32_t entryBitsPerSecond(const std::string& entry);

// The open line of a serial port: a pty, or a silent line when the script names none.
class SerialLine {
public:
    SerialLine(std::shared_ptr<Camera> camera, int fd);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    PvResult read(uint8_t* buffer, uint32_t size, uint32_t& bytesRead, uint32_t timeoutMs);
    PvResult write(const uint8_t* buffer, uint32_t size, uint32_t& bytesWritten);
    void flush();
    // Sets the pty's line speed from the camera's "BulkBaudRate" when that changed.
    void applyLineSettings();

private:
    // Counts a read or write; true when the script makes this one fail.
    bool countCall(uint32_t& ownCount, uint32_t SerialCounters::*cameraCount, uint32_t failingCall);

    std::shared_ptr<Camera> m_camera;
    int m_fd;
    std::atomic<uint32_t> m_appliedVersion{UINT32_MAX};
    uint32_t m_reads = 0;
    uint32_t m_writes = 0;
};

} // namespace ebusscript

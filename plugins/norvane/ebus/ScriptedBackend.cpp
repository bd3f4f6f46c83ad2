/*
 * Parses a line-based device script named by an environment variable and serves the cameras,
 * serial lines and bookkeeping that the SDK classes use. Backend is a process-wide singleton: it
 * reparses the script whenever the file's text changes, dropping cached cameras and recorded
 * configurations, and hands out one Camera per connection ID. A Camera keeps its entry, call log,
 * counters and enumeration values under its mutex, and the set of open SerialLines under
 * linesMutex. SerialLine does real I/O when the entry names a path, and injects scripted chunking,
 * short writes, over-counts and failures on the way.
 */
#include "ScriptedBackend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "PvDevice.h"

namespace ebusscript {

namespace {

constexpr const char* SCRIPT_VARIABLE = "TESKPY_EBUS_SCRIPT";

// Empty items are dropped, so "a,,b," yields a and b.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

// Digits only and at most nine of them, so the value always fits uint32_t; "", "-1", "+5" and
// "1234567890" are refused.
bool parseNumber(const std::string& text, uint32_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
        return false;
    }
    value = static_cast<uint32_t>(std::stoul(text));
    return true;
}

bool oneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
}

// Applies one key=value of a device line; false for an unknown key or a bad value.
bool applyKey(DeviceEntry& entry, const std::string& key, const std::string& value) {
    uint32_t number = 0;
    // For outcome settings, the value must be one of the listed words and is stored as text.
    const auto outcome = [&](std::string& field, std::initializer_list<const char*> allowed) {
        if (!oneOf(value, allowed)) {
            return false;
        }
        field = value;
        return true;
    };
    // For on/off settings, "ok" stores false and the failing word stores true; anything else is
    // refused.
    const auto flag = [&](bool& field, const char* failing) {
        if (value != "ok" && value != failing) {
            return false;
        }
        field = value == failing;
        return true;
    };
    const auto count = [&](uint32_t& field) {
        if (!parseNumber(value, number)) {
            return false;
        }
        field = number;
        return true;
    };
    // Plain text keys take any value, even an empty one after '='; an empty uid= is later replaced
    // by the connection ID.
    if (key == "uid") {
        entry.uniqueId = value;
    } else if (key == "id") {
        entry.connectionId = value;
    } else if (key == "name") {
        entry.userName = value;
    } else if (key == "type") {
        // Type must be 0 to 4, matching the PvDeviceInfoType values.
        if (!parseNumber(value, number) || number > 4) {
            return false;
        }
        entry.type = static_cast<int32_t>(number);
    } else if (key == "valid") {
        if (value != "0" && value != "1") {
            return false;
        }
        entry.valid = value == "1";
    } else if (key == "mac") {
        entry.mac = value;
    } else if (key == "ip") {
        entry.ip = value;
    } else if (key == "subnet") {
        entry.subnet = value;
    } else if (key == "gateway") {
        entry.gateway = value;
    } else if (key == "connect") {
        return outcome(entry.connect, {"ok", "fail", "faildevice", "throw", "throwother", "null"});
    } else if (key == "sink") {
        return flag(entry.sinkFails, "fail");
    } else if (key == "serial") {
        entry.serialPath = value;
    } else if (key == "port") {
        // Port must be 0 to 9, matching the PvDeviceSerial values.
        if (!parseNumber(value, number) || number > 9) {
            return false;
        }
        entry.port = static_cast<int32_t>(number);
    } else if (key == "serialopen") {
        return flag(entry.serialOpenFails, "fail");
    } else if (key == "chunk") {
        return count(entry.chunk);
    } else if (key == "shortwrite") {
        return count(entry.shortWrite);
    } else if (key == "overcount") {
        return count(entry.overCount);
    } else if (key == "readfail") {
        return count(entry.readFail);
    } else if (key == "writefail") {
        return count(entry.writeFail);
    } else if (key == "bulkbaudrate") {
        return outcome(entry.bulkBaudRate, {"ok", "missing", "fail"});
    } else if (key == "baud") {
        entry.baud = value;
    } else if (key == "acqstart") {
        return outcome(entry.acquisitionStart, {"ok", "missing", "fail", "notcommand"});
    } else if (key == "acqstop") {
        return outcome(entry.acquisitionStop, {"ok", "missing", "fail", "notcommand"});
    } else if (key == "payload") {
        return count(entry.payload);
    } else if (key == "frames") {
        entry.frames = splitList(value);
    } else if (key == "buffers") {
        // Every item must be a known outcome, and at least one must remain, so an empty or
        // all-comma list is refused; RetrieveNextBuffer indexes the last item.
        auto buffers = splitList(value);
        for (const auto& buffer : buffers) {
            if (!oneOf(buffer, {"ok", "fail", "pending", "missing"})) {
                return false;
            }
        }
        if (buffers.empty()) {
            return false;
        }
        entry.buffers = std::move(buffers);
    } else if (key == "streamopen") {
        return flag(entry.streamOpenFails, "fail");
    } else if (key == "pipeline") {
        return flag(entry.pipelineFails, "fail");
    } else if (key == "streamenable") {
        return flag(entry.streamEnableFails, "fail");
    } else {
        return false;
    }
    return true;
}

// ok tells only whether the file opened; the text is read anyway and is empty when the file did
// not open.
std::string readWholeFile(const std::string& path, bool& ok) {
    std::ifstream file(path, std::ios::binary);
    ok = static_cast<bool>(file);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Only these rates map to termios speeds; any other rate, including 0 from a bad entry, gives B0,
// which applyLineSettings treats as keeping the current speed.
speed_t speedConstant(uint32_t bitsPerSecond) {
    switch (bitsPerSecond) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    case 2000000:
        return B2000000;
    case 3000000:
        return B3000000;
    default:
        return B0;
    }
}

} // namespace

// Each line is cut at '#', split on whitespace, and its first word picks the directive. A problem
// is appended to script.error with its 1-based line number and that line is skipped, so parsing
// always continues. "device id=cam1 port=12" reports "bad device setting 'port=12'" and adds no
// device.
Script parseScript(const std::string& text) {
    Script script;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    const auto problem = [&](const std::string& what) {
        script.error += "line " + std::to_string(number) + ": " + what + "\n";
    };
    while (std::getline(lines, line)) {
        ++number;
        // '#' starts a comment anywhere on the line, so no value can contain it.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string directive;
        if (!(words >> directive)) {
            continue;
        }
        if (directive == "interface") {
            std::string name;
            words >> name;
            // An interface without a name gets an empty one; later device lines attach to the most
            // recent interface.
            script.interfaces.push_back({name, {}});
        } else if (directive == "setip") {
            std::string value;
            words >> value;
            if (value != "ok" && value != "fail") {
                problem("setip takes ok or fail");
                continue;
            }
            // A later setip line overwrites an earlier one.
            script.setIpFails = value == "fail";
        } else if (directive == "device") {
            auto entry = std::make_shared<DeviceEntry>();
            std::string pair;
            bool good = true;
            // Every pair is checked before giving up, so each bad pair on the line is reported,
            // including one without '='.
            while (words >> pair) {
                const auto equals = pair.find('=');
                if (equals == std::string::npos || !applyKey(*entry, pair.substr(0, equals), pair.substr(equals + 1))) {
                    problem("bad device setting '" + pair + "'");
                    good = false;
                }
            }
            if (entry->connectionId.empty()) {
                problem("a device needs id=");
                good = false;
            }
            if (!good) {
                continue;
            }
            // Without uid=, the connection ID serves as the unique ID, so such entries count as
            // one device only when their IDs match.
            if (entry->uniqueId.empty()) {
                entry->uniqueId = entry->connectionId;
            }
            // Devices listed before any interface line go to an interface named "default".
            if (script.interfaces.empty()) {
                script.interfaces.push_back({"default", {}});
            }
            script.interfaces.back().devices.push_back(std::move(entry));
        } else {
            problem("unknown directive '" + directive + "'");
        }
    }
    return script;
}

// Turns an enumeration entry such as "Baud57600" into 57600; text not starting with "Baud", or
// without a plain number after it, gives 0.
uint32_t entryBitsPerSecond(const std::string& entry) {
    if (entry.rfind("Baud", 0) != 0) {
        return 0;
    }
    uint32_t value = 0;
    return parseNumber(entry.substr(4), value) ? value : 0;
}

Camera::Camera(std::shared_ptr<const DeviceEntry> deviceEntry) : entry(std::move(deviceEntry)) {
    // A missing feature gets no value, so enumValue returns an empty string for it.
    if (entry->bulkBaudRate != "missing") {
        enums["BulkBaudRate"] = entry->baud;
    }
}

void Camera::record(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
}

std::string Camera::enumValue(const std::string& name) {
    std::lock_guard lock(mutex);
    const auto found = enums.find(name);
    return found == enums.end() ? std::string() : found->second;
}

// The lock is released before reapplying line settings because applyLineSettings calls enumValue,
// which takes the same mutex. Raising lineSettingsVersion first makes each line's version check
// see a change.
void Camera::setEnumValue(const std::string& name, const std::string& value) {
    {
        std::lock_guard lock(mutex);
        enums[name] = value;
    }
    if (name == "BulkBaudRate") {
        ++lineSettingsVersion;
        std::lock_guard lock(linesMutex);
        for (SerialLine* line : lines) {
            line->applyLineSettings();
        }
    }
}

Backend& Backend::get() {
    static Backend backend;
    return backend;
}

// The caller holds m_mutex. The file is read on every call; an unset, empty or unopenable path
// gives empty text, which parses to a script with no interfaces. A reload drops the cached
// cameras, so later camera() calls make fresh ones, while existing holders keep their old Camera.
std::shared_ptr<const Script> Backend::scriptLocked(bool force) {
    const char* path = std::getenv(SCRIPT_VARIABLE);
    std::string text;
    if (path != nullptr && *path != '\0') {
        bool ok = false;
        text = readWholeFile(path, ok);
        if (!ok) {
            text.clear();
        }
    }
    // Editing the file between two calls triggers a reparse; force reparses even unchanged text.
    if (force || !m_loaded || text != m_text) {
        m_text = text;
        m_loaded = true;
        m_script = std::make_shared<Script>(parseScript(text));
        m_cameras.clear();
        m_ipConfigurations.clear();
        m_configurationPaths.clear();
    }
    return m_script;
}

std::shared_ptr<const Script> Backend::script(bool force) {
    std::lock_guard lock(m_mutex);
    return scriptLocked(force);
}

// Cameras are cached by connection ID, so between reloads all callers asking for one ID share a
// single Camera with its log and counters; an ID absent from the script gives null.
std::shared_ptr<Camera> Backend::camera(const std::string& connectionId) {
    std::lock_guard lock(m_mutex);
    const auto script = scriptLocked(false);
    const auto known = m_cameras.find(connectionId);
    if (known != m_cameras.end()) {
        return known->second;
    }
    for (const auto& interface : script->interfaces) {
        for (const auto& entry : interface.devices) {
            if (entry->connectionId == connectionId) {
                auto made = std::make_shared<Camera>(entry);
                m_cameras.emplace(connectionId, made);
                return made;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<Camera> Backend::cameraByIp(const std::string& ip) {
    // Of two cameras on one address, the one with a live connection answers.
    {
        std::lock_guard lock(m_devicesMutex);
        for (PvDevice* device : m_devices) {
            const auto& camera = device->GetCamera();
            if (device->IsConnected() && camera->entry->type == 0 && camera->entry->ip == ip) {
                return camera;
            }
        }
    }
    // Only m_mutex is held here, and camera() takes it again after it is released, so m_mutex and
    // m_devicesMutex are never held together on this path. The first scripted GigE Vision entry
    // with this IP wins.
    std::string connectionId;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& interface : scriptLocked(false)->interfaces) {
            for (const auto& entry : interface.devices) {
                if (connectionId.empty() && entry->type == 0 && entry->ip == ip) {
                    connectionId = entry->connectionId;
                }
            }
        }
    }
    return connectionId.empty() ? nullptr : camera(connectionId);
}

std::shared_ptr<Camera> Backend::knownCamera(const std::string& connectionId) {
    std::lock_guard lock(m_mutex);
    const auto known = m_cameras.find(connectionId);
    return known == m_cameras.end() ? nullptr : known->second;
}

void Backend::addDevice(PvDevice* device) {
    std::lock_guard lock(m_devicesMutex);
    m_devices.insert(device);
}

void Backend::removeDevice(PvDevice* device) {
    std::lock_guard lock(m_devicesMutex);
    m_devices.erase(device);
}

// Each device on the connection ID is updated and its sinks are notified on a thread of their own.
// The sinks are copied under m_sinksMutex, so callbacks run without that lock, but m_devicesMutex
// stays held until every notice thread has joined.
void Backend::setConnected(const std::string& connectionId, bool connected) {
    std::lock_guard lock(m_devicesMutex);
    std::vector<std::thread> notices;
    for (PvDevice* device : m_devices) {
        if (device->GetCamera()->entry->connectionId != connectionId) {
            continue;
        }
        device->m_connected = connected;
        std::vector<PvDeviceEventSink*> sinks;
        {
            std::lock_guard sinksLock(device->m_sinksMutex);
            sinks = device->m_sinks;
        }
        // The notice comes on a thread of the SDK's own, as a real link drop would.
        notices.emplace_back([device, sinks, connected] {
            for (PvDeviceEventSink* sink : sinks) {
                if (connected) {
                    sink->OnLinkReconnected(device);
                } else {
                    sink->OnLinkDisconnected(device);
                }
            }
        });
    }
    for (auto& notice : notices) {
        notice.join();
    }
}

uint32_t Backend::liveDeviceCount() {
    std::lock_guard lock(m_devicesMutex);
    return static_cast<uint32_t>(m_devices.size());
}

// Takes m_devicesMutex and then each device's m_sinksMutex, the same order that setConnected uses.
uint32_t Backend::registeredSinkCount() {
    std::lock_guard lock(m_devicesMutex);
    uint32_t count = 0;
    for (PvDevice* device : m_devices) {
        std::lock_guard sinksLock(device->m_sinksMutex);
        count += static_cast<uint32_t>(device->m_sinks.size());
    }
    return count;
}

void Backend::recordIpConfiguration(const IpConfiguration& configuration) {
    std::lock_guard lock(m_mutex);
    m_ipConfigurations.push_back(configuration);
}

std::vector<IpConfiguration> Backend::ipConfigurations() {
    std::lock_guard lock(m_mutex);
    return m_ipConfigurations;
}

void Backend::recordConfigurationPath(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_configurationPaths.push_back(path);
}

std::vector<std::string> Backend::configurationPaths() {
    std::lock_guard lock(m_mutex);
    return m_configurationPaths;
}

// Joining the camera's set lets Camera::setEnumValue reach this line when the baud rate changes;
// the destructor leaves the set before the descriptor is closed.
SerialLine::SerialLine(std::shared_ptr<Camera> camera, int fd) : m_camera(std::move(camera)), m_fd(fd) {
    applyLineSettings();
    std::lock_guard lock(m_camera->linesMutex);
    m_camera->lines.insert(this);
}

SerialLine::~SerialLine() {
    {
        std::lock_guard lock(m_camera->linesMutex);
        m_camera->lines.erase(this);
    }
    m_camera->record("SerialClose");
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Runs only when the camera's version differs from the one last applied. The exchange marks the
// version as applied even when there is no descriptor or tcgetattr fails, so a failed attempt is
// not retried until the next change. It puts the line in raw mode and sets the speed from
// BulkBaudRate, keeping the current speed for an unknown rate.
void SerialLine::applyLineSettings() {
    const uint32_t version = m_camera->lineSettingsVersion.load();
    if (m_appliedVersion.exchange(version) == version) {
        return;
    }
    if (m_fd < 0) {
        return;
    }
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) {
        return;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    const speed_t speed = speedConstant(entryBitsPerSecond(m_camera->enumValue("BulkBaudRate")));
    if (speed != B0) {
        ::cfsetspeed(&tio, speed);
    }
    ::tcsetattr(m_fd, TCSANOW, &tio);
}

// Counts the call on this line and on the camera, and reports whether it is the scripted failing
// call; readfail=3 fails only the third read of this line, and 0 fails none. The camera counters
// span all its lines, while the failing number counts per line.
bool SerialLine::countCall(uint32_t& ownCount, uint32_t SerialCounters::*cameraCount, uint32_t failingCall) {
    ++ownCount;
    {
        std::lock_guard lock(m_camera->mutex);
        ++(m_camera->serial.*cameraCount);
    }
    return failingCall != 0 && ownCount == failingCall;
}

PvResult SerialLine::read(uint8_t* buffer, uint32_t size, uint32_t& bytesRead, uint32_t timeoutMs) {
    bytesRead = 0;
    const DeviceEntry& entry = *m_camera->entry;
    if (countCall(m_reads, &SerialCounters::reads, entry.readFail)) {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted serial read failure");
    }
    applyLineSettings();
    // Without a descriptor, a read just sleeps its time-out and returns no bytes.
    if (m_fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return PvResult::Code::OK;
    }
    // Timed polls: wait for the first byte, then hand out what is there.
    pollfd descriptor{m_fd, POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX)));
    // EINTR counts as a time-out with no bytes; any other poll error counts as a lost line.
    if (ready < 0 && errno != EINTR) {
        return PvResult(PvResult::Code::NOT_CONNECTED, "serial line failed");
    }
    if (ready <= 0) {
        return PvResult::Code::OK;
    }
    // Ready without POLLIN means only hang-up or error events, reported as NOT_CONNECTED.
    if ((descriptor.revents & POLLIN) == 0) {
        return PvResult(PvResult::Code::NOT_CONNECTED, "serial line hung up");
    }
    // chunk= caps each read; chunk=4 with size 64 reads at most 4 bytes.
    const uint32_t wanted = entry.chunk != 0 ? std::min(size, entry.chunk) : size;
    const ssize_t got = ::read(m_fd, buffer, wanted);
    // The descriptor was opened non-blocking, so EAGAIN after poll just means no bytes this time.
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            return PvResult::Code::OK;
        }
        return PvResult(PvResult::Code::NOT_CONNECTED, "serial line failed");
    }
    bytesRead = static_cast<uint32_t>(got);
    if (entry.overCount != 0 && bytesRead > 0) {
        // A faulty bridge: the count claims more than was asked for.
        bytesRead = size + entry.overCount;
    }
    return PvResult::Code::OK;
}

PvResult SerialLine::write(const uint8_t* buffer, uint32_t size, uint32_t& bytesWritten) {
    bytesWritten = 0;
    const DeviceEntry& entry = *m_camera->entry;
    if (countCall(m_writes, &SerialCounters::writes, entry.writeFail)) {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted serial write failure");
    }
    applyLineSettings();
    // shortwrite= caps what one call writes; shortwrite=3 with size 10 reports 3 bytes and OK,
    // leaving the rest to the caller.
    const uint32_t toWrite = entry.shortWrite != 0 ? std::min(size, entry.shortWrite) : size;
    if (m_fd < 0) {
        bytesWritten = toWrite;
        return PvResult::Code::OK;
    }
    // Loops until toWrite bytes are out; when the non-blocking descriptor takes nothing, it waits
    // up to 1000 ms for room and gives up with TIMEOUT if none comes.
    while (bytesWritten < toWrite) {
        const ssize_t put = ::write(m_fd, buffer + bytesWritten, toWrite - bytesWritten);
        if (put > 0) {
            bytesWritten += static_cast<uint32_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
            return PvResult(PvResult::Code::NOT_CONNECTED, "serial line failed");
        }
        pollfd descriptor{m_fd, POLLOUT, 0};
        if (::poll(&descriptor, 1, 1000) == 0) {
            return PvResult(PvResult::Code::TIMEOUT, "serial line does not take bytes");
        }
    }
    return PvResult::Code::OK;
}

// Counted even without a descriptor; with one, it drops queued input with tcflush and then drains
// what the non-blocking read still returns, stopping at the first empty or failed read.
void SerialLine::flush() {
    {
        std::lock_guard lock(m_camera->mutex);
        ++m_camera->serial.flushes;
    }
    if (m_fd < 0) {
        return;
    }
    ::tcflush(m_fd, TCIFLUSH);
    uint8_t scratch[256];
    while (::read(m_fd, scratch, sizeof(scratch)) > 0) {
    }
}

} // namespace ebusscript

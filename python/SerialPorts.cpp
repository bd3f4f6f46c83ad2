#include "python/SerialPorts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include <QtSerialPort/QSerialPortInfo>

#include "core/devices/znt/PropertiesZnt640.h"

namespace python::pythonUtils {

using core::connection::SerialPortInfo;

namespace {

SerialPortInfo convertSerialPortInfo(const QSerialPortInfo& info) {
    SerialPortInfo port;
    port.systemLocation = info.systemLocation().toStdString();
    port.portName = info.portName().toStdString();
    port.serialNumber = info.serialNumber().toStdString();
    port.vendorIdentifier = info.vendorIdentifier();
    port.productIdentifier = info.productIdentifier();
    return port;
}

// An identifier field: empty (0) or at most four hex digits; a longer one would wrap
// into another identifier (10403 into the bridge vendor 0403).
std::optional<uint16_t> parseIdentifier(const std::string& text) {
    const bool hex = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!hex || text.size() > 4) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// One record per entry of the variable; malformed entries (no path, or an identifier
// that is not at most four hex digits) are skipped.
std::vector<SerialPortInfo> extraPorts() {
    std::vector<SerialPortInfo> ports;
    const char* value = std::getenv(EXTRA_SERIAL_PORTS_VARIABLE);
    if (value == nullptr) {
        return ports;
    }
    std::istringstream entries(value);
    std::string entry;
    while (std::getline(entries, entry, ':')) {
        std::string name;
        if (const auto equals = entry.find('='); equals != std::string::npos) {
            name = entry.substr(0, equals);
            entry = entry.substr(equals + 1);
        }
        std::istringstream fields(entry);
        std::string path;
        std::string vendor;
        std::string product;
        std::getline(fields, path, ',');
        std::getline(fields, vendor, ',');
        std::getline(fields, product, ',');
        const std::optional<uint16_t> vendorIdentifier = parseIdentifier(vendor);
        const std::optional<uint16_t> productIdentifier = parseIdentifier(product);
        if (path.empty() || !vendorIdentifier || !productIdentifier) {
            continue;
        }
        SerialPortInfo port;
        port.systemLocation = path;
        port.portName = name.empty() ? std::filesystem::path(path).filename().string() : name;
        port.vendorIdentifier = *vendorIdentifier;
        port.productIdentifier = *productIdentifier;
        ports.push_back(port);
    }
    return ports;
}

// The device a path names: its real path, or the path as written (lexically normalised)
// where it cannot be resolved.
std::string deviceOf(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal().string() : real.string();
}

} // namespace

std::vector<SerialPortInfo> availablePorts() {
    std::vector<SerialPortInfo> ports;
    // Each device once, as its first entry names it: a search would try it again at
    // every rate and model. Each name once, as fromString() finds it: the first entry
    // with it, also one left out for its device; a search reports the name it found a
    // core on, and connecting by that name must open the same device.
    std::set<std::string> devices;
    std::set<std::string> names;
    const auto add = [&](SerialPortInfo port) {
        if (names.insert(port.portName).second && devices.insert(deviceOf(port.systemLocation)).second) {
            ports.push_back(std::move(port));
        }
    };
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        add(convertSerialPortInfo(port));
    }
    for (SerialPortInfo& port : extraPorts()) {
        add(std::move(port));
    }
    core::PropertiesZnt640::sortUarts(ports);
    return ports;
}

SerialPortInfo fromString(const std::string& port) {
    SerialPortInfo info = convertSerialPortInfo(QSerialPortInfo(QString::fromStdString(port)));
    if (!info.portName.empty() || port.empty()) {
        return info;
    }
    for (const SerialPortInfo& extra : extraPorts()) {
        if (extra.portName == port) {
            return extra;
        }
    }
    return info;
}

} // namespace python::pythonUtils

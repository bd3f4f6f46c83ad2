#include "python/SerialPorts.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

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

uint16_t parseHex(const std::string& text) {
    return static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// One record per entry of the variable; malformed entries (no path) are skipped.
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
        if (path.empty()) {
            continue;
        }
        SerialPortInfo port;
        port.systemLocation = path;
        port.portName = name.empty() ? std::filesystem::path(path).filename().string() : name;
        port.vendorIdentifier = parseHex(vendor);
        port.productIdentifier = parseHex(product);
        ports.push_back(port);
    }
    return ports;
}

} // namespace

std::vector<SerialPortInfo> availablePorts() {
    const QList<QSerialPortInfo> qtPorts = QSerialPortInfo::availablePorts();
    std::vector<SerialPortInfo> ports(static_cast<std::size_t>(qtPorts.size()));
    for (qsizetype i = 0; i < qtPorts.size(); ++i) {
        ports[static_cast<std::size_t>(i)] = convertSerialPortInfo(qtPorts[i]);
    }
    for (const SerialPortInfo& port : extraPorts()) {
        ports.push_back(port);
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

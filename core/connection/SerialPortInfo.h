#pragma once

#include <cstdint>
#include <string>

namespace core::connection {

// One serial port as the port lister describes it.
struct SerialPortInfo {
    // The device path that is opened.
    std::string systemLocation;
    std::string portName;
    // USB serial number of the adapter; finds its video device and descriptors.
    std::string serialNumber;
    uint16_t vendorIdentifier = 0;
    uint16_t productIdentifier = 0;
};

} // namespace core::connection

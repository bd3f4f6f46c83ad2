#pragma once

#include <cstdint>
#include <string>

namespace core::connection {

// Bus addresses as the TCSI bus commands take them, one type per bus so that a
// table of one bus cannot be used for the other.
struct TcsiI2cBusAddress {
    uint32_t value = 0;
    bool operator==(const TcsiI2cBusAddress&) const = default;
};

struct TcsiSpiBusAddress {
    uint32_t value = 0;
    bool operator==(const TcsiSpiBusAddress&) const = default;
};

// A device on one of the core's buses.
template <typename Address>
struct TcsiBusDeviceDescription {
    std::string name;
    Address address;

    bool operator==(const TcsiBusDeviceDescription&) const = default;
};

} // namespace core::connection

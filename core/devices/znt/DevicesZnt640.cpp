#include "core/devices/znt/DevicesZnt640.h"

namespace core {

// Defined before the device-code tables of this file, which are built after them.
const DeviceType DevicesZnt640::MAIN_USER = DeviceType::createDeviceType();
const DeviceType DevicesZnt640::MAIN_ADMIN = DeviceType::createDeviceType();
const DeviceType DevicesZnt640::LOADER = DeviceType::createDeviceType();

Size DevicesZnt640::getSizeInPixels(DeviceType type) {
    if (type == MAIN_USER || type == MAIN_ADMIN) {
        return {640, 480};
    }
    return {0, 0};
}

std::optional<DeviceType> DevicesZnt640::fromStatusField(uint32_t field) {
    switch (field) {
    case 1:
        return MAIN_USER;
    case 2:
        return MAIN_ADMIN;
    case 3:
        return LOADER;
    default:
        return std::nullopt;
    }
}

} // namespace core

/*
 * Defines the ZNT640's three device types and the rules that turn a device type into a frame size,
 * and a STATUS field value into a device type. The two public methods only pass the ZNT640 types
 * to the parameterised helpers, which other models call with their own types.
 */
#include "core/devices/znt/DevicesZnt640.h"

namespace core {

// Defined before the device-code tables of this file, which are built after them.
const DeviceType DevicesZnt640::MAIN_USER = DeviceType::createDeviceType();
const DeviceType DevicesZnt640::MAIN_ADMIN = DeviceType::createDeviceType();
const DeviceType DevicesZnt640::LOADER = DeviceType::createDeviceType();

Size DevicesZnt640::getSizeInPixels(DeviceType type) { return sizeInPixelsOf(type, MAIN_USER, MAIN_ADMIN); }

std::optional<DeviceType> DevicesZnt640::fromStatusField(uint32_t field) {
    return typeOfStatusField(field, MAIN_USER, MAIN_ADMIN, LOADER);
}

Size DevicesZnt640::sizeInPixelsOf(DeviceType type, DeviceType mainUser, DeviceType mainAdmin) {
    if (type == mainUser || type == mainAdmin) {
        return {640, 480};
    }
    return {0, 0};
}

std::optional<DeviceType> DevicesZnt640::typeOfStatusField(uint32_t field, DeviceType mainUser, DeviceType mainAdmin,
                                                           DeviceType loader) {
    // Exact match only: 0 and any value above 3 give no type, so callers must handle an empty
    // result.
    switch (field) {
    case 1:
        return mainUser;
    case 2:
        return mainAdmin;
    case 3:
        return loader;
    default:
        return std::nullopt;
    }
}

} // namespace core

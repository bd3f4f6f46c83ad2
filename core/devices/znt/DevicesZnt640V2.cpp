/*
 * Defines the ZNT640V2's own three device types and reuses the ZNT640 size and STATUS rules by
 * passing these types in, so both models decode alike.
 */
#include "core/devices/znt/DevicesZnt640V2.h"

#include "core/devices/znt/DevicesZnt640.h"

namespace core {

const DeviceType DevicesZnt640V2::MAIN_USER = DeviceType::createDeviceType();
const DeviceType DevicesZnt640V2::MAIN_ADMIN = DeviceType::createDeviceType();
const DeviceType DevicesZnt640V2::LOADER = DeviceType::createDeviceType();

Size DevicesZnt640V2::getSizeInPixels(DeviceType type) {
    return DevicesZnt640::sizeInPixelsOf(type, MAIN_USER, MAIN_ADMIN);
}

std::optional<DeviceType> DevicesZnt640V2::fromStatusField(uint32_t field) {
    return DevicesZnt640::typeOfStatusField(field, MAIN_USER, MAIN_ADMIN, LOADER);
}

} // namespace core

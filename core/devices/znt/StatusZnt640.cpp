/*
 * Maps the STATUS word's device-type field to ZNT640 device types and formats the readiness bit as
 * text.
 */
#include "core/devices/znt/StatusZnt640.h"

#include "core/Format.h"
#include "core/devices/znt/DevicesZnt640.h"

namespace core {

// Word 0x18 gives field (0x18 >> 3) & 3 = 3 before the table lookup.
std::optional<DeviceType> StatusZnt640::getDeviceType() const {
    return DevicesZnt640::fromStatusField(getDeviceTypeField());
}

std::string StatusZnt640::toString() const {
    return utils::format("isReady: {}", isCameraNotReady() ? "N" : "Y");
}

} // namespace core

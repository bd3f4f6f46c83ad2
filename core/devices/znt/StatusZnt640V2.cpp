/*
 * Reads the same device-type field as the ZNT640 word, but through the V2 device table.
 */
#include "core/devices/znt/StatusZnt640V2.h"

#include "core/devices/znt/DevicesZnt640V2.h"

namespace core {

std::optional<DeviceType> StatusZnt640V2::getDeviceType() const {
    return DevicesZnt640V2::fromStatusField(getDeviceTypeField());
}

} // namespace core

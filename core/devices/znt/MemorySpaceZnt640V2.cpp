/*
 * Builds V2 maps with the ZNT640 builder, deciding identified and loader by the V2 device types,
 * then wraps the result.
 */
#include "core/devices/znt/MemorySpaceZnt640V2.h"

#include "core/devices/znt/DevicesZnt640V2.h"

namespace core::connection {

MemorySpaceZnt640V2 MemorySpaceZnt640V2::getDeviceSpace(const std::optional<DeviceType>& deviceType) {
    return MemorySpaceZnt640V2(
        MemorySpaceZnt640::getDeviceSpace(deviceType.has_value(), deviceType == DevicesZnt640V2::LOADER));
}

} // namespace core::connection

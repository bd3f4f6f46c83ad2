#pragma once

#include <optional>
#include <vector>

#include "core/DeviceType.h"
#include "core/devices/znt/MemorySpaceZnt640.h"

namespace core::connection {

using MemoryTypeZnt640V2 = MemoryTypeZnt640;
using MemoryDescriptorZnt640V2 = MemoryDescriptorZnt640;

// The ZNT640V2 memory map: the ZNT640's descriptors and ranges, without the
// digital-zoom registers, which this core does not have.
class MemorySpaceZnt640V2 : public MemorySpaceZnt640 {
public:
    MemorySpaceZnt640V2() = default;
    explicit MemorySpaceZnt640V2(const MemorySpaceZnt640& space) : MemorySpaceZnt640(space) {}

    // As the ZNT640's, by the V2 device types.
    static MemorySpaceZnt640V2 getDeviceSpace(const std::optional<DeviceType>& deviceType);

private:
    using MemorySpaceZnt640::DIGITAL_ZOOM_CENTER_X_CURRENT;
    using MemorySpaceZnt640::DIGITAL_ZOOM_CENTER_X_IN_FLASH;
    using MemorySpaceZnt640::DIGITAL_ZOOM_CENTER_Y_CURRENT;
    using MemorySpaceZnt640::DIGITAL_ZOOM_CENTER_Y_IN_FLASH;
    using MemorySpaceZnt640::DIGITAL_ZOOM_SCALE_CURRENT;
    using MemorySpaceZnt640::DIGITAL_ZOOM_SCALE_IN_FLASH;
};

} // namespace core::connection

/*
 * Builds the PLV1280 memory maps. A descriptor takes its per-access size limits from its memory
 * type, and getDeviceSpace picks the blocks for the current connection state. Lookups and the
 * conversion to the common MemorySpace both read the stored block list.
 */
#include "core/devices/plv1280/MemorySpacePlv1280.h"

#include <utility>

namespace core::connection {

MemoryDescriptorPlv1280::MemoryDescriptorPlv1280(const AddressRange& addressRange, MemoryTypePlv1280 type)
    : range(addressRange), memoryType(type), minimumDataSize(getMinimumDataSize(type)),
      maximumDataSize(getMaximumDataSize(type)) {}

uint32_t MemoryDescriptorPlv1280::getMinimumDataSize(MemoryTypePlv1280 type) {
    // Only register blocks accept accesses, from 1 up to 128 bytes. 128 is exactly the
    // ADMIN_PASSWORD range 0x10..0x8F, so the password fits in one access.
    return type == MEMORY_TYPE_PLV1280_REGISTER ? 1 : 0;
}

uint32_t MemoryDescriptorPlv1280::getMaximumDataSize(MemoryTypePlv1280 type) {
    return type == MEMORY_TYPE_PLV1280_REGISTER ? 128 : 0;
}

MemorySpacePlv1280::MemorySpacePlv1280(std::vector<MemoryDescriptorPlv1280> descriptors)
    : m_descriptors(std::move(descriptors)) {}

MemorySpacePlv1280 MemorySpacePlv1280::getDeviceSpace(const std::optional<DeviceType>& deviceType) {
    if (deviceType) {
        // The two blocks meet at 0xB07/0xB08, so a range such as 0xB04..0xB0B lies in neither
        // block alone.
        return MemorySpacePlv1280({{CONFIGURATION_REGISTERS, MEMORY_TYPE_PLV1280_REGISTER},
                                   {REST_OF_DEVICE, MEMORY_TYPE_PLV1280_REGISTER}});
    }
    // These three words cover 0x0..0xB. Anything from 0xC upward, UPDATE_STATUS included, has no
    // block until a device type is known.
    return MemorySpacePlv1280({{DEVICE_IDENTIFIER, MEMORY_TYPE_PLV1280_REGISTER},
                               {TRIGGER, MEMORY_TYPE_PLV1280_REGISTER},
                               {STATUS, MEMORY_TYPE_PLV1280_REGISTER}});
}

ValueResult<MemoryDescriptorPlv1280> MemorySpacePlv1280::getMemoryDescriptor(const AddressRange& range) const {
    return findMemoryDescriptor(m_descriptors, range);
}

MemorySpace MemorySpacePlv1280::toCommonMemorySpace() const {
    std::vector<MemoryDescriptor> common;
    common.reserve(m_descriptors.size());
    for (const MemoryDescriptorPlv1280& descriptor : m_descriptors) {
        // Sizes are copied unchanged; only the memory type is replaced.
        common.push_back({descriptor.range, MEMORY_TYPE_REGISTER, descriptor.minimumDataSize,
                          descriptor.maximumDataSize});
    }
    return MemorySpace(std::move(common));
}

} // namespace core::connection

/*
 * Builds the ZNT640 memory maps and their descriptors. Each descriptor takes its per-access byte
 * limits from its memory kind when it is constructed. getDeviceSpace picks one of three descriptor
 * lists by how far the device is identified. toCommonMemorySpace converts the list to the shared
 * MemorySpace form, keeping order and limits, and lookups are handed to findMemoryDescriptor over
 * the stored list.
 */
#include "core/devices/znt/MemorySpaceZnt640.h"

#include <utility>

#include "core/devices/znt/DevicesZnt640.h"

namespace core::connection {

// Both limits are fixed here from the kind, so at construction a descriptor's sizes match its
// type; a value outside the four kinds gives 0 / 0.
MemoryDescriptorZnt640::MemoryDescriptorZnt640(const AddressRange& descriptorRange, MemoryTypeZnt640 memoryType)
    : range(descriptorRange),
      type(memoryType),
      minimumDataSize(getMinimumDataSize(memoryType)),
      maximumDataSize(getMaximumDataSize(memoryType)) {}

namespace {

struct AccessSizes {
    uint32_t minimum = 0;
    uint32_t maximum = 0;
};

// One switch holds both limits of a kind, e.g. FLASH gives at least 4 and at most 252 bytes per
// access; the trailing return covers an enum value outside the four cases.
AccessSizes accessSizes(MemoryTypeZnt640 type) {
    switch (type) {
    case MemoryTypeZnt640::CONFIGURATION_REGISTERS:
        return {4, 4};
    case MemoryTypeZnt640::SENSOR_REGISTERS:
        return {1, 1};
    case MemoryTypeZnt640::FLASH:
        return {4, 252};
    case MemoryTypeZnt640::RAM:
        return {8, 248};
    }
    return {};
}

} // namespace

uint32_t MemoryDescriptorZnt640::getMinimumDataSize(MemoryTypeZnt640 type) { return accessSizes(type).minimum; }

uint32_t MemoryDescriptorZnt640::getMaximumDataSize(MemoryTypeZnt640 type) { return accessSizes(type).maximum; }

MemorySpaceZnt640::MemorySpaceZnt640(std::vector<MemoryDescriptorZnt640> descriptors)
    : m_descriptors(std::move(descriptors)) {}

MemorySpaceZnt640 MemorySpaceZnt640::getDeviceSpace(const std::optional<DeviceType>& deviceType) {
    // Comparing the optional with LOADER is false when it is empty, so an unknown device maps to
    // (false, false) and gets the smallest map.
    return getDeviceSpace(deviceType.has_value(), deviceType == DevicesZnt640::LOADER);
}

// Chooses by the two flags alone, so any model can reuse it, and loader is read only once
// identified is true. The main list puts FLASH_MEMORY before LOADER_FIRMWARE_DATA, which spans the
// same addresses with the same kind, so either match gives 4 to 252 bytes.
MemorySpaceZnt640 MemorySpaceZnt640::getDeviceSpace(bool identified, bool loader) {
    using T = MemoryTypeZnt640;
    // Only the identifier and STATUS registers are listed, so no other address resolves yet.
    if (!identified) {
        return MemorySpaceZnt640({{DEVICE_IDENTIFICATOR, T::CONFIGURATION_REGISTERS},
                                  {STATUS, T::CONFIGURATION_REGISTERS}});
    }
    if (loader) {
        return MemorySpaceZnt640({{DEVICE_IDENTIFICATOR, T::CONFIGURATION_REGISTERS},
                                  {TRIGGER, T::CONFIGURATION_REGISTERS},
                                  {STATUS, T::CONFIGURATION_REGISTERS},
                                  {MAIN_FIRMWARE_VERSION, T::CONFIGURATION_REGISTERS},
                                  {LOADER_FIRMWARE_VERSION, T::CONFIGURATION_REGISTERS},
                                  {PLUGIN_TYPE, T::CONFIGURATION_REGISTERS},
                                  {UART_BAUDRATE_CURRENT, T::CONFIGURATION_REGISTERS},
                                  {LOADER_FIRMWARE_DATA, T::FLASH},
                                  {LOADER_FIRMWARE_DATA_OLD, T::FLASH}});
    }
    // Administrator and user share one map; their adapters differ.
    return MemorySpaceZnt640({{CONFIGURATION_REGISTERS, T::CONFIGURATION_REGISTERS},
                              {DEAD_PIXELS_FACTORY_CURRENT, T::CONFIGURATION_REGISTERS},
                              {DEAD_PIXELS_REPLACEMENTS_FACTORY_CURRENT, T::CONFIGURATION_REGISTERS},
                              {DEAD_PIXELS_USER_CURRENT, T::CONFIGURATION_REGISTERS},
                              {DEAD_PIXELS_REPLACEMENTS_USER_CURRENT, T::CONFIGURATION_REGISTERS},
                              {PALETTES_REGISTERS, T::CONFIGURATION_REGISTERS},
                              {SENSOR_ULIS, T::SENSOR_REGISTERS},
                              {FLASH_MEMORY, T::FLASH},
                              {RAM, T::RAM},
                              {LOADER_FIRMWARE_DATA, T::FLASH},
                              {LOADER_FIRMWARE_DATA_OLD, T::FLASH}});
}

// A default-constructed space has an empty list to search.
ValueResult<MemoryDescriptorZnt640> MemorySpaceZnt640::getMemoryDescriptor(const AddressRange& range) const {
    return findMemoryDescriptor(m_descriptors, range);
}

// Builds a new common space with one entry per descriptor, in the same order and with the same
// range and byte limits; only the kind is renamed.
MemorySpace MemorySpaceZnt640::toCommonMemorySpace() const {
    std::vector<MemoryDescriptor> common;
    common.reserve(m_descriptors.size());
    for (const MemoryDescriptorZnt640& descriptor : m_descriptors) {
        // Starts as the register type, so CONFIGURATION_REGISTERS and any value outside the listed
        // cases fall to the default branch and keep it.
        uint32_t type = MEMORY_TYPE_REGISTER;
        switch (descriptor.type) {
        case MemoryTypeZnt640::SENSOR_REGISTERS:
            type = MEMORY_TYPE_BYTE;
            break;
        case MemoryTypeZnt640::FLASH:
            type = MEMORY_TYPE_FLASH;
            break;
        case MemoryTypeZnt640::RAM:
            type = MEMORY_TYPE_WIDE;
            break;
        default:
            break;
        }
        common.push_back({descriptor.range, type, descriptor.minimumDataSize, descriptor.maximumDataSize});
    }
    return MemorySpace(std::move(common));
}

} // namespace core::connection

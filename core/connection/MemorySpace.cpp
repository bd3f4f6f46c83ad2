/*
 * Holds one model's memory map and hands each lookup to the shared findMemoryDescriptor, so every
 * map reports a miss with the same error text.
 */
#include "core/connection/MemorySpace.h"

#include <utility>

#include "core/Format.h"

namespace core::connection {

std::string invalidAddressDetail(const AddressRange& range) { return utils::format("range: {}", range.toHexString()); }

MemorySpace::MemorySpace(std::vector<MemoryDescriptor> descriptors) : m_descriptors(std::move(descriptors)) {}

ValueResult<MemoryDescriptor> MemorySpace::getMemoryDescriptor(const AddressRange& range) const {
    return findMemoryDescriptor(m_descriptors, range);
}

} // namespace core::connection

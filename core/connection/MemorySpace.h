#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ValueResult.h"
#include "core/connection/AddressRange.h"

namespace core::connection {

// Model-neutral kinds of device memory.
enum MemoryTypeCode : uint32_t {
    MEMORY_TYPE_REGISTER = 0,
    MEMORY_TYPE_BYTE = 1,
    MEMORY_TYPE_FLASH = 2,
    MEMORY_TYPE_WIDE = 3,
};

// One block of a device memory map.
struct MemoryDescriptor {
    AddressRange range;
    uint32_t memoryType = MEMORY_TYPE_REGISTER;
    // Bytes: every access starts at a multiple of it and has a length that is one.
    uint32_t minimumDataSize = 0;
    // Bytes: the largest payload of one packet into this memory.
    uint32_t maximumDataSize = 0;

    bool operator==(const MemoryDescriptor&) const = default;
};

// A device memory map in the order the model gave; descriptors may overlap and
// the first that contains a range wins. Immutable once built.
class MemorySpace {
public:
    MemorySpace() = default;
    explicit MemorySpace(std::vector<MemoryDescriptor> descriptors);

    const std::vector<MemoryDescriptor>& getMemoryDescriptors() const { return m_descriptors; }

    // The first descriptor holding the whole range; "Invalid address!" otherwise.
    ValueResult<MemoryDescriptor> getMemoryDescriptor(const AddressRange& range) const;

private:
    std::vector<MemoryDescriptor> m_descriptors;
};

inline constexpr const char* INVALID_ADDRESS_ERROR = "Invalid address!";
// "range: [0x… - 0x…]"
std::string invalidAddressDetail(const AddressRange& range);

// The lookup every memory map shares: the first descriptor whose range holds the
// whole given range, else "Invalid address!" with the range's hex text.
template <typename Descriptor>
ValueResult<Descriptor> findMemoryDescriptor(const std::vector<Descriptor>& descriptors, const AddressRange& range) {
    for (const Descriptor& descriptor : descriptors) {
        if (descriptor.range.contains(range)) {
            return descriptor;
        }
    }
    return ValueResult<Descriptor>::createError(INVALID_ADDRESS_ERROR, invalidAddressDetail(range));
}

} // namespace core::connection

#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ValueResult.h"

namespace core::connection {

// One block of device addresses, both ends included. first > last contains nothing.
struct AddressRange {
    uint32_t firstAddress = 0;
    uint32_t lastAddress = 0;

    bool contains(uint32_t address) const { return firstAddress <= address && address <= lastAddress; }
    bool contains(const AddressRange& other) const {
        return contains(other.firstAddress) && contains(other.lastAddress);
    }
    // Touching ranges do not overlap.
    bool overlaps(const AddressRange& other) const {
        return other.firstAddress <= lastAddress && firstAddress <= other.lastAddress;
    }

    auto operator<=>(const AddressRange&) const = default;

    // "[0x00000100 - 0x000001FF]"
    std::string toHexString() const;
    // "0x" and exactly 8 upper-case hex digits.
    static std::string addressToHexString(uint32_t address);
    // "0x…" (underscores ignored) plus a size; the end is clamped to the first
    // address when it would wrap past 0xFFFFFFFF.
    static ValueResult<AddressRange> fromHexString(const std::string& text, uint32_t size);
};

// A set of ranges kept sorted and merged (overlapping and touching ranges become one).
class AddressRanges {
public:
    AddressRanges() = default;
    // Stored as given, without normalising.
    AddressRanges(const AddressRange& range);
    AddressRanges(const std::vector<AddressRange>& ranges);
    // The union of both.
    AddressRanges(const AddressRanges& a, const AddressRanges& b);

    const std::vector<AddressRange>& getRanges() const { return m_ranges; }
    bool empty() const { return m_ranges.empty(); }

    bool overlaps(const AddressRanges& other) const;
    // Every range of the other inside one range of this; false when either is empty.
    bool contains(const AddressRanges& other) const;
    // Fewer ranges first, then range by range.
    bool operator<(const AddressRanges& other) const;
    bool operator==(const AddressRanges& other) const { return m_ranges == other.m_ranges; }

    void setRanges(const std::vector<AddressRange>& ranges);

private:
    std::vector<AddressRange> m_ranges;
};

} // namespace core::connection

/*
 * Formats and parses device address ranges and keeps sets of them normalised. setRanges sorts the
 * ranges and folds each one into its predecessor when it is contained, overlapping or adjacent.
 * overlaps and contains then walk both lists once in step and rely on that sorted, disjoint order,
 * as operator< does range by range.
 */
#include "core/connection/AddressRange.h"

#include <algorithm>
#include <cctype>

#include "core/Format.h"

namespace core::connection {

std::string AddressRange::toHexString() const {
    return utils::format("[{} - {}]", addressToHexString(firstAddress), addressToHexString(lastAddress));
}

std::string AddressRange::addressToHexString(uint32_t address) {
    std::string digits = utils::numberToHex(address, false);
    // Pads whatever shorter string numberToHex returns to eight digits, so digits '1F0' become
    // '000001F0'.
    if (digits.size() < 8) {
        digits.insert(0, 8 - digits.size(), '0');
    }
    return utils::format("0x{}", digits);
}

ValueResult<AddressRange> AddressRange::fromHexString(const std::string& text, uint32_t size) {
    static const std::string FAILED = "Failed to parse addressrange!";
    std::string cleaned;
    cleaned.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(cleaned), [](char c) { return c != '_'; });
    // Underscores are removed first, so '0x0000_0100' parses like '0x00000100', and the prefix
    // test is made on the cleaned text.
    if (cleaned.size() < 2 || cleaned[0] != '0' || (cleaned[1] != 'x' && cleaned[1] != 'X')) {
        return ValueResult<AddressRange>::createError(FAILED, "address range does not start with 0x");
    }
    const std::string digits = cleaned.substr(2);
    uint64_t value = 0;
    // A bare '0x' has no digits and fails; any number of leading zeros is accepted, since only the
    // value is bounded.
    bool valid = !digits.empty();
    for (const char c : digits) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            valid = false;
            break;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        value = value * 16 + static_cast<uint64_t>(digit);
        // The value is checked after every digit in 64 bits, so a ninth significant hex digit
        // fails before the accumulator could overflow.
        if (value > 0xFFFFFFFFull) {
            valid = false;
            break;
        }
    }
    if (!valid) {
        return ValueResult<AddressRange>::createError(FAILED, "address range failed to convert to uint32_t");
    }
    const auto first = static_cast<uint32_t>(value);
    // Size 0x100 at 0x100 gives last 0x1FF. Size 0 at 0x100 gives 0xFF, which is below first and
    // so is clamped to one address. 0xFFFFFF00 with size 0x200 wraps to 0xFF and is clamped the
    // same way. Size 0 at address 0 gives 0xFFFFFFFF.
    uint32_t last = first + size - 1u;
    if (last < first) {
        last = first;
    }
    return AddressRange{first, last};
}

AddressRanges::AddressRanges(const AddressRange& range) : m_ranges{range} {}

AddressRanges::AddressRanges(const std::vector<AddressRange>& ranges) {
    setRanges(ranges);
}

AddressRanges::AddressRanges(const AddressRanges& a, const AddressRanges& b) {
    std::vector<AddressRange> all = a.m_ranges;
    all.insert(all.end(), b.m_ranges.begin(), b.m_ranges.end());
    setRanges(all);
}

void AddressRanges::setRanges(const std::vector<AddressRange>& ranges) {
    m_ranges = ranges;
    // Sorting by first address and then last address places every range that could merge with
    // another directly after it.
    std::sort(m_ranges.begin(), m_ranges.end());
    std::size_t i = 1;
    while (i < m_ranges.size()) {
        AddressRange& earlier = m_ranges[i - 1];
        const AddressRange later = m_ranges[i];
        // When the successor is dropped, i stays the same, so the new successor is compared with
        // the same earlier range.
        if (earlier.contains(later)) {
            m_ranges.erase(m_ranges.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (earlier.overlaps(later) || static_cast<uint32_t>(earlier.lastAddress + 1u) == later.firstAddress) {
            earlier = AddressRange{earlier.firstAddress, std::max(later.lastAddress, earlier.firstAddress)};
            m_ranges.erase(m_ranges.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

bool AddressRanges::overlaps(const AddressRanges& other) const {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < m_ranges.size() && j < other.m_ranges.size()) {
        // Both lists are sorted and disjoint, so the range that ends first can be passed over
        // without missing a pair, and the walk is linear in the total count.
        if (m_ranges[i].lastAddress < other.m_ranges[j].firstAddress) {
            ++i;
        } else if (other.m_ranges[j].lastAddress < m_ranges[i].firstAddress) {
            ++j;
        } else {
            return true;
        }
    }
    return false;
}

bool AddressRanges::contains(const AddressRanges& other) const {
    if (m_ranges.empty() || other.m_ranges.empty()) {
        return false;
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (true) {
        const AddressRange& mine = m_ranges[i];
        const AddressRange& theirs = other.m_ranges[j];
        if (mine.lastAddress < theirs.firstAddress) {
            if (++i == m_ranges.size()) {
                return false;
            }
        } else if (theirs.lastAddress < mine.firstAddress) {
            return false;
        } else if (mine.contains(theirs)) {
            if (++j == other.m_ranges.size()) {
                return true;
            }
        } else if (++i == m_ranges.size()) {
            return false;
        }
    }
}

bool AddressRanges::operator<(const AddressRanges& other) const {
    // The range count decides first, so {[0x900-0x9FF]} sorts before {[0x0-0x1],[0x10-0x11]}
    // whatever the addresses.
    if (m_ranges.size() != other.m_ranges.size()) {
        return m_ranges.size() < other.m_ranges.size();
    }
    for (std::size_t k = 0; k < m_ranges.size(); ++k) {
        if (m_ranges[k].firstAddress != other.m_ranges[k].firstAddress) {
            return m_ranges[k].firstAddress < other.m_ranges[k].firstAddress;
        }
        if (m_ranges[k].lastAddress != other.m_ranges[k].lastAddress) {
            return m_ranges[k].lastAddress < other.m_ranges[k].lastAddress;
        }
    }
    return false;
}

} // namespace core::connection

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "core/connection/AddressRange.h"

namespace core::connection {

// Device address ranges and the values placed there. Keys never overlap; one
// key may carry several values, which then share exactly that range. No lock:
// the owner changes and reads it under its own locks.
template <typename T, typename Compare = std::less<T>>
class AddressRangeMap {
public:
    // Adds the value under every range, or nothing at all when one range overlaps
    // a key without being equal to it.
    void addRanges(const AddressRanges& ranges, const T& value) {
        for (const auto& range : ranges.getRanges()) {
            const auto [lo, hi] = findOverlapping(range);
            for (auto it = lo; it != hi; ++it) {
                if (it->first != range) {
                    return;
                }
            }
        }
        for (const auto& range : ranges.getRanges()) {
            m_map[range].insert(value);
        }
    }

    // The values of every key that overlaps one of the ranges.
    std::set<T, Compare> getOverlap(const AddressRanges& ranges) const {
        std::set<T, Compare> result;
        for (const auto& range : ranges.getRanges()) {
            const auto [lo, hi] = findOverlapping(range);
            for (auto it = lo; it != hi; ++it) {
                result.insert(it->second.begin(), it->second.end());
            }
        }
        return result;
    }

    // Keys left without values go too.
    void removeRanges(const T& value) {
        for (auto it = m_map.begin(); it != m_map.end();) {
            it->second.erase(value);
            it = it->second.empty() ? m_map.erase(it) : std::next(it);
        }
    }

private:
    using Map = std::map<AddressRange, std::set<T, Compare>>;

    // [lo, hi): the keys overlapping the range. Keys do not overlap each other, so
    // at most one key before lower_bound can reach into the range.
    std::pair<typename Map::const_iterator, typename Map::const_iterator> findOverlapping(
        const AddressRange& range) const {
        auto lo = m_map.lower_bound(range);
        if (lo != m_map.begin()) {
            const auto previous = std::prev(lo);
            if (previous->first.overlaps(range)) {
                lo = previous;
            }
        }
        typename Map::const_iterator hi = m_map.end();
        if (range.lastAddress != UINT32_MAX) {
            hi = m_map.lower_bound(AddressRange{range.lastAddress + 1, 0});
        }
        // An empty range (first > last) overlaps nothing.
        if (range.firstAddress > range.lastAddress) {
            return {lo, lo};
        }
        return {lo, hi};
    }

    Map m_map;
};

} // namespace core::connection

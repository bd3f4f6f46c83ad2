/*
 * Checks AddressRangeMap, which maps sets of inclusive address ranges to values. A range equal to
 * a stored one joins its key, and a range that overlaps one without equalling it is refused along
 * with the rest of its call. getOverlap returns every value whose ranges touch the query, and
 * removing a key's last value frees its ranges.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/properties/AddressRangeMap.h"

namespace core::connection {
namespace {

// Wraps the single inclusive range [first, last] as AddressRanges.
AddressRanges range(uint32_t first, uint32_t last) {
    return AddressRanges(AddressRange{first, last});
}

TEST(AddressRangeMap, EqualRangesShareAKeyAndOverlapsAreRefused) {
    AddressRangeMap<std::string> map;
    map.addRanges(range(0x10, 0x13), "A");
    map.addRanges(range(0x10, 0x13), "B");
    map.addRanges(range(0x10, 0x17), "C"); // overlaps without being equal
    EXPECT_EQ(map.getOverlap(range(0x10, 0x17)), std::set<std::string>({"A", "B"}));
    // The ends are inclusive, so 0x14 starts right after 0x13 and does not overlap it.
    map.addRanges(range(0x14, 0x17), "C"); // adjacent: accepted
    EXPECT_EQ(map.getOverlap(range(0x12, 0x15)), std::set<std::string>({"A", "B", "C"}));
    EXPECT_TRUE(map.getOverlap(range(0x18, 0x20)).empty());
    EXPECT_TRUE(map.getOverlap(AddressRanges()).empty());

    map.addRanges(range(0x1000, 0x1003), "D");
    // 0x15..0xFFFFFFFF touches C's 0x14..0x17 and all of D, but not A or B at 0x10..0x13.
    EXPECT_EQ(map.getOverlap(range(0x15, 0xFFFFFFFF)), std::set<std::string>({"C", "D"}));
    EXPECT_EQ(map.getOverlap(range(0, 0xFFFFFFFF)), std::set<std::string>({"A", "B", "C", "D"}));

    map.removeRanges("A");
    EXPECT_EQ(map.getOverlap(range(0x10, 0x13)), std::set<std::string>({"B"}));
    map.removeRanges("B");
    // The key went with its last value, so an overlapping range now fits.
    map.addRanges(range(0x0, 0x11), "E");
    EXPECT_EQ(map.getOverlap(range(0x10, 0x10)), std::set<std::string>({"E"}));
}

TEST(AddressRangeMap, OneRefusedRangeRefusesTheWholeCall) {
    AddressRangeMap<int> map;
    map.addRanges(range(0x20, 0x2F), 1);
    // {0x28, 0x30} overlaps value 1's 0x20..0x2F without equalling it, so {0x0, 0x3} is dropped as
    // well.
    map.addRanges(AddressRanges(std::vector<AddressRange>{{0x0, 0x3}, {0x28, 0x30}}), 2);
    EXPECT_TRUE(map.getOverlap(range(0x0, 0x3)).empty());
    // Both ranges are accepted because 0x20..0x2F equals value 1's range, so 3 shares that key.
    map.addRanges(AddressRanges(std::vector<AddressRange>{{0x0, 0x3}, {0x20, 0x2F}}), 3);
    EXPECT_EQ(map.getOverlap(range(0x0, 0x0)), std::set<int>({3}));
    EXPECT_EQ(map.getOverlap(range(0x2F, 0x40)), std::set<int>({1, 3}));
}

TEST(AddressRangeMap, RangeEndingAtTheTopAddress) {
    AddressRangeMap<int> map;
    // A range ending at the top address, 0xFFFFFFFF, is stored and found like any other.
    map.addRanges(range(0xFFFFFFF0, 0xFFFFFFFF), 1);
    map.addRanges(range(0xFFFFFFF0, 0xFFFFFFFF), 2);
    map.addRanges(range(0xFFFFFFF8, 0xFFFFFFFF), 3); // refused
    EXPECT_EQ(map.getOverlap(range(0xFFFFFFFF, 0xFFFFFFFF)), std::set<int>({1, 2}));
}

} // namespace
} // namespace core::connection

/*
 * Checks AddressRange's inclusive bounds, containment, overlap and hex formatting. It also checks
 * how AddressRanges sorts and merges its pieces and orders whole sets, and how fromHexString turns
 * a start address and a size into a range or into one of two error messages.
 */
#include <gtest/gtest.h>

#include "core/connection/AddressRange.h"

using core::connection::AddressRange;
using core::connection::AddressRanges;
using Ranges = std::vector<AddressRange>;

TEST(AddressRange, ContainsAndOverlaps) {
    // Both bounds are inclusive: 0x10 and 0x1F are inside, and their neighbours are outside.
    const AddressRange r{0x10, 0x1F};
    EXPECT_TRUE(r.contains(0x10u));
    EXPECT_TRUE(r.contains(0x1Fu));
    EXPECT_FALSE(r.contains(0x0Fu));
    EXPECT_FALSE(r.contains(0x20u));
    // A range whose start is above its end contains nothing.
    EXPECT_FALSE((AddressRange{0x20, 0x10}.contains(0x18u)));
    // Sharing the single address 0x1F is enough to overlap.
    EXPECT_TRUE(r.overlaps({0x1F, 0x30}));
    EXPECT_FALSE(r.overlaps({0x20, 0x30}));
    EXPECT_TRUE(r.contains(AddressRange{0x12, 0x1F}));
    EXPECT_FALSE(r.contains(AddressRange{0x12, 0x20}));
}

TEST(AddressRanges, Normalising) {
    struct Row {
        Ranges input;
        Ranges expected;
    };
    // In the first row, 0x00-0x0F and 0x10-0x17 touch and merge into 0x00-0x17, and 0x05-0x06
    // disappears inside it. 0x20-0x2F stays apart across the gap 0x18-0x1F. 0-10 and 12-20 stay
    // apart because 11 lies between them. The output is sorted by start.
    const Row rows[] = {
        {{{0x20, 0x2F}, {0x00, 0x0F}, {0x10, 0x17}, {0x05, 0x06}}, {{0x00, 0x17}, {0x20, 0x2F}}},
        {{{1, 2}, {1, 2}}, {{1, 2}}},
        {{{0, 10}, {5, 20}}, {{0, 20}}},
        {{{0, 10}, {12, 20}}, {{0, 10}, {12, 20}}},
        {{{0xFFFFFFF0, 0xFFFFFFFF}, {0, 1}}, {{0, 1}, {0xFFFFFFF0, 0xFFFFFFFF}}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AddressRanges(row.input).getRanges(), row.expected);
    }
    // The two-set constructor unites both sets, and the adjacent pieces merge into one.
    const AddressRanges unionSet(AddressRanges(AddressRange{0x00, 0x0F}), AddressRanges(AddressRange{0x10, 0x1F}));
    EXPECT_EQ(unionSet.getRanges(), (Ranges{{0x00, 0x1F}}));
}

TEST(AddressRanges, OrderContainmentOverlap) {
    const AddressRanges wide(AddressRange{0x00, 0xFF});
    // These expectations put a one-piece set before a two-piece set even when its piece is wider;
    // between single pieces, the start decides first and then the end.
    EXPECT_TRUE(wide < AddressRanges(Ranges{{0x00, 0x00}, {0x02, 0x02}}));
    EXPECT_TRUE(AddressRanges(AddressRange{0, 5}) < AddressRanges(AddressRange{0, 6}));
    EXPECT_FALSE(AddressRanges(AddressRange{1, 2}) < AddressRanges(AddressRange{0, 9}));
    EXPECT_FALSE(wide < wide);

    EXPECT_TRUE(wide.contains(AddressRanges(Ranges{{0x10, 0x1F}, {0x80, 0x8F}})));
    EXPECT_FALSE(wide.contains(AddressRanges(AddressRange{0xF0, 0x10F})));
    // An empty set neither contains nor is contained.
    EXPECT_FALSE(wide.contains(AddressRanges()));
    EXPECT_FALSE(AddressRanges().contains(wide));
    // 0x10-0x1F lies in the gap between the pieces, so it is not contained even though it is
    // inside their hull.
    EXPECT_FALSE(AddressRanges(Ranges{{0x00, 0x0F}, {0x20, 0x2F}}).contains(AddressRanges(AddressRange{0x10, 0x1F})));

    const AddressRanges gapped(Ranges{{0x00, 0x0F}, {0x20, 0x2F}});
    EXPECT_FALSE(gapped.overlaps(AddressRanges(AddressRange{0x10, 0x1F})));
    // 0x1F-0x20 touches the last address of one piece and the first address of the other.
    EXPECT_TRUE(gapped.overlaps(AddressRanges(AddressRange{0x1F, 0x20})));
    EXPECT_FALSE(AddressRanges().overlaps(gapped));
    EXPECT_FALSE(gapped.overlaps(AddressRanges()));
}

TEST(AddressRange, HexText) {
    // The output is zero-padded to eight upper-case hex digits after 0x.
    EXPECT_EQ(AddressRange::addressToHexString(0), "0x00000000");
    EXPECT_EQ(AddressRange::addressToHexString(0xABC), "0x00000ABC");
    EXPECT_EQ(AddressRange::addressToHexString(0xFFFFFFFF), "0xFFFFFFFF");
    EXPECT_EQ((AddressRange{0x100, 0x1FF}.toHexString()), "[0x00000100 - 0x000001FF]");
}

TEST(AddressRange, FromHexString) {
    struct Row {
        const char* text;
        uint32_t size;
        bool ok;
        AddressRange expected;
        const char* detail;
    };
    const char* prefix = "address range does not start with 0x";
    const char* convert = "address range failed to convert to uint32_t";
    // The end is start plus size minus one, so 0x00100000 with 0x100 gives 0x001000FF. Underscores
    // are skipped, even inside the prefix, and the prefix may be 0X. Leading zeros beyond eight
    // digits pass as long as the value fits 32 bits. A size of 2 at 0xFFFFFFFF still ends at
    // 0xFFFFFFFF. Text that does not begin with 0x gets the prefix message, and anything wrong
    // after the prefix gets the conversion message.
    const Row rows[] = {
        {"0x0010_0000", 0x100, true, {0x00100000, 0x001000FF}, ""},
        {"0X1f", 1, true, {0x1F, 0x1F}, ""},
        {"0_x10", 1, true, {0x10, 0x10}, ""},
        {"0x00000000FFFFFFFF", 1, true, {0xFFFFFFFF, 0xFFFFFFFF}, ""},
        {"0xFFFFFFFF", 2, true, {0xFFFFFFFF, 0xFFFFFFFF}, ""},
        {"0x10", 0, true, {0x10, 0x10}, ""},
        {"0x0", 0, true, {0x00000000, 0xFFFFFFFF}, ""},
        {"10", 1, false, {}, prefix},
        {"", 1, false, {}, prefix},
        {" 0x10", 1, false, {}, prefix},
        {"0x", 1, false, {}, convert},
        {"0x12G", 1, false, {}, convert},
        {"0x-1", 1, false, {}, convert},
        {"0x100000000", 1, false, {}, convert},
        {"0x 1", 1, false, {}, convert},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto result = AddressRange::fromHexString(row.text, row.size);
        // ASSERT stops the row on a mismatch before getValue() can be called on a failed result.
        ASSERT_EQ(result.isOk(), row.ok);
        if (row.ok) {
            EXPECT_EQ(result.getValue(), row.expected);
        } else {
            EXPECT_EQ(result.getGeneralErrorMessage(), "Failed to parse addressrange!");
            EXPECT_EQ(result.getDetailErrorMessage(), row.detail);
            EXPECT_EQ(result.getSpecificInfo(), nullptr);
        }
    }
}

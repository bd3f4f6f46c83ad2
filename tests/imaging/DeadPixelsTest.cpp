/*
 * Unit tests for the coordinate, dead-pixel, replacement-pixel and set types on the 640 x 480
 * sensor. DeadPixel keeps at most two sorted, distinct replacements. ReplacementPixel carries
 * optional indices A and B into the list of dead pixels. DeadPixels maps each dead pixel to its
 * replacements and must stay valid through insertPixel, erasePixel,
 * createAndCheckReplacementsList, createDeadPixels and recomputeReplacements. A randomized test
 * compares insertPixel with a helper that rebuilds the whole candidate map and checks it.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/imaging/DeadPixels.h"
#include "tests/imaging/DeadPixelFixtures.h"

using core::DeadPixel;
using core::DeadPixels;
using core::PixelCoordinates;
using core::ReplacementPixel;
using tests::px;

TEST(PixelCoordinates, TextOrderAndIndex) {
    EXPECT_EQ((PixelCoordinates{3, 17}).toString(), "[r:3, c:17]");
    // Ordering is row first: (0, 639) sorts before (1, 0).
    EXPECT_LT((PixelCoordinates{0, 639}), (PixelCoordinates{1, 0}));
    EXPECT_LT((PixelCoordinates{1, 2}), (PixelCoordinates{1, 3}));
    // The index is row * width + column: 1 * 640 + 2 = 642.
    EXPECT_EQ((PixelCoordinates{1, 2}).getPixelIndex(640), 642u);
}

TEST(DeadPixel, ReplacementListStaysSortedUniqueAndShort) {
    DeadPixel pixel(px(0, 0));
    EXPECT_TRUE(pixel.addReplacement(px(3, 5)));
    EXPECT_FALSE(pixel.addReplacement(px(3, 5)));
    // (1, 9) is inserted ahead of (3, 5), so the list stays sorted whatever the insertion order.
    EXPECT_TRUE(pixel.addReplacement(px(1, 9)));
    EXPECT_EQ(pixel.getReplacements(), (std::vector{px(1, 9), px(3, 5)}));
    // The list already holds two entries, so a third is refused, and so is a duplicate.
    EXPECT_FALSE(pixel.addReplacement(px(7, 7)));
    EXPECT_FALSE(pixel.addReplacement(px(1, 9)));
    EXPECT_EQ(pixel.getReplacements().size(), 2u);
    EXPECT_TRUE(pixel.removeReplacement(px(1, 9)));
    EXPECT_FALSE(pixel.removeReplacement(px(1, 9)));
    EXPECT_EQ(pixel.getReplacements(), (std::vector{px(3, 5)}));
    pixel.clearReplacements();
    EXPECT_TRUE(pixel.getReplacements().empty());
}

TEST(ReplacementPixel, AbsentSlotThrowsOnRead) {
    ReplacementPixel pixel(px(1, 1));
    EXPECT_FALSE(pixel.hasPixelIndexA());
    // Slot B was never set, so reading it throws, as std::optional::value does on an empty
    // optional.
    EXPECT_THROW(pixel.getPixelIndexB(), std::bad_optional_access);
    pixel.setPixelIndexA(4);
    EXPECT_EQ(pixel.getPixelIndexA(), 4);
    ReplacementPixel other(px(1, 1));
    // Equality includes the index slots, not only the coordinates.
    EXPECT_NE(pixel, other);
    other.setPixelIndexA(4);
    EXPECT_EQ(pixel, other);
    pixel.resetPixelIndexA();
    EXPECT_FALSE(pixel.hasPixelIndexA());
}

TEST(DeadPixels, NewSetIsEmpty) {
    DeadPixels set;
    // The size is given as 640 wide by 480 high, so valid rows are 0 to 479 and valid columns 0 to
    // 639.
    EXPECT_EQ(set.getResolutionInPixels(), (core::Size{640, 480}));
    EXPECT_EQ(set.getSize(), 0u);
    EXPECT_TRUE(set.createDeadPixelsList().empty());
    EXPECT_FALSE(set.getDeadPixel(px(1, 1)).has_value());
    EXPECT_FALSE(set.erasePixel(px(1, 1)));
}

TEST(DeadPixels, InsertReplaceAndErase) {
    DeadPixels set;
    ASSERT_TRUE(set.insertPixel(tests::dead(px(5, 5), {px(4, 5), px(5, 4)})).isOk());
    ASSERT_TRUE(set.insertPixel(tests::dead(px(9, 9), {px(8, 9)})).isOk());
    EXPECT_TRUE(set.containsDeadPixel(px(5, 5)));
    EXPECT_EQ(set.getDeadPixel(px(5, 5))->getReplacements(), (std::vector{px(4, 5), px(5, 4)}));

    // Re-inserting replaces the entry.
    ASSERT_TRUE(set.insertPixel(tests::dead(px(5, 5), {px(6, 5)})).isOk());
    EXPECT_EQ(set.getDeadPixel(px(5, 5))->getReplacements(), (std::vector{px(6, 5)}));

    // A pixel that was standing in for another becomes dead and leaves that list.
    ASSERT_TRUE(set.insertPixel(tests::dead(px(6, 5), {px(7, 5)})).isOk());
    EXPECT_TRUE(set.getDeadPixel(px(5, 5))->getReplacements().empty());
    EXPECT_EQ(set.getSize(), 3u);

    // The list comes out in coordinate order: (5, 5), (6, 5), (9, 9).
    const std::vector<DeadPixel> list = set.createDeadPixelsList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].getCoordinates(), px(5, 5));
    EXPECT_EQ(list[1].getCoordinates(), px(6, 5));
    EXPECT_EQ(list[2].getReplacements(), (std::vector{px(8, 9)}));

    // Erasing (6, 5) does not touch the replacements of the other entries.
    EXPECT_TRUE(set.erasePixel(px(6, 5)));
    EXPECT_EQ(set.getDeadPixel(px(9, 9))->getReplacements(), (std::vector{px(8, 9)}));
    EXPECT_EQ(set.getSize(), 2u);
}

// The base set has (2, 2) dead without replacements, and (9, 10) and (11, 10) both using (10, 10),
// so (10, 10) already serves its maximum of two pixels.
TEST(DeadPixels, InsertRejectionsLeaveSetUnchanged) {
    struct Case {
        const char* name;
        DeadPixel pixel;
        std::string general;
        std::string detail;
    };
    const Case cases[] = {
        {"replacement already dead", tests::dead(px(1, 1), {px(2, 2)}), "Dead pixel not found!", ""},
        {"row outside", tests::dead(px(480, 0), {}), "Invalid coordinates!", "[r:480, c:0]"},
        {"column outside", tests::dead(px(0, 640), {}), "Invalid coordinates!", "[r:0, c:640]"},
        {"replacement outside", tests::dead(px(0, 0), {px(0, 640)}), "Invalid coordinates!", "[r:0, c:640]"},
        {"replacement is itself", tests::dead(px(3, 3), {px(3, 3)}), "Invalid replacement!",
         "replacement cannot use dead pixel: [r:3, c:3]"},
        {"third user of one replacement", tests::dead(px(10, 11), {px(10, 10)}), "Invalid replacements!",
         "replacement for too many ded pixels: 3 max allowed: 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeadPixels set;
        ASSERT_TRUE(set.insertPixel(tests::dead(px(2, 2), {})).isOk());
        ASSERT_TRUE(set.insertPixel(tests::dead(px(9, 10), {px(10, 10)})).isOk());
        ASSERT_TRUE(set.insertPixel(tests::dead(px(11, 10), {px(10, 10)})).isOk());
        // The copy lets each case check that a refused insert changed nothing.
        const DeadPixels before = set;
        const core::VoidResult result = set.insertPixel(c.pixel);
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        EXPECT_EQ(set, before);
    }
}

// The candidate map insertPixel is defined by, checked whole: the oracle for the
// insertions that the set answers from its index.
core::VoidResult insertedByWholeCheck(const DeadPixels& set, const DeadPixel& pixel, DeadPixels::Map& candidate) {
    // A replacement that is already dead is refused before any candidate map is built, matching
    // the error insertPixel gives for that case.
    for (const PixelCoordinates& replacement : pixel.getReplacements()) {
        if (set.containsDeadPixel(replacement)) {
            return core::VoidResult::createError("Dead pixel not found!", "");
        }
    }
    // The candidate is the current map without the pixel's old entry and with the pixel removed
    // from every other list, because it becomes dead, plus its new entry. The whole map is then
    // checked.
    candidate = set.getDeadPixelToReplacementsMap();
    candidate.erase(pixel.getCoordinates());
    for (auto& [coordinates, replacements] : candidate) {
        std::erase(replacements, pixel.getCoordinates());
    }
    candidate.emplace(pixel.getCoordinates(), pixel.getReplacements());
    // toVoidResult keeps the success or the error and drops the replacement list.
    return set.createAndCheckReplacementsList(candidate).toVoidResult();
}

TEST(DeadPixels, InsertionsAgreeWithTheWholeCheck) {
    // A crowded 5 x 5 corner, so replacements are shared, re-used and turn dead; now
    // and then a row past the sensor. Erasures in between free replacements again.
    std::mt19937 random(33);
    // Picks a pixel in the 5 x 5 corner, but about one draw in 40 uses row 480, which lies outside
    // the sensor.
    const auto pick = [&random] { return px(random() % 40 == 0 ? 480 : random() % 5, random() % 5); };
    DeadPixels set;
    std::size_t accepted = 0;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        // One step in five erases a random pixel, whether or not it is in the set.
        if (random() % 5 == 0) {
            set.erasePixel(pick());
            continue;
        }
        DeadPixel pixel(pick());
        // Makes zero to two replacement attempts; addReplacement silently refuses duplicates.
        for (unsigned i = random() % 3; i > 0; --i) {
            pixel.addReplacement(pick());
        }
        DeadPixels::Map candidate;
        const core::VoidResult expected = insertedByWholeCheck(set, pixel, candidate);
        const DeadPixels::Map before = set.getDeadPixelToReplacementsMap();
        const core::VoidResult result = set.insertPixel(pixel);
        ASSERT_EQ(result.getGeneralErrorMessage(), expected.getGeneralErrorMessage());
        ASSERT_EQ(result.getDetailErrorMessage(), expected.getDetailErrorMessage());
        // On success the set must equal the candidate; on failure it must be unchanged.
        ASSERT_EQ(set.getDeadPixelToReplacementsMap(), expected.isOk() ? candidate : before);
        accepted += result.isOk() ? 1 : 0;
    }
    // Requiring more than 300 accepted inserts keeps the test from passing when insertPixel
    // refuses everything.
    EXPECT_GT(accepted, 300u);
}

TEST(DeadPixels, SixteenBitIndexLimit) {
    DeadPixels set;
    uint32_t count = 0;
    for (uint32_t row = 0; row < 480 && count < DeadPixels::MAX_DEAD_PIXELS; ++row) {
        // Dead pixels sit at even columns, each replaced by its right neighbour, 320 per row. The
        // limit of 65535 is reached after 204 full rows (65280) plus 255 pixels of row 204, so row
        // 479 stays free.
        for (uint32_t column = 0; column < 640 && count < DeadPixels::MAX_DEAD_PIXELS; column += 2, ++count) {
            ASSERT_TRUE(set.insertPixel(tests::dead(px(row, column), {px(row, column + 1)})).isOk());
        }
    }
    const DeadPixels full = set;
    // One pixel more would be 65536, above MAX_DEAD_PIXELS.
    const core::VoidResult refused = set.insertPixel(tests::dead(px(479, 0), {}));
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Invalid replacements!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "too many dead pixels: 65536 max allowed: 65535");
    EXPECT_EQ(set, full);
    // Replacing an entry keeps the count; an erasure makes room.
    EXPECT_TRUE(set.insertPixel(tests::dead(px(0, 0), {px(1, 1)})).isOk());
    EXPECT_EQ(set.getSize(), DeadPixels::MAX_DEAD_PIXELS);
    EXPECT_TRUE(set.erasePixel(px(0, 0)));
    EXPECT_TRUE(set.insertPixel(tests::dead(px(479, 0), {})).isOk());
}

// createAndCheckReplacementsList validates a whole map: sorted lists of at most two, coordinates
// on the sensor, no dead pixel used as a replacement, and no replacement serving more than two
// dead pixels.
TEST(DeadPixels, CheckOfCandidateMaps) {
    struct Case {
        const char* name;
        DeadPixels::Map map;
        std::string general;
        std::string detail;
    };
    const Case cases[] = {
        {"unsorted", {{px(0, 0), {px(2, 2), px(1, 1)}}}, "Invalid replacement!",
         "replacements of dead pixels not sorted"},
        {"three replacements", {{px(0, 0), {px(1, 1), px(1, 2), px(1, 3)}}}, "Invalid replacements!",
         "too many replacements: 3 max allowed: 2"},
        {"dead pixel outside", {{px(0, 0), {}}, {px(480, 1), {}}}, "Invalid coordinates!", "[r:480, c:1]"},
        {"replacement is dead", {{px(0, 0), {px(0, 1)}}, {px(0, 1), {}}}, "Invalid replacement!",
         "replacement cannot use dead pixel: [r:0, c:1]"},
        {"one replacement for three", {{px(0, 0), {px(1, 1)}}, {px(0, 1), {px(1, 1)}}, {px(0, 2), {px(1, 1)}}},
         "Invalid replacements!", "replacement for too many ded pixels: 3 max allowed: 2"},
    };
    const DeadPixels set;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = set.createAndCheckReplacementsList(c.map);
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
    }
    // Equal neighbours pass the order test.
    EXPECT_TRUE(set.createAndCheckReplacementsList({{px(0, 0), {px(1, 1), px(1, 1)}}}).isOk());
    // An empty map gives an empty replacement list.
    EXPECT_TRUE(set.createAndCheckReplacementsList({}).getValue().empty());
}

// Each distinct replacement gets one entry whose indices point into the dead pixels in map order,
// with slot A filled before B. In the second map, (1, 0) and (1, 1) each serve dead pixels 0 and
// 1, and (4, 4) serves only pixel 2, so it has no B.
TEST(DeadPixels, ReplacementListFillsSlotABeforeB) {
    const DeadPixels set;
    const auto shared = set.createAndCheckReplacementsList({{px(0, 0), {px(1, 0)}}, {px(0, 1), {px(1, 0)}}});
    ASSERT_TRUE(shared.isOk());
    EXPECT_EQ(shared.getValue(), (std::vector{tests::replacement(px(1, 0), 0, 1)}));

    const auto both = set.createAndCheckReplacementsList(
        {{px(0, 0), {px(1, 0), px(1, 1)}}, {px(0, 1), {px(1, 0), px(1, 1)}}, {px(5, 5), {px(4, 4)}}});
    ASSERT_TRUE(both.isOk());
    EXPECT_EQ(both.getValue(), (std::vector{tests::replacement(px(1, 0), 0, 1), tests::replacement(px(1, 1), 0, 1),
                                            tests::replacement(px(4, 4), 2, std::nullopt)}));
}

TEST(DeadPixels, CreateFromCameraLists) {
    const std::vector<DeadPixel> dead{DeadPixel(px(0, 0)), DeadPixel(px(0, 1)), DeadPixel(px(7, 7))};
    // Building a set is the inverse of the list: (1, 1) with A = 1 and B = 0 still appears in both
    // pixels' lists, and (6, 6) with only B = 2 gives (7, 7) its one replacement.
    const auto built = DeadPixels::createDeadPixels(
        dead, {tests::replacement(px(1, 0), 0, 1), tests::replacement(px(1, 1), 1, 0),
               tests::replacement(px(6, 6), std::nullopt, 2)});
    ASSERT_TRUE(built.isOk()) << built.getDetailErrorMessage();
    EXPECT_EQ(built.getValue().getDeadPixelToReplacementsMap(),
              (DeadPixels::Map{{px(0, 0), {px(1, 0), px(1, 1)}},
                               {px(0, 1), {px(1, 0), px(1, 1)}},
                               {px(7, 7), {px(6, 6)}}}));

    struct Case {
        const char* name;
        std::vector<DeadPixel> dead;
        std::vector<ReplacementPixel> replacements;
        std::string detail;
    };
    // The dead list has three entries, so index 3 is out of range. Three replacements naming index
    // 0 exceed two, and every failure shares the general message "Invalid dead pixels data!".
    const Case cases[] = {
        {"index A past the list", dead, {tests::replacement(px(1, 0), 3, std::nullopt)},
         "Invalid replacement index A: 3"},
        {"index B past the list", dead, {tests::replacement(px(1, 0), 0, 3)}, "Invalid replacement index B: 3"},
        {"three for one pixel", dead,
         {tests::replacement(px(1, 0), 0, std::nullopt), tests::replacement(px(1, 1), std::nullopt, 0),
          tests::replacement(px(1, 2), 0, std::nullopt)},
         "More than 2 replacements for one pixel"},
        {"duplicate dead pixel", {DeadPixel(px(0, 0)), DeadPixel(px(0, 0))}, {}, "Coordinates duplicity: [r:0, c:0]"},
        {"replacement is dead", dead, {tests::replacement(px(7, 7), 0, std::nullopt)},
         "replacement cannot use dead pixel: [r:7, c:7]"},
        {"outside the sensor", {DeadPixel(px(480, 0))}, {}, "[r:480, c:0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = DeadPixels::createDeadPixels(c.dead, c.replacements);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid dead pixels data!");
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
    }
}

TEST(DeadPixels, RecomputeGivesEveryDeadPixelOneValidReplacement) {
    DeadPixels set;
    // A corner, a 3 x 3 block and a pixel with two old replacements.
    std::vector<PixelCoordinates> dead{px(0, 0), px(479, 639), px(100, 200)};
    for (uint32_t r = 50; r < 53; ++r) {
        for (uint32_t c = 60; c < 63; ++c) {
            dead.push_back(px(r, c));
        }
    }
    for (const PixelCoordinates& p : dead) {
        ASSERT_TRUE(set.insertPixel(tests::dead(p, {})).isOk());
    }
    // (100, 200) gets two old replacements that the recompute must drop.
    ASSERT_TRUE(set.insertPixel(tests::dead(px(100, 200), {px(99, 200), px(100, 199)})).isOk());
    // Every dead pixel gets exactly one new replacement and its old ones are discarded.
    set.recomputeReplacements();

    EXPECT_EQ(set.getSize(), dead.size());
    for (const auto& [pixel, replacements] : set.getDeadPixelToReplacementsMap()) {
        ASSERT_EQ(replacements.size(), 1u) << pixel.toString();
    }
    EXPECT_TRUE(set.createAndCheckReplacementsList(set.getDeadPixelToReplacementsMap()).isOk());
    // (0, 0) has no pixel above it and gets its right neighbour; (479, 639) and (100, 200) get the
    // pixel above.
    EXPECT_EQ(set.getDeadPixel(px(0, 0))->getReplacements(), (std::vector{px(0, 1)}));
    EXPECT_EQ(set.getDeadPixel(px(479, 639))->getReplacements(), (std::vector{px(478, 639)}));
    EXPECT_EQ(set.getDeadPixel(px(100, 200))->getReplacements(), (std::vector{px(99, 200)}));

    DeadPixels empty;
    // Recomputing an empty set leaves it equal to a new one.
    empty.recomputeReplacements();
    EXPECT_EQ(empty, DeadPixels());
}

/*
 * Tests the camera-table encoding of dead pixels and their replacement pixels on a 640x480 sensor,
 * and the slot decollision pass over replacement lists. Writers are checked against exact bytes,
 * and readers are fed tables through a TableReader that hands out one record per call and a
 * FakeProgress that counts one step per record, the terminator included. Round trips go from a
 * DeadPixels set to two tables, through both readers and createDeadPixels, and must give back an
 * equal set. Each error case checks the general message and the detail text, and cancelled or
 * failed reads must keep their device error kind.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "core/imaging/DeadPixels.h"
#include "tests/imaging/DeadPixelFixtures.h"

using core::DeadPixel;
using core::DeadPixels;
using core::ReplacementPixel;
using tests::px;
using Bytes = std::vector<uint8_t>;

namespace {

// Every encode and decode here uses this size, so pixel numbers and the row and column in error
// texts follow from a width of 640.
const core::Size SENSOR{640, 480};

// Writes one replacement record on its own, with no terminator, so each expected byte string below
// is exactly 8 bytes.
Bytes encode(const ReplacementPixel& pixel) {
    Bytes bytes;
    pixel.writeToMemoryData(bytes, SENSOR);
    return bytes;
}

// Lays out a 64-bit word little-endian, so a hand-built record can set fields by shifting:
// uint64_t{5} << 40 puts 0x05 in byte 5.
Bytes record8(uint64_t word) {
    Bytes bytes;
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// cancelAt 0 never cancels; steps receives the number of records the reader consumed, the
// terminator included.
core::ValueResult<std::vector<DeadPixel>> readDead(const Bytes& bytes, int* steps, int cancelAt = 0) {
    tests::TableReader reader(bytes);
    return DeadPixel::deserializeDeadPixels(reader.function(), SENSOR, tests::FakeProgress{steps, cancelAt});
}

core::ValueResult<std::vector<ReplacementPixel>> readReplacements(const Bytes& bytes, int* steps, int cancelAt = 0) {
    tests::TableReader reader(bytes);
    return ReplacementPixel::deserializeReplacements(reader.function(), SENSOR, tests::FakeProgress{steps, cancelAt});
}

// Each dead pixel is named at most once in slot A and once in slot B.
void expectSlotRule(const std::vector<ReplacementPixel>& list) {
    // std::set::insert reports false in .second for a value already present, which flags a second
    // use of the same slot.
    std::set<uint16_t> inA;
    std::set<uint16_t> inB;
    for (const ReplacementPixel& p : list) {
        if (p.hasPixelIndexA()) {
            EXPECT_TRUE(inA.insert(p.getPixelIndexA()).second) << "slot A " << p.getPixelIndexA();
        }
        if (p.hasPixelIndexB()) {
            EXPECT_TRUE(inB.insert(p.getPixelIndexB()).second) << "slot B " << p.getPixelIndexB();
        }
    }
}

// A multiset keeps an index named in both A and B twice, and comparing two of them ignores which
// slot holds which index.
std::multiset<uint16_t> namedIndices(const ReplacementPixel& p) {
    std::multiset<uint16_t> indices;
    if (p.hasPixelIndexA()) {
        indices.insert(p.getPixelIndexA());
    }
    if (p.hasPixelIndexB()) {
        indices.insert(p.getPixelIndexB());
    }
    return indices;
}

} // namespace

TEST(DeadPixelEncoding, RecordBytes) {
    // A dead pixel number is row * 640 + column + 1, little-endian in 4 bytes: px(1, 2) gives 643
    // = 0x0283. The second 4 bytes are the zero terminator, because 0 is never a valid pixel
    // number.
    EXPECT_EQ(DeadPixel::serializeDeadPixels({DeadPixel(px(1, 2))}, SENSOR), (Bytes{0x83, 0x02, 0, 0, 0, 0, 0, 0}));
    // The last pixel gives 479 * 640 + 639 + 1 = 307200 = 0x04B000, the largest valid number.
    EXPECT_EQ(DeadPixel::serializeDeadPixels({DeadPixel(px(479, 639))}, SENSOR),
              (Bytes{0x00, 0xB0, 0x04, 0x00, 0, 0, 0, 0}));
    // From these bytes the 64-bit record holds index B in bits 0-15, flag B in 16-19, index A in
    // 20-35, flag A in 36-39 and the pixel number in 40-63. Here pixel 1, flag A 1 and A = 5 give
    // 0x0000011000500000.
    EXPECT_EQ(encode(tests::replacement(px(0, 0), 5, std::nullopt)), (Bytes{0x00, 0x00, 0x50, 0x00, 0x10, 0x01, 0, 0}));
    // Index A 0x123 straddles bytes 2 to 4: byte 2 takes its low nibble 3 above flag B's 1, giving
    // 0x31.
    EXPECT_EQ(encode(tests::replacement(px(0, 0), 0x123, 0xAB)), (Bytes{0xAB, 0x00, 0x31, 0x12, 0x10, 0x01, 0, 0}));
    // The 24-bit pixel number at bytes 5 to 7 holds the largest value, 307200.
    EXPECT_EQ(encode(tests::replacement(px(479, 639), std::nullopt, 0xFFFF)),
              (Bytes{0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xB0, 0x04}));
    EXPECT_EQ(encode(tests::replacement(px(0, 1), 0xFFFF, std::nullopt)),
              (Bytes{0x00, 0x00, 0xF0, 0xFF, 0x1F, 0x02, 0, 0}));

    // Each empty table is only its terminator: 4 bytes for dead pixels, 8 for replacements.
    const DeadPixels empty;
    EXPECT_EQ(empty.serializeDeadPixels(), Bytes(4, 0));
    EXPECT_EQ(empty.serializeReplacements().getValue(), Bytes(8, 0));
}

TEST(DeadPixelEncoding, SetThatFailsItsCheckWritesNoReplacementTable) {
    DeadPixels set;
    ASSERT_TRUE(set.insertPixel(tests::dead(px(0, 0), {px(1, 1)})).isOk());
    ASSERT_TRUE(set.insertPixel(tests::dead(px(0, 1), {px(1, 1)})).isOk());
    // px(1, 1) already replaces two dead pixels, which is the most allowed, so a third is refused.
    EXPECT_FALSE(set.insertPixel(tests::dead(px(0, 2), {px(1, 1)})).isOk());
    // No public change leaves a set like this behind; it stands in for a failed
    // recompute: one good pixel replacing three dead ones.
    auto& map = const_cast<DeadPixels::Map&>(set.getDeadPixelToReplacementsMap());
    map[px(0, 2)] = {px(1, 1)};
    // The replacement table is checked as it is built and refuses the set as a whole.
    const auto table = set.serializeReplacements();
    ASSERT_FALSE(table.isOk());
    EXPECT_EQ(table.getGeneralErrorMessage(), "Invalid dead pixels data!");
    EXPECT_EQ(table.getDetailErrorMessage(), "replacement for too many ded pixels: 3 max allowed: 2");
    // The dead-pixel table does not depend on replacements and is still written: 3 records plus
    // the terminator.
    EXPECT_EQ(set.serializeDeadPixels().size(), 4u * 3 + 4);
}

TEST(DeadPixelEncoding, SetRoundTripThroughCameraTables) {
    DeadPixels set;
    // Two dead pixels sharing two replacements (the decollision case), a shared
    // single replacement and a lone pixel at the far corner.
    ASSERT_TRUE(set.insertPixel(tests::dead(px(0, 0), {px(1, 0), px(1, 1)})).isOk());
    ASSERT_TRUE(set.insertPixel(tests::dead(px(0, 1), {px(1, 0), px(1, 1)})).isOk());
    ASSERT_TRUE(set.insertPixel(tests::dead(px(20, 30), {px(20, 31)})).isOk());
    ASSERT_TRUE(set.insertPixel(tests::dead(px(20, 32), {px(20, 31)})).isOk());
    ASSERT_TRUE(set.insertPixel(tests::dead(px(479, 639), {px(478, 639)})).isOk());

    const Bytes deadTable = set.serializeDeadPixels();
    const Bytes replacementTable = set.serializeReplacements().getValue();
    // 5 dead pixels plus the terminator. The replacement table has one record per distinct
    // replacement: (1,0), (1,1), (20,31) and (478,639), plus the terminator.
    EXPECT_EQ(deadTable.size(), 4u * 5 + 4);
    EXPECT_EQ(replacementTable.size(), 8u * 4 + 8);

    int deadSteps = 0;
    int replacementSteps = 0;
    const auto dead = readDead(deadTable, &deadSteps);
    const auto replacements = readReplacements(replacementTable, &replacementSteps);
    ASSERT_TRUE(dead.isOk()) << dead.getDetailErrorMessage();
    ASSERT_TRUE(replacements.isOk()) << replacements.getDetailErrorMessage();
    // One progress step per record read, the terminator included: 5 + 1 and 4 + 1.
    EXPECT_EQ(deadSteps, 6);
    EXPECT_EQ(replacementSteps, 5);
    const auto rebuilt = DeadPixels::createDeadPixels(dead.getValue(), replacements.getValue());
    ASSERT_TRUE(rebuilt.isOk()) << rebuilt.getDetailErrorMessage();
    EXPECT_EQ(rebuilt.getValue(), set);
}

TEST(DeadPixelEncoding, ReadersStopAtTheTerminator) {
    int steps = 0;
    const auto none = readDead(Bytes(4, 0), &steps);
    ASSERT_TRUE(none.isOk());
    EXPECT_TRUE(none.getValue().empty());
    EXPECT_EQ(steps, 1);

    steps = 0;
    EXPECT_TRUE(readReplacements(Bytes(8, 0), &steps).getValue().empty());
    EXPECT_EQ(steps, 1);

    // Pixel number 0 ends the list whatever the slot bytes hold; later bytes are not read.
    steps = 0;
    // The second record has pixel number 0 but nonzero slot bytes. If the reader went on, the lone
    // trailing 0xFF could not fill a record and the read would fail, so success shows it stopped.
    const auto ended = readReplacements(concat({encode(tests::replacement(px(2, 2), 1, 2)),
                                                Bytes{0xAB, 0x00, 0x31, 0x12, 0x10, 0, 0, 0}, Bytes{0xFF}}),
                                        &steps);
    ASSERT_TRUE(ended.isOk()) << ended.getDetailErrorMessage();
    EXPECT_EQ(ended.getValue(), (std::vector{tests::replacement(px(2, 2), 1, 2)}));

    // A record with both flags clear is a replacement pixel without slots.
    const auto bare = readReplacements(concat({record8(uint64_t{5} << 40), Bytes(8, 0)}), &steps);
    ASSERT_TRUE(bare.isOk());
    EXPECT_EQ(bare.getValue(), (std::vector{ReplacementPixel(px(0, 4))}));
}

TEST(DeadPixelEncoding, ReaderErrors) {
    // 307201 is one past the last pixel and decodes to row (307201 - 1) / 640 = 480, column 0.
    const uint64_t pastEnd = 640 * 480 + 1;
    // Pixel 7 with both flags 0 is a valid record on its own, so each flag case below changes only
    // the flag being tested.
    const uint64_t pixel7 = uint64_t{7} << 40;
    struct Case {
        const char* name;
        bool replacementTable;
        Bytes bytes;
        std::string detail;
    };
    // No case has a terminator: each fails on a record before the table runs out. In the
    // twice-used cases the second record repeats index 3 in the same slot.
    const Case cases[] = {
        {"dead pixel below the sensor", false, Bytes{0x01, 0xB0, 0x04, 0x00, 0, 0, 0, 0},
         "Invalid dead pixel pixelnum: 307201 [r:480, c:0]"},
        {"dead pixel number 0xFFFFFFFF", false, Bytes{0xFF, 0xFF, 0xFF, 0xFF},
         "Invalid dead pixel pixelnum: 4294967295 [r:6710886, c:254]"},
        {"replacement below the sensor", true, record8(pastEnd << 40),
         "Invalid replacement pixelnum: 307201 [r:480, c:0]"},
        {"slot A flag 2", true, record8(pixel7 | (uint64_t{2} << 36)), "Invalid replacement value - has index A: 2"},
        {"slot B flag 3", true, record8(pixel7 | (uint64_t{3} << 16)), "Invalid replacement value - has index B: 3"},
        {"slot A used twice", true,
         concat({encode(tests::replacement(px(1, 1), 3, std::nullopt)), encode(tests::replacement(px(1, 2), 3, 4))}),
         "Invalid replacement - slot A of dead pixel used twice"},
        {"slot B used twice", true,
         concat({encode(tests::replacement(px(1, 1), 1, 3)), encode(tests::replacement(px(1, 2), 2, 3))}),
         "Invalid replacement - slot B of dead pixel used twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int steps = 0;
        // Both reader results are viewed as core::Result so one loop can check either table.
        const core::Result result = c.replacementTable ? static_cast<core::Result>(readReplacements(c.bytes, &steps))
                                                       : static_cast<core::Result>(readDead(c.bytes, &steps));
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid dead pixels data!");
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
    }

    // One dead pixel in slot A of one record and slot B of another is fine.
    int steps = 0;
    // The slot rule is per slot, so index 3 may appear once in A and once in B.
    EXPECT_TRUE(readReplacements(concat({encode(tests::replacement(px(1, 1), 3, std::nullopt)),
                                         encode(tests::replacement(px(1, 2), std::nullopt, 3)), Bytes(8, 0)}),
                                 &steps)
                    .isOk());
}

TEST(DeadPixelEncoding, CancelReadFailureAndShortData) {
    const Bytes deadTable = DeadPixel::serializeDeadPixels({DeadPixel(px(1, 1)), DeadPixel(px(2, 2))}, SENSOR);

    int steps = 0;
    // With cancelAt 2, the progress reports cancel once the second record is counted, so reading
    // stops after two steps.
    const auto cancelled = readDead(deadTable, &steps, 2);
    EXPECT_EQ(cancelled.getGeneralErrorMessage(), "Invalid dead pixels data!");
    EXPECT_EQ(cancelled.getDetailErrorMessage(), "User cancelled");
    EXPECT_TRUE(core::connection::hasDeviceErrorKind(cancelled, core::connection::KIND_USER_CANCELLED));
    EXPECT_EQ(steps, 2);

    steps = 0;
    // The terminator's step is checked for cancel too, so even an empty table can be cancelled.
    EXPECT_EQ(readReplacements(Bytes(8, 0), &steps, 1).getDetailErrorMessage(), "User cancelled");

    // No terminator: the device read past the table fails and its error is passed on.
    steps = 0;
    // Dropping the last 4 bytes removes the terminator, so the third read runs past the data and
    // the reader's own error, with its no-response kind, is passed on.
    const auto unterminated = readDead(Bytes(deadTable.begin(), deadTable.end() - 4), &steps);
    EXPECT_EQ(unterminated.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(unterminated.getDetailErrorMessage(), "end of table");
    EXPECT_TRUE(core::connection::hasDeviceErrorKind(unterminated, core::connection::KIND_NO_RESPONSE));

    // A read function that hands back less than asked for is refused, not read past.
    for (const bool replacementTable : {false, true}) {
        SCOPED_TRACE(replacementTable ? "replacement table" : "dead-pixel table");
        // shortBy 1 makes each view one byte short: 7 of 8 for a replacement record, 3 of 4 for a
        // dead pixel.
        tests::TableReader reader(Bytes(64, 0x11), 1);
        steps = 0;
        const tests::FakeProgress progress{&steps};
        const core::Result result =
            replacementTable
                ? static_cast<core::Result>(
                      ReplacementPixel::deserializeReplacements(reader.function(), SENSOR, progress))
                : static_cast<core::Result>(DeadPixel::deserializeDeadPixels(reader.function(), SENSOR, progress));
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid dead pixels data!");
        EXPECT_EQ(result.getDetailErrorMessage(),
                  replacementTable ? "Record too short: 7 bytes, expected 8" : "Record too short: 3 bytes, expected 4");
    }

    // A sensor without pixels has no pixel numbers to decode.
    tests::TableReader reader(deadTable);
    steps = 0;
    // A width of 0 is refused before any record is decoded.
    const auto noSensor =
        DeadPixel::deserializeDeadPixels(reader.function(), core::Size{0, 480}, tests::FakeProgress{&steps});
    EXPECT_EQ(noSensor.getDetailErrorMessage(), "Invalid sensor size: 0x480");
}

TEST(DeadPixelSlotDecollision, TwoPixelsSharingTwoReplacements) {
    const std::vector<ReplacementPixel> input{tests::replacement(px(1, 0), 0, 1), tests::replacement(px(1, 1), 0, 1)};
    // Both records name dead pixel 0 in A and 1 in B. The second record's slots are swapped so
    // each index appears once per slot.
    EXPECT_EQ(ReplacementPixel::deadPixelsSlotDecollision(input),
              (std::vector{tests::replacement(px(1, 0), 0, 1), tests::replacement(px(1, 1), 1, 0)}));

    const std::vector<ReplacementPixel> clean{tests::replacement(px(1, 0), 0, 1), tests::replacement(px(1, 1), 2, 0),
                                              tests::replacement(px(2, 2), std::nullopt, 3)};
    // A list that already keeps the slot rule comes back unchanged.
    EXPECT_EQ(ReplacementPixel::deadPixelsSlotDecollision(clean), clean);
}

TEST(DeadPixelSlotDecollision, EstablishesSlotRuleOnDerivedLists) {
    // Dead pixels on a short row, each replaced by random good pixels of the row
    // below: long chains of shared replacements.
    std::mt19937 random(99);
    const DeadPixels set;
    for (int round = 0; round < 200; ++round) {
        DeadPixels::Map map;
        std::map<core::PixelCoordinates, int> uses;
        // 2 to 13 dead pixels on row 0 compete for 6 candidates on row 1.
        const uint32_t count = 2 + random() % 12;
        for (uint32_t c = 0; c < count; ++c) {
            std::vector<core::PixelCoordinates> replacements;
            for (int attempt = 0; attempt < 2; ++attempt) {
                const core::PixelCoordinates candidate = px(1, random() % 6);
                // Each candidate is capped at two uses, the most a replacement may serve. An
                // attempt that hits a used-up or repeated candidate is dropped, so a dead pixel
                // may end up with one replacement or none.
                if (uses[candidate] < 2 &&
                    std::find(replacements.begin(), replacements.end(), candidate) == replacements.end()) {
                    ++uses[candidate];
                    replacements.push_back(candidate);
                }
            }
            std::sort(replacements.begin(), replacements.end());
            map.emplace(px(0, c), replacements);
        }
        // The list is derived from a hand-built map against an empty set, so the map never passes
        // through insertPixel.
        const auto derived = set.createAndCheckReplacementsList(map);
        ASSERT_TRUE(derived.isOk()) << derived.getDetailErrorMessage();
        const std::vector<ReplacementPixel> result = ReplacementPixel::deadPixelsSlotDecollision(derived.getValue());
        SCOPED_TRACE(round);
        ASSERT_EQ(result.size(), derived.getValue().size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_EQ(result[i].getCoordinates(), derived.getValue()[i].getCoordinates());
            // Decollision may move indices between A and B but must keep each record's coordinates
            // and the indices it names.
            EXPECT_EQ(namedIndices(result[i]), namedIndices(derived.getValue()[i]));
        }
        expectSlotRule(result);
    }
}

TEST(DeadPixelSlotDecollision, OverusedIndicesEndWithoutHanging) {
    // Outside the writer's contract: one dead pixel named by four entries.
    const std::vector<ReplacementPixel> input{tests::replacement(px(1, 0), 0, 0), tests::replacement(px(1, 1), 0, 0),
                                              tests::replacement(px(1, 2), 0, std::nullopt),
                                              tests::replacement(px(1, 3), std::nullopt, 0)};
    // Index 0 is named six times, more than two slots can hold. The pass must still return and
    // keep all four entries; which slots they end in is not checked.
    EXPECT_EQ(ReplacementPixel::deadPixelsSlotDecollision(input).size(), 4u);
}

/*
 * Checks the pure conversions behind ZNT640 presets without a camera: preset identity text,
 * packing an identity into the 32-bit flash word and back, turning gain, offset and SNUC floats
 * into stored elements and back, and SNUC scale table entries. It also checks the size and range
 * checks on whole matrices and tables. Every failure case goes through expectError, which compares
 * both the general and the detail message text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/devices/common/PresetId.h"
#include "core/devices/common/PresetMatrices.h"
#include "core/devices/znt/PresetIdZnt640.h"

namespace core {
namespace {

using namespace presets;

// Asserts failure first, so the message comparisons never run on a successful result.
template <typename R>
void expectError(const R& result, const std::string& general, const std::string& detail) {
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
}

TEST(PresetIdText, NamesEveryFieldAndNeverThrowsOnUnlistedItems) {
    const PresetId id{Lens::ZNT_25, LensVariant::A, PresetVersion::PRESET_VERSION_WITH_SNUC, Range::R1};
    EXPECT_EQ(id.toString(), "Lens 25 mm f/1.20, Range -50 \u00B0C ... +160 \u00B0C, LensVariant A, version SNUC");
    // Lens and version values outside the list print as their raw numbers, 77 and 9, instead of
    // throwing.
    const PresetId odd{static_cast<Lens::Item>(77), LensVariant::A, static_cast<PresetVersion::Item>(9), Range::R1};
    EXPECT_EQ(odd.toString(), "Lens 77, Range -50 \u00B0C ... +160 \u00B0C, LensVariant A, version 9");
}

TEST(PresetIdWord, RoundTripsAndPlacesEachCode) {
    const PresetId id{Lens::ZNT_25, LensVariant::B, PresetVersion::PRESET_VERSION_WITH_SNUC, Range::R2};
    const auto word = encodePresetIdZnt640(id);
    ASSERT_TRUE(word.isOk());
    EXPECT_EQ(word.getValue(), 0x01001011u); // variant B, SNUC, lens 25 mm, range R2
    // Decoding the encoded word must give back an equal identity, so encode and decode agree on
    // every field.
    const auto back = decodePresetIdZnt640(word.getValue());
    ASSERT_TRUE(back.isOk());
    EXPECT_EQ(back.getValue(), id);
}

TEST(PresetIdWord, RefusesWhatTheZnt640CannotStore) {
    // A PLV1280 lens has no ZNT640 code; storing 0 would name the 35 mm lens.
    expectError(encodePresetIdZnt640({Lens::PLV_19, LensVariant::A, PresetVersion::PRESET_VERSION_WITH_ONUC, Range::R1}),
                "Value out of range!", "value: 15");
    // Range code 3 is not listed: the range is converted first.
    expectError(decodePresetIdZnt640(0x00000013), "Value out of range!", "value: 19");
}

TEST(MatrixElements, GainBoundsAndScale) {
    // Gain is stored as element = gain × 16384, so 1.0 gives 16384. 4.0 would give 65536, one more
    // than 16 bits hold, yet it is accepted and stored as 0xFFFF. 0xFFFF reads back as 65535 /
    // 16384 = 3.99993896484375.
    EXPECT_EQ(gainToElement(4.0f).getValue(), 0xFFFF);
    EXPECT_EQ(gainToElement(1.0f).getValue(), 16384);
    EXPECT_FLOAT_EQ(gainFromElement(0xFFFF).getValue(), 3.99993896484375f);
    // The allowed range is 0 to 4 inclusive; anything above it, below it or NaN is refused with
    // the bounds in the detail.
    expectError(gainToElement(4.0001f), "Invalid value!", "value: 4.0001 min: 0 max: 4");
    expectError(gainToElement(-0.5f), "Invalid value!", "value: -0.5 min: 0 max: 4");
    expectError(gainToElement(std::nanf("")), "Invalid value!", "value: nan min: 0 max: 4");
}

TEST(MatrixElements, OffsetRoundsHalvesAwayFromZero) {
    // -32768.4 rounds to -32768 and fits, while -32768.5 rounds away from zero to -32769 and is
    // refused. 32766.5 rounds up to 32767, the top of the signed 16-bit range.
    EXPECT_EQ(offsetToElement(-32768.4f).getValue(), -32768);
    expectError(offsetToElement(-32768.5f), "Invalid value!", "value: -32768.5 min: -32768 max: 32767");
    EXPECT_EQ(offsetToElement(32766.5f).getValue(), 32767);
    // Infinity is refused rather than clamped.
    expectError(offsetToElement(std::numeric_limits<float>::infinity()), "Invalid value!",
                "value: inf min: -32768 max: 32767");
    EXPECT_FLOAT_EQ(offsetFromElement(-5).getValue(), -5.0f);
}

TEST(MatrixElements, SnucScaleAndStoredBound) {
    // SNUC uses the same 16384-per-unit scale as gain but only 0 to 1, so 8192 reads as 0.5 and a
    // stored 16385 is refused on read.
    EXPECT_EQ(snucToElement(1.0f).getValue(), 16384);
    EXPECT_FLOAT_EQ(snucFromElement(8192).getValue(), 0.5f);
    expectError(snucFromElement(16385), "Invalid value!", "value: 16385 max: 16384");
    expectError(snucToElement(std::nanf("")), "Invalid value!", "value: nan min: 0 max: 1");
}

TEST(SnucScaleTable, EncodesQuarterUnits) {
    struct Case {
        std::pair<float, float> entry;
        uint32_t word;
    };
    // Whole 32-bit words are compared; SCOPED_TRACE labels a failing case by its lower value.
    for (const Case& c : {Case{{1.5f, 2.0f}, 0x00020006u}, Case{{-0.125f, 0.0f}, 0x0001FFFFu},
                          Case{{0.0f, 8191.75f}, 0x7FFF0000u}}) {
        SCOPED_TRACE(c.entry.first);
        const auto word = encodeSnucScaleTableEntry(c.entry);
        ASSERT_TRUE(word.isOk());
        EXPECT_EQ(word.getValue(), c.word);
    }
    // -0.125 is stored as -0.25 (round halves away from zero).
    EXPECT_EQ(decodeSnucScaleTableEntry(0x0001FFFF), (std::pair<float, float>{-0.25f, 0.0f}));
    // An upper value of 8192 is refused while 8191.75 above is accepted, so 8191.75 is the largest
    // upper value; a NaN gives an empty detail.
    expectError(encodeSnucScaleTableEntry({0.0f, 8192.0f}), "SNUC scale table value out of range!",
                "lower: 0 upper: 8192");
    expectError(encodeSnucScaleTableEntry({9000.0f, 9000.0f}), "SNUC scale table value out of range!",
                "lower: 9000 upper: 9000");
    expectError(encodeSnucScaleTableEntry({std::nanf(""), 1.0f}), "Invalid SNUC scale table value!", "");
}

TEST(PresetValueChecks, CountsAndElementBounds) {
    // 307199 is one element short of MATRIX_SIZE (307200).
    expectError(validateNucMatrix(NucMatrix{std::vector<float>(MATRIX_SIZE - 1, 1.0f)}), "Invalid matrix!",
                "size: 307199 expected: 307200");
    EXPECT_TRUE(validateNucMatrix(NucMatrix{std::vector<float>(MATRIX_SIZE, 9.0f)}).isOk()); // bounds: on write

    SnucMatrix snuc{std::vector<float>(MATRIX_SIZE, 0.5f)};
    EXPECT_TRUE(validateSnucMatrix(snuc).isOk());
    // A single element outside 0..1 fails the SNUC check, which reports that element's value.
    snuc.data[100] = 1.5f;
    expectError(validateSnucMatrix(snuc), "Invalid SNUC matrix value!", "value: 1.5 min: 0 max: 1");

    // The SNUC table needs exactly 256 entries; once the 256th is added, its upper value of 8192
    // fails instead.
    SnucTable table{std::vector<std::pair<float, float>>(255, {0.0f, 1.0f})};
    expectError(validateSnucTable(table), "Invalid matrix!", "size: 255 expected: 256");
    table.data.push_back({0.0f, 8192.0f});
    expectError(validateSnucTable(table), "SNUC scale table value out of range!", "lower: 0 upper: 8192");

    // A table of 256 GSK_MAX_VALUE entries passes. 7646 is one below the minimum of 7647, and a
    // single-entry table fails on size.
    GskTable gsk{std::vector<unsigned short>(GSK_TABLE_SIZE, GSK_MAX_VALUE)};
    EXPECT_TRUE(validateGskTable(gsk).isOk());
    gsk.data[3] = 7646;
    expectError(validateGskTable(gsk), "GSK value out of range!", "value: 7646 min: 7647 max: 16193");
    expectError(validateGskTable(GskTable{{GSK_MIN_VALUE}}), "Invalid GSK table!", "size: 1 expected: 256");
}

} // namespace
} // namespace core

/*
 * Checks the ZNT codecs and rules as plain functions, with no camera involved. The cases cover
 * fixed-point fields inside a 32-bit word, temperature words, version bytes, text fields and dates
 * from a serial number. They also cover the composite status text, the framerate, lock, plugin and
 * focus rules, and the text shown for an enumeration item that a table lacks. The literal words
 * and values in each case are worked by hand, so they double as examples of the arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "core/devices/common/CompositeRegisterValues.h"
#include "core/devices/znt/ZntPropertyRules.h"
#include "core/devices/znt/ZntRegisterCodecs.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValueEnum.h"

namespace core {
namespace {

using znt::FixedPointField;

// GAMMA behaves as five bits at bit 2 holding quarters: 0x1C shifted right by 2 is 7, and 7 / 4 =
// 1.75. Merging code 5 into 0xFFFFFF83 ORs in 5 << 2 = 0x14 and keeps every other bit, giving
// 0xFFFFFF97.
const FixedPointField GAMMA{2, 5, 2};
// AMPLIFICATION behaves as six bits at bit 0 holding eighths: 0x25 is 37, and 37 / 8 = 4.625. Its
// largest code, 63, is 7.875, so 8.25 (which would need 66) has no code.
const FixedPointField AMPLIFICATION{3, 6, 0};
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(ZntFixedPoint, DecodesAndMergesOnlyItsField) {
    EXPECT_EQ(GAMMA.mask(), 0x7Cu);
    EXPECT_DOUBLE_EQ(znt::decodeFixedPoint(0x1C, GAMMA), 1.75);
    EXPECT_DOUBLE_EQ(znt::decodeFixedPoint(0xFFFFFF83, GAMMA), 0.0);
    EXPECT_DOUBLE_EQ(znt::decodeFixedPoint(0x25, AMPLIFICATION), 4.625);
    EXPECT_EQ(znt::mergeFixedPoint(0xFFFFFF83, 5, GAMMA), 0xFFFFFF97u);
}

TEST(ZntFixedPoint, QuantisesOnlyWhatTheFieldHolds) {
    struct Case {
        double value;
        double expected;
        std::optional<uint32_t> code;
    };
    // Each value is multiplied by four and rounded: 1.3 gives 5.2, so code 5 and 1.25; 0.125 gives
    // 0.5, so code 1; 7.9 gives 31.6, which rounds to 32. A value without a code comes back from
    // quantisation unchanged.
    const std::vector<Case> cases = {
        {1.3, 1.25, 5},      {4.2, 4.25, 17}, {4.1, 4.0, 16}, {0.125, 0.25, 1}, // halves away from zero
        {7.75, 7.75, 31},    {7.9, 7.9, {}},  // 32 does not fit five bits
        {8.5, 8.5, {}},      {-5.0, -5.0, {}}, {-0.1, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(znt::quantiseFixedPoint(c.value, GAMMA), c.expected);
        EXPECT_EQ(znt::fixedPointCode(c.value, GAMMA), c.code);
    }
    EXPECT_DOUBLE_EQ(znt::quantiseFixedPoint(8.25, AMPLIFICATION), 8.25);
    // NaN is compared through isnan because it never equals itself.
    for (double odd : {NaN, INF, -INF, 1e300, -1e300}) {
        SCOPED_TRACE(odd);
        EXPECT_FALSE(znt::fixedPointCode(odd, GAMMA).has_value());
        const double kept = znt::quantiseFixedPoint(odd, GAMMA);
        EXPECT_TRUE(std::isnan(odd) ? std::isnan(kept) : kept == odd);
    }
}

TEST(ZntMcp9804, ReadsSignedAndUnsigned) {
    struct Case {
        uint16_t word;
        double signedValue;
        double unsignedValue;
    };
    // Sixteenths sit in the low twelve bits and bit 12 is the sign. 0x0191 is 401 / 16 = 25.0625
    // either way. 0xFF0 / 16 = 255, which the signed read turns into 255 - 256 = -1.0.
    for (const Case& c : std::vector<Case>{{0x0191, 25.0625, 25.0625}, {0x1FF0, -1.0, 255.0}, {0x1000, -0.0, -0.0}}) {
        SCOPED_TRACE(c.word);
        EXPECT_DOUBLE_EQ(znt::decodeMcp9804(c.word, true), c.signedValue);
        EXPECT_DOUBLE_EQ(znt::decodeMcp9804(c.word, false), c.unsignedValue);
    }
    // DOUBLE_EQ cannot tell -0.0 from 0.0, so the sign of the unsigned read of 0x1000 is checked
    // on its own.
    EXPECT_TRUE(std::signbit(znt::decodeMcp9804(0x1000, false)));
}

TEST(ZntMcp9804, EncodesOnlyWhatReadsBack) {
    // Encoding multiplies by 16: 2.5 gives 40 = 0x28, and 255.9375 gives 0xFFF, the largest
    // magnitude.
    EXPECT_EQ(znt::mcp9804Word(2.5, false), uint16_t{0x0028});
    EXPECT_EQ(znt::mcp9804Word(-1.0, true), uint16_t{0x1FF0});
    EXPECT_EQ(znt::mcp9804Word(-0.0, false), uint16_t{0x1000});
    EXPECT_EQ(znt::mcp9804Word(255.9375, false), uint16_t{0x0FFF});
    // Each value rounds to the nearest sixteenth: 0.26 * 16 = 4.16 gives 4 (0.25), 0.2 * 16 = 3.2
    // gives 3 (0.1875), and -1.03 * 16 = -16.48 gives -16.
    EXPECT_DOUBLE_EQ(znt::quantiseMcp9804(0.26, false), 0.25);
    EXPECT_DOUBLE_EQ(znt::quantiseMcp9804(0.2, false), 0.1875);
    EXPECT_DOUBLE_EQ(znt::quantiseMcp9804(-1.03, true), -1.0);
    // Wrapped, these would have been accepted as 0.25 and 255.0.
    for (double wrapping : {256.25, 4096.0, -1.0, -300.0}) {
        SCOPED_TRACE(wrapping);
        // For example, 256.25 * 16 = 4100, past 0xFFF, so no word is made and quantisation returns
        // the value unchanged.
        EXPECT_FALSE(znt::mcp9804Word(wrapping, false).has_value());
        EXPECT_DOUBLE_EQ(znt::quantiseMcp9804(wrapping, false), wrapping);
    }
    EXPECT_FALSE(znt::mcp9804Word(-256.0, true).has_value()); // 0x1000 would read back as -0.0
    for (double odd : {NaN, INF, -INF}) {
        EXPECT_FALSE(znt::mcp9804Word(odd, true).has_value());
    }
}

TEST(ZntRegisterText, BytesAndDates) {
    // The patch is a 16-bit number with the low byte first, so {0x01, 0x02} gives 0x0201 = 513;
    // byte 2 is the minor part and byte 3 the major part.
    EXPECT_EQ(znt::decodeVersion({0x0D, 0x00, 0x01, 0x03}), Version(3, 1, 13));
    EXPECT_EQ(znt::decodeVersion({0x01, 0x02, 0x00, 0x00}), Version(0, 0, 513));
    // 0x00 and 0x7F are dropped wherever they stand, while 0xFF is kept.
    EXPECT_EQ(znt::dataToString({0x41, 0x42, 0x00, 0x43, 0x7F, 0xFF}), std::string("ABC\xFF"));
    EXPECT_EQ(znt::stringToField("AB", 4), (std::vector<uint8_t>{0x41, 0x42, 0, 0}));
    EXPECT_EQ(znt::stringToField("ABCDE", 4), (std::vector<uint8_t>{0x41, 0x42, 0x43, 0x44}));
    EXPECT_TRUE(znt::stringToData("").empty());

    // The last four characters give a two-digit year and a month, and the day is always the 1st:
    // "2103" is March 2021.
    const auto date = znt::dateFromSerialNumber("12345-678-2103");
    ASSERT_TRUE(date.isOk());
    EXPECT_EQ(date.getValue().date(), boost::gregorian::date(2021, 3, 1));
    EXPECT_EQ(znt::dateFromSerialNumber("0103").getValue().date(), boost::gregorian::date(2001, 3, 1));
    struct Case {
        const char* text;
        const char* general;
        const char* detail;
    };
    // A text shorter than four characters fails before any parsing; months 13 and 0 are both out
    // of range.
    for (const Case& c : std::vector<Case>{{"103", "Invalid serial number!", "too short"},
                                           {"12345-678-2113", "Invalid date!", "month is out of range"},
                                           {"12345-678-2100", "Invalid date!", "month is out of range"},
                                           {"x103", "Invalid date!", "year is not a number"},
                                           {"21x3", "Invalid date!", "month is not a number"}}) {
        SCOPED_TRACE(c.text);
        const auto failed = znt::dateFromSerialNumber(c.text);
        EXPECT_EQ(failed.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(failed.getDetailErrorMessage(), c.detail);
    }
}

TEST(ZntComposites, TextShowsWhichMembersAreValid) {
    Conbright conbright;
    // Each member gets its own line with OK or Err; an empty list gives an empty string.
    EXPECT_EQ(Conbright::toString(conbright), "contrast OK\nbrightness OK");
    conbright.brightness = ValueResult<uint32_t>::createError("Read error", "");
    EXPECT_EQ(Conbright::toString(conbright), "contrast OK\nbrightness Err");
    ImageFlip flip;
    flip.flipImageVertically = ValueResult<bool>::createError("Read error", "");
    EXPECT_EQ(ImageFlip::toString(flip), "flipImageVertically Err\nflipImageHorizontally OK");
    EXPECT_EQ(compositeValueString({}), "");
}

TEST(ZntRules, FramerateAndLockAgainstTheMaximum) {
    using R = OptionalResult<Framerate::Item>;
    const R fps60(ValueResult<Framerate::Item>(Framerate::FPS_60));
    const R fps30(ValueResult<Framerate::Item>(Framerate::FPS_30));
    const R slow(ValueResult<Framerate::Item>(Framerate::FPS_8_57));
    // The first argument is the requested rate and the second the maximum. FPS_8_57 passes with no
    // maximum known, while 30 with no maximum is refused as not ready.
    RankedValidationResult result = validateFramerateMaxFramerate(fps60, fps30);
    EXPECT_EQ(result.getResult().getGeneralErrorMessage(), "Invalid framerate!");
    EXPECT_EQ(result.getResult().getDetailErrorMessage(), "value: 60 max: 30");
    EXPECT_TRUE(validateFramerateMaxFramerate(slow, R()).isAcceptable());
    EXPECT_TRUE(validateFramerateMaxFramerate(fps30, fps30).isAcceptable());
    result = validateFramerateMaxFramerate(fps30, R());
    EXPECT_FALSE(result.isAcceptable());
    EXPECT_EQ(result.getResult().getGeneralErrorMessage(), "Data not ready!");
    EXPECT_EQ(result.getResult().getDetailErrorMessage(), "unknown max framerate");

    const OptionalResult<bool> locked(ValueResult<bool>(true));
    result = validateFpsLockMaxFramerate(locked, fps30);
    EXPECT_EQ(result.getResult().getGeneralErrorMessage(), "Cannot set higher framerate while lock is active!");
    EXPECT_EQ(result.getResult().getDetailErrorMessage(), "FPS_LOCK is true but framerate value is 30");
    EXPECT_TRUE(validateFpsLockMaxFramerate(locked, slow).isAcceptable());
    EXPECT_TRUE(validateFpsLockMaxFramerate(OptionalResult<bool>(ValueResult<bool>(false)), fps60).isAcceptable());
}

TEST(ZntRules, VideoFormatAgainstPlugin) {
    const OptionalResult<Plugin::Item> gige(ValueResult<Plugin::Item>(Plugin::GIGE));
    const RankedValidationResult result = validatePluginTypeVideoFormat(
        gige, OptionalResult<VideoFormat::Item>(ValueResult<VideoFormat::Item>(VideoFormat::POST_COLORING)));
    EXPECT_EQ(result.getResult().getGeneralErrorMessage(), "Invalid video format!");
    EXPECT_EQ(result.getResult().getDetailErrorMessage(), "video format: 2 firmware type: 4");
    EXPECT_TRUE(validatePluginTypeVideoFormat(
                    gige, OptionalResult<VideoFormat::Item>(ValueResult<VideoFormat::Item>(VideoFormat::PRE_IGC)))
                    .isAcceptable());
}

TEST(ZntRules, FocusKindGivesTheFocusProperties) {
    struct Case {
        Focus::Item focus;
        int motor;
        int lens;
    };
    // Every motoric kind gives 3 for the motor focus, and only the bayonet kind gives 3 for the
    // lens strings. An unknown item, an empty result and a read error all give 0.
    for (const Case& c : std::vector<Case>{{Focus::MANUAL_H25, 0, 0},
                                           {Focus::MOTORIC_E25, 3, 0},
                                           {Focus::MOTORIC_WITH_BAYONET_B34, 3, 3},
                                           {static_cast<Focus::Item>(9), 0, 0}}) {
        SCOPED_TRACE(c.focus);
        const OptionalResult<Focus::Item> focus(ValueResult<Focus::Item>(c.focus));
        EXPECT_EQ(constraints::motorFocusStatus(focus), c.motor);
        EXPECT_EQ(constraints::lensStringsStatus(focus), c.lens);
    }
    EXPECT_EQ(constraints::motorFocusStatus({}), 0);
    EXPECT_EQ(constraints::lensStringsStatus(OptionalResult<Focus::Item>::createError("Read error", "", nullptr)), 0);
}

TEST(ZntEnumText, AnItemTheTableLacksShowsItsNumber) {
    // Only GIGE has text here, so SDI converts to its number, and the validator refuses it with
    // that number in the detail.
    PropertyValueEnum<Plugin::Item> slot(PropertyIdList::PLUGIN_TYPE, {{Plugin::GIGE, "GigE"}}, nullptr);
    EXPECT_EQ(slot.convertToString(OptionalResult<Plugin::Item>(ValueResult<Plugin::Item>(Plugin::GIGE))), "GigE");
    EXPECT_EQ(slot.convertToString(OptionalResult<Plugin::Item>(ValueResult<Plugin::Item>(Plugin::SDI))), "8");
    const VoidResult refused = slot.getValidator()(Plugin::SDI);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Value is not valid for this property!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "value: 8");
}

} // namespace
} // namespace core

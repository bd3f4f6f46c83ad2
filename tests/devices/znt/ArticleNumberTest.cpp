/*
 * Tests ArticleNumber, which parses the five dash-separated sections of an article number into
 * component results. It checks parse errors, the default value, the text and fixed-length device
 * byte forms, and equality over component results. It also tests the PropertiesZnt640 static
 * helpers, which narrow parsing to the ZNT640 sensor, convert register bytes to and from text, and
 * derive a date from the last four characters of a serial number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/devices/common/ArticleNumber.h"
#include "core/devices/znt/PropertiesZnt640.h"

namespace core {
namespace {

// The family-wide pattern quoted in every format error. The ZNT640 pattern differs only in the
// sensor alternatives.
const std::string PATTERN = "^(ZNT640|PLV1280)-(R|N)-(P|S|U)-(H25|H34|E25|E34|B25|B34)-(9|30|60)$";

TEST(ArticleNumber, ParsesLowerCaseAndDropsControlCharacters) {
    // Parsing ignores letter case and removes newline, tab and carriage return anywhere, even
    // inside a section as in "\tE25". The output text is always upper case.
    for (const std::string input : {"znt640-r-s-e25-30", "znt640-r-s-e25-30\n", "ZNT640-R-S-\tE25-30\r"}) {
        SCOPED_TRACE(input);
        const ValueResult<ArticleNumber> parsed = ArticleNumber::createFromString(input);
        ASSERT_TRUE(parsed.isOk()) << parsed.getDetailErrorMessage();
        const ArticleNumber& value = parsed.getValue();
        EXPECT_EQ(value.sensor.getValue(), Sensor::ZNT640);
        EXPECT_EQ(value.coreType.getValue(), Core::RADIOMETRIC);
        EXPECT_EQ(value.detectorSensitivity.getValue(), DetectorSensitivity::SUPERIOR_NETD_30MK);
        EXPECT_EQ(value.focus.getValue(), Focus::MOTORIC_E25);
        EXPECT_EQ(value.framerate.getValue(), Framerate::FPS_30);
        EXPECT_EQ(value.toString().getValue(), "ZNT640-R-S-E25-30");
    }
    // The family parser knows every sensor; restricting it is the model's business.
    EXPECT_EQ(ArticleNumber::createFromString("PLV1280-N-U-B34-60").getValue().sensor.getValue(), Sensor::PLV1280);
}

TEST(ArticleNumber, ParseErrorsNameTheFirstBadSection) {
    struct Case {
        std::string input;
        std::string general;
        std::string detail;
    };
    // The overall shape is checked first: too few sections, a trailing dash or empty input gives
    // "Invalid format" with the input echoed. Otherwise the first failing section is named, so
    // "X-Y" reports only the core type. A space is not removed, so "ZNT640 " fails as the sensor.
    const std::vector<Case> cases = {
        {"ZNT640-R-S-E25", "Invalid format", "ZNT640-R-S-E25\nExpected pattern: " + PATTERN},
        {"znt640-r-s-e25-30-", "Invalid format", "znt640-r-s-e25-30-\nExpected pattern: " + PATTERN},
        {"", "Invalid format", "\nExpected pattern: " + PATTERN},
        {"ZNT640 -R-S-E25-30", "Article number error", "invalid sensor: ZNT640 "},
        {"ZNT640--S-E25-30", "Article number error", "invalid core type: "},
        {"ZNT640-X-Y-E25-30", "Article number error", "invalid core type: X"},
        {"ZNT640-R-Q-E25-30", "Article number error", "invalid detector sensitivity: Q"},
        {"ZNT640-R-S-F25-30", "Article number error", "invalid focus: F25"},
        {"ZNT640-R-S-E25-8.57", "Article number error", "invalid framerate: 8.57"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ValueResult<ArticleNumber> parsed = ArticleNumber::createFromString(c.input);
        EXPECT_EQ(parsed.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(parsed.getDetailErrorMessage(), c.detail);
        EXPECT_EQ(parsed.getSpecificInfo(), nullptr);
    }
}

TEST(ArticleNumber, TextFormOfDefaultsAndOfFailedOrUnlistedComponents) {
    // A default ArticleNumber has all components valid and reads as the first alternative of each
    // section except the sensor.
    const ArticleNumber defaults;
    EXPECT_TRUE(defaults.isAllComponentsOk());
    EXPECT_EQ(defaults.toString().getValue(), "ZNT640-N-P-H25-9");

    static const ResultSpecificInfo info{};
    ArticleNumber failed;
    // A component's error result passes through toString unchanged, including its specific-info
    // pointer.
    failed.focus = ValueResult<Focus::Item>::createError("Focus broken", "detail", &info);
    const ValueResult<std::string> text = failed.toString();
    EXPECT_FALSE(failed.isAllComponentsOk());
    EXPECT_EQ(text.getGeneralErrorMessage(), "Focus broken");
    EXPECT_EQ(text.getDetailErrorMessage(), "detail");
    EXPECT_EQ(text.getSpecificInfo(), &info);

    // An item no table lists (a cast, a newer device) is an error result, not a throw.
    ArticleNumber unlisted;
    unlisted.framerate = ValueResult<Framerate::Item>(static_cast<Framerate::Item>(9));
    EXPECT_EQ(unlisted.toString().getGeneralErrorMessage(), "Article number error");
    EXPECT_EQ(unlisted.toString().getDetailErrorMessage(), "invalid framerate: 9");
    // toDeviceText hits the same unlisted item and reports the same detail.
    EXPECT_EQ(unlisted.toDeviceText(32).getDetailErrorMessage(), "invalid framerate: 9");
}

TEST(ArticleNumber, EqualityComparesEveryComponentResult) {
    EXPECT_EQ(ArticleNumber(), ArticleNumber::createFromString("ZNT640-N-P-H25-9").getValue());
    EXPECT_FALSE(ArticleNumber() == ArticleNumber::createFromString("ZNT640-N-P-H25-30").getValue());
    ArticleNumber a;
    ArticleNumber b;
    // Equality also compares error results, so two components with the same messages count as
    // equal.
    a.coreType = ValueResult<Core::Item>::createError("Bad", "x");
    EXPECT_FALSE(a == b);
    b.coreType = ValueResult<Core::Item>::createError("Bad", "x");
    EXPECT_EQ(a, b);
}

TEST(ArticleNumber, DeviceTextIsZeroFilledAndNeverCut) {
    const ArticleNumber value = ArticleNumber::createFromString("ZNT640-R-S-E25-30").getValue();
    const ValueResult<std::vector<uint8_t>> area = value.toDeviceText(32);
    ASSERT_TRUE(area.isOk());
    // The 17-character text is followed by zeros up to the requested 32 bytes.
    std::vector<uint8_t> expected{'Z', 'N', 'T', '6', '4', '0', '-', 'R', '-', 'S', '-', 'E', '2', '5', '-', '3', '0'};
    expected.resize(32, 0);
    EXPECT_EQ(area.getValue(), expected);
    // A size equal to the text length fits with no terminator byte; 16 is refused, not truncated.
    EXPECT_EQ(value.toDeviceText(17).getValue().size(), 17u);

    const ValueResult<std::vector<uint8_t>> tooLong = value.toDeviceText(16);
    EXPECT_EQ(tooLong.getGeneralErrorMessage(), "Article number too long");
    EXPECT_EQ(tooLong.getDetailErrorMessage(), "max length: 16 value: ZNT640-R-S-E25-30");
}

TEST(ZntArticleNumberCodes, OnlyTheZnt640SensorAndTheFrameRateAsItStands) {
    // Unlike the family pattern, only the ZNT640 sensor is allowed.
    EXPECT_EQ(PropertiesZnt640::getArticleNumberRegexPattern(),
              "^(ZNT640)-(R|N)-(P|S|U)-(H25|H34|E25|E34|B25|B34)-(9|30|60)$");
    const ValueResult<Sensor::Item> plv = PropertiesZnt640::getSensorFromArticleNumber("PLV1280-N-P-H25-9");
    EXPECT_EQ(plv.getGeneralErrorMessage(), "Article number error");
    EXPECT_EQ(plv.getDetailErrorMessage(), "invalid sensor: PLV1280");
    // Sections are normalised before the comparison, the message shows them as given.
    EXPECT_EQ(PropertiesZnt640::getFocusFromArticleNumber("znt640-n-p-b\n25-9").getValue(),
              Focus::MOTORIC_WITH_BAYONET_B25);
    EXPECT_EQ(PropertiesZnt640::getCoreTypeFromArticleNumber("ZNT640-x-P-H25-9").getDetailErrorMessage(),
              "invalid core type: x");
    EXPECT_EQ(PropertiesZnt640::getMaxFramerateFromArticleNumber("ZNT640-N-P-H25-60").getValue(), Framerate::FPS_60);
    // A leading space is not removed, so " 60" fails and is echoed with its space.
    EXPECT_EQ(PropertiesZnt640::getMaxFramerateFromArticleNumber("ZNT640-N-P-H25- 60").getDetailErrorMessage(),
              "invalid framerate:  60");
    // Not five fields: an empty section.
    EXPECT_EQ(PropertiesZnt640::getDetectorSensitivityFromArticleNumber("ZNT640-N-P").getDetailErrorMessage(),
              "invalid detector sensitivity: ");
}

TEST(ZntRegisterText, ControlBytesDroppedWhereverTheyStand) {
    // NUL and 0x7F are dropped at any position, while 0xFF is kept as a byte of the string.
    EXPECT_EQ(PropertiesZnt640::dataToString({0x41, 0x42, 0x00, 0x43, 0x7F, 0xFF}), "ABC\xFF");
    EXPECT_EQ(PropertiesZnt640::stringToData("AB"), (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_TRUE(PropertiesZnt640::stringToData("").empty());
}

TEST(ZntSerialNumberDate, LastFourCharactersAreYearAndMonth) {
    // "01" is the year, read as 2001, and "03" is the month. The day is set to 1 and the time to
    // midnight.
    const auto date = PropertiesZnt640::getDateFromSerialNumber("0103");
    ASSERT_TRUE(date.isOk());
    EXPECT_EQ(date.getValue(), boost::posix_time::ptime(boost::gregorian::date(2001, 3, 1)));
    // In a full serial, "2112" gives year 2021, month 12.
    EXPECT_EQ(PropertiesZnt640::getDateFromSerialNumber("12345-678-2112").getValue().date().month().as_number(), 12);
    struct Case {
        std::string serial;
        std::string general;
        std::string detail;
    };
    // Fewer than four characters is "too short". Months 13 and 00 are out of range, and a
    // non-digit in either half is reported for that half.
    const std::vector<Case> cases = {
        {"103", "Invalid serial number!", "too short"},
        {"12345-678-2113", "Invalid date!", "month is out of range"},
        {"12345-678-2100", "Invalid date!", "month is out of range"},
        {"12345-678-2X03", "Invalid date!", "year is not a number"},
        {"12345-678-21-3", "Invalid date!", "month is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        const auto failed = PropertiesZnt640::getDateFromSerialNumber(c.serial);
        EXPECT_EQ(failed.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(failed.getDetailErrorMessage(), c.detail);
    }
}

} // namespace
} // namespace core

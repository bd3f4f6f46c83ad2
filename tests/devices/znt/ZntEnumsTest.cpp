/*
 * Checks the enumeration tables in DeviceEnums. For each listed table it checks the size and that
 * ids, display texts and device codes convert both ways through the core look-up helpers. Items
 * missing from a table must give a number or an empty result instead of throwing. It also tests
 * the per-enum helpers for roles, focus, frame rate, temperature range and integration
 * capacitance. One generic check, checkRoundTrip, is instantiated per enum type and run from a
 * list of named cases, so a failure names its table. The other tests pin fixed orders, texts,
 * codes and underlying integer widths.
 */
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/devices/common/DeviceEnums.h"

namespace {

// Detects at compile time whether an enum class declares DEVICE_VALUE_MASK. The specialization is
// chosen only when that member expression is well formed, so checkRoundTrip tests the mask only
// where one exists.
template <typename T, typename = void>
struct HasMask : std::false_type {};
template <typename T>
struct HasMask<T, std::void_t<decltype(T::DEVICE_VALUE_MASK)>> : std::true_type {};

// Every row: its id leads back to its item, ids and codes are unique, texts are
// set, and a code fits the register field it is read from.
template <typename E, typename Table>
void checkRoundTrip(const Table& table, size_t expectedSize) {
    // A wrong size catches rows added or dropped while the expected count in EveryTableRoundTrips
    // stayed the same.
    EXPECT_EQ(table.size(), expectedSize);
    std::set<std::string> ids;
    std::set<uint32_t> codes;
    for (const auto& [item, description] : table) {
        SCOPED_TRACE(description.id);
        EXPECT_FALSE(description.displayText.empty());
        EXPECT_TRUE(ids.insert(description.id).second) << "id used twice";
        // The id must lead back to the item that owns this row; with a duplicate id the look-up
        // would return the other row's item, so this fails along with the set check above.
        EXPECT_EQ(core::findEnumItemById(table, description.id), item);
        EXPECT_EQ(core::enumIdOrNumber(table, item), description.id);
        EXPECT_EQ(core::enumDisplayTextOrNumber(table, item), description.displayText);
        // ASSERT leaves checkRoundTrip at once on an error result, so getValue on the next line is
        // never called on a failure.
        ASSERT_TRUE(core::lookupEnumDescription(table, item).isOk());
        EXPECT_EQ(core::lookupEnumDescription(table, item).getValue(), description);
        using D = std::decay_t<decltype(description)>;
        // Only descriptions derived from EnumValueDeviceDescription carry a device code. For other
        // tables this branch is discarded at compile time, so deviceValue need not exist there.
        if constexpr (std::is_base_of_v<core::EnumValueDeviceDescription, D>) {
            EXPECT_TRUE(codes.insert(description.deviceValue).second) << "code used twice";
            EXPECT_EQ(core::findEnumDeviceValue(table, item), description.deviceValue);
            EXPECT_EQ(core::findEnumItemByDeviceValue(table, description.deviceValue), item);
            if constexpr (HasMask<E>::value) {
                // Any bit outside the mask fails. For example, with a mask of 0xF a code of 0x12
                // leaves 0x10 and is reported.
                EXPECT_EQ(description.deviceValue & ~E::DEVICE_VALUE_MASK, 0u) << "code outside the mask";
            }
        }
    }
}

// Pairs a table name with a deferred check, so tables of different enum types fit in one vector.
struct TableCase {
    const char* name;
    std::function<void()> check;
};

template <typename E>
TableCase tableCase(const char* name, size_t size) {
    // The size is captured by value. The lambda runs later, inside the trace that names the table.
    return {name, [size] { checkRoundTrip<E>(E::ALL_ITEMS, size); }};
}

TEST(ZntEnums, EveryTableRoundTrips) {
    const std::vector<TableCase> cases = {
        tableCase<core::LoginRole>("LoginRole", 4),
        tableCase<core::CommonTrigger>("CommonTrigger", 4),
        tableCase<core::ResetTrigger>("ResetTrigger", 5),
        tableCase<core::PersistenceGroup>("PersistenceGroup", 12),
        tableCase<core::AuxilaryPinTriggerMode>("AuxilaryPinTriggerMode", 3),
        tableCase<core::AuxilaryPinTriggerState>("AuxilaryPinTriggerState", 7),
        tableCase<core::BaudrateCommon>("BaudrateCommon", 3),
        tableCase<core::Sensor>("Sensor", 2),
        tableCase<core::Core>("Core", 2),
        tableCase<core::DetectorSensitivity>("DetectorSensitivity", 3),
        tableCase<core::Focus>("Focus", 6),
        tableCase<core::VideoFormat>("VideoFormat", 3),
        tableCase<core::VideoStandartHdmi>("VideoStandartHdmi", 2),
        tableCase<core::VideoStandartCvbs>("VideoStandartCvbs", 4),
        tableCase<core::ImageGenerator>("ImageGenerator", 3),
        tableCase<core::Plugin>("Plugin", 8),
        tableCase<core::FirmwareType>("FirmwareType", 5),
        tableCase<core::Framerate>("Framerate", 3),
        tableCase<core::TimeDomainAveraging>("TimeDomainAveraging", 3),
        tableCase<core::InternalShutterState>("InternalShutterState", 2),
        tableCase<core::ShutterUpdateMode>("ShutterUpdateMode", 2),
        tableCase<core::Range>("Range", 7),
        tableCase<core::Lens>("Lens", 19),
        tableCase<core::LensVariant>("LensVariant", 4),
        tableCase<core::OnucState>("OnucState", 4),
        tableCase<core::PresetVersion>("PresetVersion", 3),
        tableCase<core::ImageEqualizationType>("ImageEqualizationType", 2),
        tableCase<core::MotorFocusMode>("MotorFocusMode", 5),
        tableCase<core::ReticleMode>("ReticleMode", 5),
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.check();
    }
}

// The table keeps its own order, which is not the order of device codes: GIGE is fifth with code
// 7. Codes 4, 5, 6, 8, 9, 10, 12 and 13 have no item, so looking up 4 gives nullopt.
TEST(ZntEnums, PluginOrderAndCodesDiffer) {
    std::vector<std::string> ids;
    std::vector<uint32_t> codes;
    for (const auto& [item, description] : core::Plugin::ALL_ITEMS) {
        ids.push_back(description.id);
        codes.push_back(description.deviceValue);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"ONVIF", "HDMI", "HLX", "CVBS", "GIGE", "QOMB", "USB", "CMOS"}));
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 2, 3, 7, 11, 14, 15}));
    EXPECT_EQ(core::findEnumItemByDeviceValue(core::Plugin::ALL_ITEMS, 7u), core::Plugin::GIGE);
    EXPECT_EQ(core::findEnumItemByDeviceValue(core::Plugin::ALL_ITEMS, 4u), std::nullopt);
}

// Display texts hold only the digits while ids keep the B_ prefix. BaudrateCommon's table holds
// items of the core::Baudrate type.
TEST(ZntEnums, BaudrateTextsArePlainDigits) {
    std::vector<std::string> texts;
    for (const auto& [item, description] : core::BaudrateCommon::ALL_ITEMS) {
        texts.push_back(description.displayText);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"115200", "921600", "3000000"}));
    EXPECT_EQ(core::findEnumItemById(core::BaudrateCommon::ALL_ITEMS, "B_921600"), core::Baudrate::B_921600);
}

// Items a table does not list come from devices and casts: every look-up answers
// without throwing, and a text form shows the number.
TEST(ZntEnums, UnlistedItemsNeverThrow) {
    // ADC_2 has no row in ImageGenerator's table, so map at() throws. Every helper below reports
    // absence instead: a null pointer, nullopt, the number 2 as text, or an error whose detail
    // carries the number.
    const auto adc2 = core::ImageGenerator::ADC_2;
    EXPECT_THROW((void)core::ImageGenerator::ALL_ITEMS.at(adc2), std::out_of_range);
    EXPECT_EQ(core::findEnumDescription(core::ImageGenerator::ALL_ITEMS, adc2), nullptr);
    EXPECT_EQ(core::findEnumDeviceValue(core::ImageGenerator::ALL_ITEMS, adc2), std::nullopt);
    EXPECT_EQ(core::enumIdOrNumber(core::ImageGenerator::ALL_ITEMS, adc2), "2");
    const auto missing = core::lookupEnumDescription(core::ImageGenerator::ALL_ITEMS, adc2);
    EXPECT_EQ(missing.getGeneralErrorMessage(), "Unknown enumeration item!");
    EXPECT_EQ(missing.getDetailErrorMessage(), "value: 2");

    // 5 lies past CommonTrigger's four rows and is reached only by a cast.
    const auto commonFive = static_cast<core::CommonTrigger::Item>(5);
    EXPECT_EQ(core::enumDisplayTextOrNumber(core::CommonTrigger::ALL_ITEMS, commonFive), "5");
    const auto cint = static_cast<core::OnucState::Item>(200);
    EXPECT_EQ(core::enumIdOrNumber(core::OnucState::ALL_ITEMS, cint), "200") << "8-bit items print as numbers";
    // A cast from -3 checks that the number keeps its sign in the text form.
    const auto negative = static_cast<core::Lens::Item>(-3);
    EXPECT_EQ(core::enumIdOrNumber(core::Lens::ALL_ITEMS, negative), "-3");
    EXPECT_EQ(core::findEnumItemById(core::Lens::ALL_ITEMS, "znt_35"), std::nullopt) << "ids compare exactly";
}

TEST(ZntEnums, Helpers) {
    using core::Focus;
    using core::LoginRole;
    // isAdminRole is true only for ADMIN of the two roles tried. isMainRole is true for USER and
    // false for LOADER and NONE.
    EXPECT_FALSE(LoginRole::isAdminRole(LoginRole::USER));
    EXPECT_TRUE(LoginRole::isAdminRole(LoginRole::ADMIN));
    EXPECT_TRUE(LoginRole::isMainRole(LoginRole::USER));
    EXPECT_FALSE(LoginRole::isMainRole(LoginRole::LOADER));
    EXPECT_FALSE(LoginRole::isMainRole(LoginRole::NONE));
    // isMotoric is true for both the motoric E and the bayonet B types, and false for the manual
    // type and for the unlisted value 6.
    EXPECT_FALSE(Focus::isMotoric(Focus::MANUAL_H34));
    EXPECT_TRUE(Focus::isMotoric(Focus::MOTORIC_E25));
    EXPECT_TRUE(Focus::isMotoric(Focus::MOTORIC_WITH_BAYONET_B34));
    EXPECT_FALSE(Focus::isWithBayonet(Focus::MOTORIC_E34));
    EXPECT_TRUE(Focus::isWithBayonet(Focus::MOTORIC_WITH_BAYONET_B25));
    EXPECT_FALSE(Focus::isMotoric(static_cast<Focus::Item>(6)));

    EXPECT_DOUBLE_EQ(core::Framerate::getFramerateValue(core::Framerate::FPS_8_57), 8.57);
    EXPECT_DOUBLE_EQ(core::Framerate::getFramerateValue(core::Framerate::FPS_60), 60.0);
    // Value 3 has no frame rate. The result is NaN, and the next check confirms it does not
    // compare equal to 0.0.
    const double unknown = core::Framerate::getFramerateValue(static_cast<core::Framerate::Item>(3));
    EXPECT_TRUE(std::isnan(unknown));
    EXPECT_FALSE(unknown == 0.0);
}

TEST(ZntEnums, RangeLimitsAndRadiometry) {
    using core::Range;
    struct Row {
        int value;
        int32_t lower;
        int32_t upper;
        bool radiometric;
    };
    // Each row is a raw item value with its expected lower limit, upper limit and radiometry. 0
    // and the unlisted 7 and -1 all give 0 to 0 and no radiometry; 1 to 3 are radiometric and 4 to
    // 6 are not.
    const std::vector<Row> rows = {
        {0, 0, 0, false},        {1, -15, 160, true},    {2, 0, 650, true},    {3, 300, 1500, true},
        {4, -50, 160, false},    {5, -50, 600, false},   {6, -50, 80, false},  {7, 0, 0, false},
        {-1, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const auto item = static_cast<Range::Item>(row.value);
        EXPECT_EQ(Range::getLowerTemperature(item), row.lower);
        EXPECT_EQ(Range::getUpperTemperature(item), row.upper);
        EXPECT_EQ(Range::isRadiometric(item), row.radiometric);
    }
    // The degree sign is the UTF-8 pair C2 B0. The literal is split after each escape because a
    // hex escape would otherwise take in the following C as another hex digit.
    EXPECT_EQ(Range::ALL_ITEMS.at(Range::R1).displayText, "-50 \xC2\xB0" "C ... +160 \xC2\xB0" "C");
}

TEST(ZntEnums, CintGainAndCapacitance) {
    using core::SensorCint;
    // Values 0 to 12 run through both lists side by side. Gain peaks at 6.0 for value 6, where
    // capacitance is smallest at 1.0, and value 12 returns to 1.0 and 6.5 like value 0.
    const std::vector<double> gains = {1.0, 1.18, 1.44, 1.86, 2.6, 4.3, 6.0, 3.0, 2.0, 1.5, 1.2, 1.0, 1.0};
    const std::vector<double> cints = {6.5, 5.5, 4.5, 3.5, 2.5, 1.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 6.5};
    for (size_t value = 0; value < gains.size(); ++value) {
        SCOPED_TRACE(value);
        const auto item = static_cast<SensorCint::Item>(value);
        EXPECT_DOUBLE_EQ(SensorCint::getRelativeGain(item), gains[value]);
        EXPECT_DOUBLE_EQ(SensorCint::getCintValue(item), cints[value]);
    }
}

TEST(ZntEnums, ItemWidthsAndOrder) {
    // Widths are checked at compile time. The OnucState case in UnlistedItemsNeverThrow expects
    // "200" as digits, although a uint8_t written to a stream prints as a character.
    static_assert(std::is_same_v<std::underlying_type_t<core::SensorCint::Item>, uint8_t>);
    static_assert(std::is_same_v<std::underlying_type_t<core::PersistenceGroup::Item>, uint8_t>);
    static_assert(std::is_same_v<std::underlying_type_t<core::ImageEqualizationType::Item>, uint8_t>);
    static_assert(std::is_same_v<std::underlying_type_t<core::OnucState::Item>, uint8_t>);
    static_assert(std::is_same_v<std::underlying_type_t<core::Plugin::Item>, int32_t>);
    // PresetVersion's table starts with the not-defined item and has SNUC second, so iteration
    // from begin() sees them in that order.
    EXPECT_EQ(core::PresetVersion::ALL_ITEMS.begin()->first, core::PresetVersion::PRESET_VERSION_NOT_DEFINED);
    EXPECT_EQ(std::next(core::PresetVersion::ALL_ITEMS.begin())->second.displayText, "SNUC");
    EXPECT_EQ(core::LensVariant::ALL_ITEMS.at(core::LensVariant::Undefined).id, "Undefined");
    EXPECT_EQ(core::Focus::ALL_ITEMS.at(core::Focus::MOTORIC_E25).lensInterface, "HE25");
    EXPECT_EQ(core::Lens::ALL_ITEMS.at(core::Lens::ZNT_7_5).articleNumberFormat, "L-ZNT-7-{}-{}");
}

} // namespace

/*
 * Tests Version parsing, printing and ordering, along with the baud-rate table and the device-type
 * registry. fromString needs exactly three parts separated by dots. The table shows how each part
 * is read: leading spaces, a plus sign and trailing letters are accepted, a minus sign wraps to
 * the unsigned value, and values above 2147483647 are refused.
 */
#include <gtest/gtest.h>

#include "core/Baudrate.h"
#include "core/DeviceType.h"
#include "core/Version.h"

using core::Version;

TEST(Version, TextRoundTripAndOrdering) {
    const Version v(1, 10, 0);
    EXPECT_EQ(v.toString(), "1.10.0");
    const auto parsed = Version::fromString("1.10.0");
    ASSERT_TRUE(parsed.isOk());
    EXPECT_EQ(parsed.getValue(), v);
    EXPECT_LT(Version(1, 9, 99), Version(1, 10, 0));
    EXPECT_LT(Version(1, 10, 0), Version(1, 10, 1));
    EXPECT_GT(Version(0x80000000u, 0, 0), Version(1, 0, 0)); // unsigned fields
    EXPECT_LE(v, v);
    EXPECT_GE(v, v);
}

TEST(Version, FromStringCases) {
    struct Row {
        const char* text;
        bool ok;
        const char* detail;
        Version expected;
    };
    // Failing rows carry this placeholder; only successful rows have their value compared.
    const Version none(0, 0, 0);
    // The details show the rules. An empty string still counts as one part. A trailing dot or an
    // empty middle part is not a valid integer. "-1" wraps to 4294967295. 2147483648 is out of
    // range even though it would fit the unsigned field.
    const Row rows[] = {
        {"", false, "parts: 1 expected: 3", none},
        {"1.2.3.4", false, "parts: 4 expected: 3", none},
        {"1.2.", false, "One or more parts are not valid integers.", none},
        {"1..3", false, "One or more parts are not valid integers.", none},
        {" 1.+2.3a", true, "", Version(1, 2, 3)},
        {"007.08.9", true, "", Version(7, 8, 9)},
        {"2147483648.0.0", false, "One or more parts are out of range.", none},
        {"2147483647.0.0", true, "", Version(2147483647u, 0, 0)},
        {"abc.99999999999.0", false, "One or more parts are not valid integers.", none},
        {"1.-.3", false, "One or more parts are not valid integers.", none},
        {"1.-1.3", true, "", Version(1, 4294967295u, 3)},
        {"1.2.99999999999999999999999", false, "One or more parts are out of range.", none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto result = Version::fromString(row.text);
        ASSERT_EQ(result.isOk(), row.ok);
        if (row.ok) {
            EXPECT_EQ(result.getValue(), row.expected);
        } else {
            EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid version format!");
            EXPECT_EQ(result.getDetailErrorMessage(), row.detail);
            EXPECT_EQ(result.getSpecificInfo(), nullptr);
        }
    }
}

TEST(Baudrate, SpeedsAndItems) {
    EXPECT_EQ(core::Baudrate::getBaudrateSpeed(core::Baudrate::B_115200), 115200u);
    EXPECT_EQ(core::Baudrate::getBaudrateSpeed(core::Baudrate::B_3000000), 3000000u);
    // Item values outside the table, here 10 and -1, give a speed of 0 rather than failing.
    EXPECT_EQ(core::Baudrate::getBaudrateSpeed(static_cast<core::Baudrate::Item>(10)), 0u);
    EXPECT_EQ(core::Baudrate::getBaudrateSpeed(static_cast<core::Baudrate::Item>(-1)), 0u);
    int expected = 0;
    // ALL_ITEMS lists the ten items in enum order, 0 to 9.
    for (const auto item : core::Baudrate::ALL_ITEMS) {
        EXPECT_EQ(static_cast<int>(item), expected++);
    }
    EXPECT_EQ(expected, 10);
}

TEST(DeviceType, RegistryHandsOutIdsInOrder) {
    // Nothing else in this test process registers device types.
    const auto first = core::DeviceType::createDeviceType();
    const auto second = core::DeviceType::createDeviceType();
    EXPECT_EQ(first.getInternalId(), 0u);
    EXPECT_EQ(second.getInternalId(), 1u);
    const auto& all = core::DeviceType::getAllDeviceTypes();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(all[1], second);
    EXPECT_NE(first, second);
    // Equality and ordering go by internal id, so DeviceType(0) equals the first registered type.
    EXPECT_EQ(first, core::DeviceType(0));
    EXPECT_LT(first, second);
}

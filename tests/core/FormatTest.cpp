/*
 * Checks utils::format, which fills each "{}" in a pattern with the next argument in order, and
 * the hex, join and upper-case helpers from the same header. The tables fix the edge cases callers
 * rely on: surplus arguments are dropped, a missing argument leaves its "{}" in place, and an
 * inserted value's text is never scanned again for placeholders.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/Format.h"

using utils::format;

TEST(Format, PatternsOfRealMessages) {
    EXPECT_EQ(format("value: {} min: {} max: {}", 300u, 0u, 255u), "value: 300 min: 0 max: 255");
    // Two arguments for three placeholders: the last "{}" stays in the output as literal text
    // instead of causing a failure.
    EXPECT_EQ(format("value: {} min: {} max: {}", 300u, 0u), "value: 300 min: 0 max: {}");
    EXPECT_EQ(format("path size: {} max: {}", uint64_t{300}, uint8_t{255}), "path size: 300 max: 255");
    // The surplus third argument, 7, is ignored.
    EXPECT_EQ(format("path size: {} max: {}", 300, 255, 7), "path size: 300 max: 255");
    EXPECT_EQ(format("Invalid value type (expected type: {})", std::string("{}")),
              "Invalid value type (expected type: {})");
}

TEST(Format, BracesAndPlacement) {
    struct Row {
        std::string pattern;
        std::string expected;
    };
    // Only the exact pair "{}" is a placeholder. In "{{}}" the inner pair takes 5 and the outer
    // braces stay. "{0}" is copied as plain text, and a lone "{" at the end is copied unchanged.
    const Row rows[] = {
        {"no placeholder", "no placeholder"}, {"", ""},          {"{{}}", "{5}"}, {"{0} {}", "{0} 5"},
        {"ends with {", "ends with {"},       {"at end {}", "at end 5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(format(row.pattern, 5), row.expected);
    }
    // A value's own braces are never filled in.
    EXPECT_EQ(format("{} {}", std::string_view("{}"), "x"), "{} x");
    EXPECT_EQ(format("plain"), "plain");
}

TEST(Format, Numbers) {
    EXPECT_EQ(format("{}", -5), "-5");
    EXPECT_EQ(format("{}", int64_t{-9000000000}), "-9000000000");
    EXPECT_EQ(format("{}", std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(format("{}", uint8_t{10}), "10");
    EXPECT_EQ(format("{}", uint16_t{65535}), "65535");
    struct Row {
        double value;
        const char* expected;
    };
    // Doubles print with six significant digits, in the manner of %g. 100.0 loses its fraction,
    // 3.14159265 is cut to 3.14159, and exponent form starts at 1234567 and at 0.00001.
    const Row rows[] = {{0.5, "0.5"},          {100.0, "100"},   {3.14159265, "3.14159"}, {123456.0, "123456"},
                        {1234567.0, "1.23457e+06"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},     {-2.5, "-2.5"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(format("{}", row.value), row.expected);
    }
    EXPECT_EQ(format("{}", 0.1f), "0.1");
}

TEST(Format, NumberToHex) {
    EXPECT_EQ(utils::numberToHex(uint8_t{0}, false), "00");
    // Each uint8 value gives exactly two upper-case digits, and the optional prefix is "0x".
    EXPECT_EQ(utils::numberToHex(uint8_t{10}, false), "0A");
    EXPECT_EQ(utils::numberToHex(uint8_t{255}, false), "FF");
    EXPECT_EQ(utils::numberToHex(uint8_t{0}, true), "0x00");
    EXPECT_EQ(utils::numberToHex(uint8_t{10}, true), "0x0A");
    EXPECT_EQ(utils::numberToHex(uint8_t{255}, true), "0xFF");
    // Wider types are not padded to their full width. The digit count is rounded up to an even
    // number, so 0x123 gives "0123" and 0x10000 gives "010000".
    EXPECT_EQ(utils::numberToHex(uint32_t{1}, false), "01");
    EXPECT_EQ(utils::numberToHex(uint32_t{0x123}, false), "0123");
    EXPECT_EQ(utils::numberToHex(uint32_t{0x10000}, false), "010000");
    EXPECT_EQ(utils::numberToHex(uint32_t{0xFFFFFFFF}, false), "FFFFFFFF");
}

TEST(Format, JoinAndUpperTrimmed) {
    EXPECT_EQ(utils::joinStringVector({}, ","), "");
    EXPECT_EQ(utils::joinStringVector({"a"}, ","), "a");
    EXPECT_EQ(utils::joinStringVector({"a", "", "b"}, ","), "a,,b");
    EXPECT_EQ(utils::joinStringVector({"a", "b"}, ""), "ab");
    // Control bytes and bytes outside 7-bit ASCII are removed anywhere in the string, not just at
    // its ends. The leading space survives, tab, CR and LF vanish, and the two high bytes before
    // "z" are dropped, leaving "Z".
    EXPECT_EQ(utils::stringToUpperTrimmed(" ab\tc\r\n"), " ABC");
    EXPECT_EQ(utils::stringToUpperTrimmed(""), "");
    EXPECT_EQ(utils::stringToUpperTrimmed("\x01\x7f\n"), "");
    EXPECT_EQ(utils::stringToUpperTrimmed("\xC3\xA9z"), "Z");
}

/*
 * Parses one signed decimal field the way base-10 strtol would, and splits a line into the
 * non-empty views between delimiters. Both work only on string views, so each result refers to the
 * caller's text and must not outlive it.
 */
#include "rkilib/DecimalField.h"

#include <algorithm>
#include <limits>

namespace rkilib {

namespace {
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

std::optional<int32_t> parseDecimalInt32(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && isSpace(field[i])) {
        ++i;
    }
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    const std::size_t firstDigit = i;
    // Saturates just past the i32 range, so long digit runs stay out of range.
    constexpr int64_t LIMIT = int64_t{std::numeric_limits<int32_t>::max()} + 2;
    int64_t value = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
        // LIMIT is 2147483649. A run like "99999999999" sticks at LIMIT, then fails the range
        // check, even when negated. "-2147483648" reaches 2147483648, which is under LIMIT, and
        // negates to the i32 minimum, so it is accepted.
        value = std::min(value * 10 + (field[i] - '0'), LIMIT);
        ++i;
    }
    // Input such as "", "  " or "-" has no digits. Digits followed by other text, such as "12x",
    // still give 12.
    if (i == firstDigit) {
        return std::nullopt;
    }
    if (negative) {
        value = -value;
    }
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::vector<std::string_view> splitNonEmpty(std::string_view line, char delimiter) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The <= lets the text after the last delimiter count as a piece. For example, "1;;2;" gives
    // "1" and "2", and an empty line gives no pieces.
    while (start <= line.size()) {
        std::size_t end = line.find(delimiter, start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        if (end > start) {
            pieces.push_back(line.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

} // namespace rkilib

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace rkilib {

// Like base-10 strtol into a signed 32-bit value: leading white space and one sign are
// allowed and conversion stops at the first non-digit. No digits, or a value outside
// the i32 range, gives nothing.
std::optional<int32_t> parseDecimalInt32(std::string_view field);

// The pieces of line between delimiters, empty ones dropped.
std::vector<std::string_view> splitNonEmpty(std::string_view line, char delimiter);

} // namespace rkilib

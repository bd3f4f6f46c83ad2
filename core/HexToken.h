#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace utils {

// A token of exactly `expectedLength` characters of 0-9 and a-f (upper case is
// refused): "Invalid <name>!" with the length or the wrong kind of character in
// the detail. The detail never quotes the token, which may be a secret.
core::VoidResult validateLowercaseHexToken(const std::string& text, size_t expectedLength, std::string_view name);

} // namespace utils

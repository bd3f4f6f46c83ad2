/*
 * Checks a token's length first and its characters second, so a token of the wrong length reports
 * only the size mismatch.
 */
#include "core/HexToken.h"

#include <algorithm>

#include "core/Format.h"

namespace utils {

core::VoidResult validateLowercaseHexToken(const std::string& text, size_t expectedLength, std::string_view name) {
    // The general message names the kind of token, never its value.
    const std::string general = utils::format("Invalid {}!", std::string(name));
    if (text.size() != expectedLength) {
        return core::VoidResult::createError(general, utils::format("size: {} expected: {}", text.size(), expectedLength),
                                             nullptr);
    }
    const bool hex = std::all_of(text.begin(), text.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!hex) {
        return core::VoidResult::createError(general, "expected lowercase hexadecimal characters", nullptr);
    }
    return core::VoidResult::createOk();
}

} // namespace utils

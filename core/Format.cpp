/*
 * Joins strings with a separator, and filters text down to upper-cased printable bytes.
 */
#include "core/Format.h"

#include <cctype>

namespace utils {

std::string joinStringVector(const std::vector<std::string>& parts, const std::string& separator) {
    if (parts.empty()) {
        return {};
    }
    // Starting from the first part puts separators only between parts: {"a","b"} with "," gives
    // "a,b".
    std::string joined = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        joined += separator;
        joined += parts[i];
    }
    return joined;
}

std::string stringToUpperTrimmed(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // The unsigned char cast keeps bytes above 127 valid arguments for isprint and toupper.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isprint(byte) != 0) {
            result.push_back(static_cast<char>(std::toupper(byte)));
        }
    }
    return result;
}

} // namespace utils

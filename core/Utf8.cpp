/*
 * Checks text for strict UTF-8 by decoding one code point at a time with Boost.Locale's UTF
 * traits.
 */
#include "core/Utf8.h"

namespace utils {

std::optional<boost::locale::utf::code_point> nextCodePoint(std::string_view::iterator& it,
                                                            std::string_view::iterator end) {
    const boost::locale::utf::code_point point = boost::locale::utf::utf_traits<char>::decode(it, end);
    if (point == boost::locale::utf::illegal || point == boost::locale::utf::incomplete) {
        return std::nullopt;
    }
    return point;
}

bool isUtf8(std::string_view text) {
    for (auto it = text.begin(); it != text.end();) {
        // Each step starts where the previous decode left off, and the first bad sequence ends the
        // scan with false.
        if (!nextCodePoint(it, text.end())) {
            return false;
        }
    }
    return true;
}

} // namespace utils

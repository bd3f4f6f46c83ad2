#pragma once

#include <optional>
#include <string_view>

#include <boost/locale/utf.hpp>

namespace utils {

// The code point that starts at `it`, or nothing where the bytes are not UTF-8
// (overlong forms, surrogates and cut sequences included); `it` moves past what was read.
std::optional<boost::locale::utf::code_point> nextCodePoint(std::string_view::iterator& it,
                                                            std::string_view::iterator end);

// Strict UTF-8 throughout; the empty text is.
bool isUtf8(std::string_view text);

} // namespace utils

#pragma once

#include <string>
#include <type_traits>

#include "core/Version.h"

namespace boost::posix_time {
class ptime;
}

namespace core::text {

// Built-in text forms of the basic value types; every other type has none.
std::string toText(bool value);        // "True" / "False"
std::string toText(int value);         // decimal, "-" for negatives
std::string toText(unsigned int value);
std::string toText(double value);      // "%.17g"; "nan", "-nan", "inf", "-inf"
std::string toText(const std::string& value);
std::string toText(const boost::posix_time::ptime& value); // ISO 8601 extended
std::string toText(const Version& value);

template <typename T>
inline constexpr bool HAS_BUILT_IN_TEXT =
    std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
    std::is_same_v<T, double> || std::is_same_v<T, std::string> || std::is_same_v<T, boost::posix_time::ptime> ||
    std::is_same_v<T, Version>;

} // namespace core::text

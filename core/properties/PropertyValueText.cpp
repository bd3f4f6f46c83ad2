/*
 * Gives the basic value types their built-in text forms. Booleans become fixed words and integers
 * become decimal. Doubles get round-tripping digits, with names for NaN and infinity. Times use
 * the ISO extended form, and versions use their own text.
 */
#include "core/properties/PropertyValueText.h"

#include <cmath>
#include <cstdio>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace core::text {

std::string toText(bool value) {
    return value ? "True" : "False";
}

std::string toText(int value) {
    return std::to_string(value);
}

std::string toText(unsigned int value) {
    return std::to_string(value);
}

std::string toText(double value) {
    // The sign bit is checked because a NaN compares unequal to everything, so the sign is the
    // only way to tell "-nan" from "nan".
    if (std::isnan(value)) {
        return std::signbit(value) ? "-nan" : "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // 17 significant digits round-trip every double; "%g" drops trailing zeros.
    char buffer[32];
    // The longest output, such as -1.2345678901234567e-308 at 24 characters, fits the 32-byte
    // buffer.
    const int length = std::snprintf(buffer, sizeof(buffer), "%.17g", value);
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string toText(const std::string& value) {
    return value;
}

std::string toText(const boost::posix_time::ptime& value) {
    return boost::posix_time::to_iso_extended_string(value);
}

std::string toText(const Version& value) {
    return value.toString();
}

} // namespace core::text

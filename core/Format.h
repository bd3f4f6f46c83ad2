#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace utils {

namespace detail {

template <typename V>
void writeValue(std::ostringstream& stream, const V& value) {
    using D = std::decay_t<V>;
    if constexpr (std::is_same_v<D, unsigned char> || std::is_same_v<D, signed char>) {
        // Bytes are numbers in messages, never characters.
        stream << static_cast<int>(value);
    } else if constexpr (std::is_same_v<D, float>) {
        stream << static_cast<double>(value);
    } else {
        stream << value;
    }
}

} // namespace detail

// Replaces the next "{}" of the pattern from `position` on with the value, writing
// the text before it. Without a "{}" left the value is dropped.
template <typename V>
void replaceNext(std::ostringstream& stream, const std::string& pattern, std::size_t& position, const V& value) {
    const std::size_t index = pattern.find("{}", position);
    if (index == std::string::npos) {
        return;
    }
    stream.write(pattern.data() + position, static_cast<std::streamsize>(index - position));
    detail::writeValue(stream, value);
    position = index + 2;
}

// Fills each "{}" of the pattern in turn; surplus pairs stay, surplus values are dropped.
template <typename... Args>
std::string format(const std::string& pattern, Args&&... args) {
    std::ostringstream stream;
    std::size_t position = 0;
    (replaceNext(stream, pattern, position, args), ...);
    stream.write(pattern.data() + position, static_cast<std::streamsize>(pattern.size() - position));
    return stream.str();
}

// Upper-case hex digits, two per byte without leading zero bytes; "00" for 0.
template <typename T>
std::string numberToHex(const T& value, bool withPrefix) {
    static_assert(std::is_unsigned_v<T>, "numberToHex takes unsigned values");
    static constexpr char HEX_CHARS[] = "0123456789ABCDEF";
    std::string digits;
    T rest = value;
    do {
        digits.insert(digits.begin(), HEX_CHARS[static_cast<unsigned>(rest & 0xFu)]);
        rest = static_cast<T>(rest >> 4);
    } while (rest != 0);
    if (digits.size() % 2 != 0) {
        digits.insert(digits.begin(), '0');
    }
    return withPrefix ? "0x" + digits : digits;
}

std::string joinStringVector(const std::vector<std::string>& parts, const std::string& separator);

// Drops non-printable bytes and upper-cases the rest (current C locale).
std::string stringToUpperTrimmed(const std::string& text);

} // namespace utils

/*
 * Prints and parses three-part versions. fromString splits the text at every dot, then runs each
 * piece through parsePart, an integer reader that reports whether a piece lacks digits or does not
 * fit in 32 signed bits. The first failing piece decides the error message.
 */
#include "core/Version.h"

#include <array>
#include <cctype>
#include <limits>
#include <vector>

#include "core/Format.h"

namespace core {

namespace {

enum class PartError { NONE, NOT_INTEGER, OUT_OF_RANGE };

// Leading blanks, one optional sign, at least one digit; what follows is ignored.
PartError parsePart(const std::string& part, int32_t& value) {
    std::size_t i = 0;
    while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
        negative = part[i] == '-';
        ++i;
    }
    if (i >= part.size() || std::isdigit(static_cast<unsigned char>(part[i])) == 0) {
        return PartError::NOT_INTEGER;
    }
    // The magnitude may reach 2147483648 so that -2147483648 still parses; anything above that is
    // flagged, and the remaining digits are only skipped.
    constexpr int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    bool overflow = false;
    for (; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])) != 0; ++i) {
        if (!overflow) {
            magnitude = magnitude * 10 + (part[i] - '0');
            // Once overflowed, the magnitude stops growing, so a long run of digits cannot
            // overflow the 64-bit accumulator.
            overflow = magnitude > limit;
        }
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // For example, '2147483648' reaches exactly the limit without overflow but fails the max test,
    // while '-2147483648' passes.
    if (overflow || signedValue > std::numeric_limits<int32_t>::max() ||
        signedValue < std::numeric_limits<int32_t>::min()) {
        return PartError::OUT_OF_RANGE;
    }
    value = static_cast<int32_t>(signedValue);
    return PartError::NONE;
}

} // namespace

std::string Version::toString() const {
    return utils::format("{}.{}.{}", m_major, m_minor, m_patch);
}

ValueResult<Version> Version::fromString(const std::string& text) {
    static const std::string INVALID = "Invalid version format!";
    // Starting with one empty part means the empty text yields one part and '1..2' yields three,
    // with the middle one empty and later rejected as not an integer.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == '.') {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    if (parts.size() != VERSION_SIZE) {
        // The detail always names 3 as the expected count; for example, '1.2' gives 'parts: 2
        // expected: 3'.
        return ValueResult<Version>::createError(INVALID, utils::format("parts: {} expected: 3", parts.size()));
    }
    std::array<int32_t, VERSION_SIZE> values{};
    for (std::size_t i = 0; i < VERSION_SIZE; ++i) {
        switch (parsePart(parts[i], values[i])) {
        case PartError::NOT_INTEGER:
            return ValueResult<Version>::createError(INVALID, "One or more parts are not valid integers.");
        case PartError::OUT_OF_RANGE:
            return ValueResult<Version>::createError(INVALID, "One or more parts are out of range.");
        case PartError::NONE:
            break;
        }
    }
    // A negative part wraps through the cast, so -1 becomes 4294967295.
    return Version(static_cast<uint32_t>(values[0]), static_cast<uint32_t>(values[1]),
                   static_cast<uint32_t>(values[2]));
}

} // namespace core

/*
 * Implements the ZNT register conversions. Both numeric encoders go through roundedSteps, so a
 * value that is not finite or does not fit is refused rather than clamped or wrapped. Each
 * quantise function runs a value through its encoder and then its decoder, which gives exactly
 * what the register would read back.
 */
#include "core/devices/znt/ZntRegisterCodecs.h"

#include <cctype>
#include <cmath>

#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace core::znt {

namespace {

// round(value × scale) as a whole number, when finite and within [low, high];
// the bounds are compared as doubles, so nothing out of range is converted.
std::optional<int64_t> roundedSteps(double value, double scale, int64_t low, int64_t high) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double steps = std::round(value * scale);
    // Written as a negated range test so that any failed comparison rejects the value; the check
    // is made on the double before the cast to int64_t, whose result would be undefined out of
    // range.
    if (!(steps >= static_cast<double>(low) && steps <= static_cast<double>(high))) {
        return std::nullopt;
    }
    return static_cast<int64_t>(steps);
}

constexpr int64_t MCP9804_MAX_STEPS = 0x0FFF;

} // namespace

uint32_t FixedPointField::mask() const {
    // A width of 32 or more gives all ones directly. For example, bitWidth 8 and shift 4 shift
    // 0xFF to 0xFF0; bits shifted past bit 31 are dropped.
    const uint64_t ones = bitWidth >= 32 ? 0xFFFFFFFFull : ((1ull << bitWidth) - 1);
    return static_cast<uint32_t>((ones << shift) & 0xFFFFFFFFull);
}

std::optional<uint32_t> fixedPointCode(double value, const FixedPointField& field) {
    // Example with fractionBits 4, bitWidth 8 and shift 4: largest is 255, and 3.3 × 16 = 52.8
    // rounds to code 53, which decodes as 53 / 16 = 3.3125; 16.0 would need code 256 and is
    // refused.
    const uint32_t largest = field.mask() >> field.shift;
    const auto steps = roundedSteps(value, std::ldexp(1.0, static_cast<int>(field.fractionBits)), 0, largest);
    if (!steps) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*steps);
}

double decodeFixedPoint(uint32_t word, const FixedPointField& field) {
    const uint32_t code = (word & field.mask()) >> field.shift;
    return std::ldexp(static_cast<double>(code), -static_cast<int>(field.fractionBits));
}

double quantiseFixedPoint(double value, const FixedPointField& field) {
    const auto code = fixedPointCode(value, field);
    if (!code) {
        return value;
    }
    return std::ldexp(static_cast<double>(*code), -static_cast<int>(field.fractionBits));
}

uint32_t mergeFixedPoint(uint32_t oldWord, uint32_t code, const FixedPointField& field) {
    const uint32_t mask = field.mask();
    return ((code << field.shift) & mask) | (oldWord & ~mask);
}

double decodeMcp9804(uint16_t word, bool isSigned) {
    const uint32_t magnitude = word & 0x0FFFu;
    const bool sign = (word & 0x1000u) != 0;
    // Checked first because in signed mode word 0x1000 would otherwise sign-extend to -4096 steps,
    // which is -256 degrees.
    if (magnitude == 0 && sign) {
        return -0.0;
    }
    if (isSigned && sign) {
        // Setting the top four bits sign-extends the 13-bit code: 0x1FF0 becomes 0xFFF0, which is
        // -16 steps, or -1.0 degree.
        return static_cast<int16_t>(word | 0xF000u) * MCP9804_STEP;
    }
    // In unsigned mode, a set sign bit with a non-zero magnitude is ignored.
    return magnitude * MCP9804_STEP;
}

std::optional<uint16_t> mcp9804Word(double value, bool isSigned) {
    const auto steps = roundedSteps(value, 16.0, isSigned ? -MCP9804_MAX_STEPS : 0, MCP9804_MAX_STEPS);
    if (!steps) {
        return std::nullopt;
    }
    const bool sign = std::signbit(value);
    // Unsigned, only -0.0 (and what rounds to it) carries the sign.
    uint16_t word = static_cast<uint16_t>(*steps & 0x0FFF);
    // In signed mode, -1.0 gives -16 steps, masked to 0xFF0, plus the sign bit to make 0x1FF0,
    // which decodes back to -1.0.
    if (sign) {
        word = static_cast<uint16_t>(word | 0x1000u);
    }
    return word;
}

double quantiseMcp9804(double value, bool isSigned) {
    const auto word = mcp9804Word(value, isSigned);
    if (!word) {
        return value;
    }
    return decodeMcp9804(*word, isSigned);
}

Version decodeVersion(const std::vector<uint8_t>& bytes) {
    const auto at = [&](size_t index) -> uint32_t { return index < bytes.size() ? bytes[index] : 0u; };
    // Missing bytes read as zero, so a short or empty vector still yields a version. The hex bytes
    // 34 12 05 02 give major 2, minor 5 and patch 0x1234 = 4660.
    return Version(at(3), at(2), at(0) + 256u * at(1));
}

std::vector<uint8_t> stringToData(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string dataToString(const std::vector<uint8_t>& data) {
    std::string text;
    text.reserve(data.size());
    for (const uint8_t byte : data) {
        if (byte < 0x20 || byte == 0x7F) {
            continue;
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

std::vector<uint8_t> stringToField(const std::string& text, size_t size) {
    std::vector<uint8_t> bytes = stringToData(text);
    // resize both pads and cuts: "AB" with size 4 becomes 41 42 00 00.
    bytes.resize(size, 0);
    return bytes;
}

const std::string& serialNumberRegexPattern() {
    static const std::string pattern = "^[0-9]{5}-[0-9]{3}-[0-9]{4}$";
    return pattern;
}

ValueResult<boost::posix_time::ptime> dateFromSerialNumber(const std::string& serialNumber) {
    using Result = ValueResult<boost::posix_time::ptime>;
    // Checked first because substr with a start past the end would throw std::out_of_range. Only
    // the last four characters are read, so the rest of the string need not match the serial
    // pattern.
    if (serialNumber.size() < 4) {
        return Result::createError("Invalid serial number!", "too short");
    }
    const std::string tail = serialNumber.substr(serialNumber.size() - 4);
    const auto digits = [](char a, char b) {
        return std::isdigit(static_cast<unsigned char>(a)) && std::isdigit(static_cast<unsigned char>(b));
    };
    if (!digits(tail[0], tail[1])) {
        return Result::createError("Invalid date!", "year is not a number");
    }
    if (!digits(tail[2], tail[3])) {
        return Result::createError("Invalid date!", "month is not a number");
    }
    // The two digits are used directly, so the year is always within 2000-2099; a month of 00 or
    // 13 fails the range check below.
    const int year = 2000 + (tail[0] - '0') * 10 + (tail[1] - '0');
    const int month = (tail[2] - '0') * 10 + (tail[3] - '0');
    if (month < 1 || month > 12) {
        return Result::createError("Invalid date!", "month is out of range");
    }
    return boost::posix_time::ptime(boost::gregorian::date(year, month, 1));
}

} // namespace core::znt

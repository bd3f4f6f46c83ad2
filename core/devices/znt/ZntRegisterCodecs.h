#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "core/ValueResult.h"
#include "core/Version.h"

// Pure encodings of the ZNT registers: fixed-point fields, the MCP9804
// temperature word, version bytes, text fields and the date inside a serial
// number. No device access here, so the register adapters and the tests share them.
namespace core::znt {

// An unsigned field of bitWidth bits from bit shift on, holding value × 2^fractionBits.
struct FixedPointField {
    uint32_t fractionBits = 0;
    uint32_t bitWidth = 0;
    uint32_t shift = 0;

    uint32_t mask() const;
};

// The field code of a value, when the value is finite and its rounded code
// (halves away from zero) fits the field. Nothing else is ever cut into it.
std::optional<uint32_t> fixedPointCode(double value, const FixedPointField& field);
double decodeFixedPoint(uint32_t word, const FixedPointField& field);
// The nearest value the field holds; a value without a code is left as it is,
// so the slot's range check refuses it as given.
double quantiseFixedPoint(double value, const FixedPointField& field);
// The code put into the field of the old word, the other bits kept.
uint32_t mergeFixedPoint(uint32_t oldWord, uint32_t code, const FixedPointField& field);

// MCP9804 word: bits 0-11 the magnitude in 1/16 degree, bit 12 the sign.
constexpr double MCP9804_STEP = 0.0625;
double decodeMcp9804(uint16_t word, bool isSigned);
// The word of a value, when it is finite and fits: signed -255.9375 to 255.9375
// (the 13-bit code of -256 would read back as -0.0), unsigned 0 to 255.9375 and -0.0.
std::optional<uint16_t> mcp9804Word(double value, bool isSigned);
// The value the word of a value reads back as; a value without a word is left as it is.
double quantiseMcp9804(double value, bool isSigned);

// Patch in bytes 0-1 (little-endian), minor in byte 2, major in byte 3.
Version decodeVersion(const std::vector<uint8_t>& bytes);

// One byte per character, no terminator.
std::vector<uint8_t> stringToData(const std::string& text);
// Every control byte (0x00-0x1F, 0x7F) dropped wherever it stands; bytes after a
// zero byte and bytes 0x80-0xFF are kept.
std::string dataToString(const std::vector<uint8_t>& data);
// Padded with zero bytes or cut to exactly `size` bytes.
std::vector<uint8_t> stringToField(const std::string& text, size_t size);

// "^[0-9]{5}-[0-9]{3}-[0-9]{4}$"
const std::string& serialNumberRegexPattern();
// Day 1 of month MM of year 2000 + YY, from the last four characters YYMM.
ValueResult<boost::posix_time::ptime> dateFromSerialNumber(const std::string& serialNumber);

} // namespace core::znt

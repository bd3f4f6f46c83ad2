#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/ValueResult.h"
#include "core/Version.h"

// Pure encodings of the PLV1280 register words; no device access, so the adapters
// and the tests share them.
namespace core::plv {

// Hundredths of a kelvin, the word read as unsigned, to degrees Celsius.
ValueResult<double> centiKelvinToCelsius(unsigned int word);
// Rounded to the nearest hundredth of a kelvin; the low 32 bits of the count.
ValueResult<unsigned int> celsiusToCentiKelvin(double celsius);

// The word as the bit pattern of a single-precision float, and back.
ValueResult<double> floatBitsToDouble(unsigned int word);
ValueResult<unsigned int> doubleToFloatBits(double value);

// Major in bits 31-24, minor in bits 23-16, patch in bits 15-0.
Version versionFromWord(uint32_t word);

// "14-05-007": the first word, the second to at least two digits, the third to at least three.
std::string bolometerSerialText(const std::array<unsigned int, 3>& words);

} // namespace core::plv

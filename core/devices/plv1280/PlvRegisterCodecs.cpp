/*
 * Converts PLV1280 register words to and from plain values: temperatures in hundredths of a
 * kelvin, raw single-precision float bits, a packed version word and the three-word bolometer
 * serial. The functions share no state and touch no device.
 */
#include "core/devices/plv1280/PlvRegisterCodecs.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "core/Format.h"

namespace core::plv {

namespace {

constexpr double KELVIN_AT_ZERO_CELSIUS = 273.15;

} // namespace

ValueResult<double> centiKelvinToCelsius(unsigned int word) {
    // 29815 gives 298.15 − 273.15 = 25.0 °C; no word is refused.
    return static_cast<double>(word) / 100.0 - KELVIN_AT_ZERO_CELSIUS;
}

ValueResult<unsigned int> celsiusToCentiKelvin(double celsius) {
    // The slots' limits keep writes far inside this; the guard keeps the cast defined.
    const double scaled = (celsius + KELVIN_AT_ZERO_CELSIUS) * 100.0 + 0.5;
    // Rejects NaN, infinities and anything whose magnitude could overflow the int64 cast. For 25.0
    // °C the scaled value is 29815.5, which the cast truncates to 29815.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e18) {
        return ValueResult<unsigned int>::createError("Value out of range!", utils::format("value: {}", celsius));
    }
    const auto count = static_cast<int64_t>(scaled);
    return static_cast<unsigned int>(static_cast<uint64_t>(count));
}

ValueResult<double> floatBitsToDouble(unsigned int word) {
    return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(word)));
}

ValueResult<unsigned int> doubleToFloatBits(double value) {
    return static_cast<unsigned int>(std::bit_cast<uint32_t>(static_cast<float>(value)));
}

Version versionFromWord(uint32_t word) {
    // 0x01020003 gives major 1, minor 2, patch 3.
    return Version(word >> 24, (word >> 16) & 0xFF, word & 0xFFFF);
}

std::string bolometerSerialText(const std::array<unsigned int, 3>& words) {
    char middle[16];
    char last[16];
    // Wider values print in full; a 16-byte buffer holds any unsigned value plus the terminator.
    std::snprintf(middle, sizeof(middle), "%02u", words[1]);
    std::snprintf(last, sizeof(last), "%03u", words[2]);
    return utils::format("{}-{}-{}", words[0], middle, last);
}

} // namespace core::plv

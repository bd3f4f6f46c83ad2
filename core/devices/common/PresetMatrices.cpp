/*
 * Converts single preset calibration values between floats and the device's fixed-point words, and
 * checks whole matrices and tables before they are written. Gain and SNUC elements are fixed point
 * with 14 fraction bits, offsets are plain signed counts, and a SNUC table entry packs two
 * quarter-unit halves into one word. Each to-element conversion refuses a value that does not fit
 * rather than wrapping it. validateSnucTable runs the table encoder itself, so a table that
 * validates also encodes.
 */
#include "core/devices/common/PresetMatrices.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/Format.h"

namespace core::presets {

namespace {

constexpr double ELEMENT_SCALE = 16384.0; // 2^14
// Bounds of a signed 16-bit half; in quarter units they allow values from -8192 to 8191.75.
constexpr int32_t QUARTER_MIN = -32768;
constexpr int32_t QUARTER_MAX = 32767;

VoidResult invalidValue(float value, float minValue, float maxValue) {
    return VoidResult::createError("Invalid value!", utils::format("value: {} min: {} max: {}", value, minValue, maxValue));
}

// Carries a VoidResult's error into a ValueResult of the conversion's type.
template <typename T>
ValueResult<T> refused(const VoidResult& error) {
    return ValueResult<T>::createFromError(error);
}

// round(value * 4) in quarter units, when it fits a signed 16-bit half.
std::optional<int32_t> quarterUnits(double value) {
    // Example: 2.3 becomes round(9.2) = 9, which decodes back as 2.25.
    const double rounded = std::round(value * 4.0);
    if (rounded < QUARTER_MIN || rounded > QUARTER_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(rounded);
}

} // namespace

// The element is unsigned, so every word reads: 24576 gives 1.5 and 65535 gives about 3.99994.
ValueResult<float> gainFromElement(uint16_t element) { return static_cast<float>(element / ELEMENT_SCALE); }

ValueResult<uint16_t> gainToElement(float value) {
    if (!std::isfinite(value) || value < NUC_MIN_VALUE || value > NUC_MAX_VALUE) {
        return refused<uint16_t>(invalidValue(value, NUC_MIN_VALUE, NUC_MAX_VALUE));
    }
    // 4.0 would be 65536: the top factor is stored as the largest word.
    const double word = std::round(static_cast<double>(value) * ELEMENT_SCALE);
    // Example: 1.5 gives 24576; only values above 65535.5 / 16384 reach the clamp.
    return static_cast<uint16_t>(std::min(word, 65535.0));
}

ValueResult<float> offsetFromElement(int16_t element) { return static_cast<float>(element); }

ValueResult<int16_t> offsetToElement(float value) {
    // Rounding happens before the range check, half away from zero, so 12.5 is stored as 13 and
    // -32768.4 is accepted as -32768.
    const double rounded = std::round(static_cast<double>(value));
    if (!std::isfinite(value) || rounded < -32768.0 || rounded > 32767.0) {
        return refused<int16_t>(invalidValue(value, -32768.0f, 32767.0f));
    }
    return static_cast<int16_t>(rounded);
}

ValueResult<float> snucFromElement(uint16_t element) {
    // 16384 is 1.0, so a word of 16385 or more is refused rather than read as a weight above one.
    if (element > SNUC_MAX_ELEMENT) {
        return ValueResult<float>::createError("Invalid value!",
                                               utils::format("value: {} max: {}", element, SNUC_MAX_ELEMENT));
    }
    return static_cast<float>(element / ELEMENT_SCALE);
}

ValueResult<uint16_t> snucToElement(float value) {
    if (!std::isfinite(value) || value < SNUC_MIN_FLOAT_VALUE || value > SNUC_MAX_FLOAT_VALUE) {
        return refused<uint16_t>(invalidValue(value, SNUC_MIN_FLOAT_VALUE, SNUC_MAX_FLOAT_VALUE));
    }
    const double word = std::round(static_cast<double>(value) * ELEMENT_SCALE);
    return static_cast<uint16_t>(std::min(word, static_cast<double>(SNUC_MAX_ELEMENT)));
}

ValueResult<float> signedSnucFromElement(int16_t element) { return static_cast<float>(element / ELEMENT_SCALE); }

ValueResult<int16_t> signedSnucToElement(float value) {
    if (!std::isfinite(value) || value < SIGNED_SNUC_MIN_FLOAT_VALUE || value > SIGNED_SNUC_MAX_FLOAT_VALUE) {
        return refused<int16_t>(invalidValue(value, SIGNED_SNUC_MIN_FLOAT_VALUE, SIGNED_SNUC_MAX_FLOAT_VALUE));
    }
    // The bounds map exactly to the ends of the element range: -0.5 x 16384 = -8192 and
    // 0.49993896484375 x 16384 = 8191.
    return static_cast<int16_t>(std::round(static_cast<double>(value) * ELEMENT_SCALE));
}

ValueResult<uint32_t> encodeSnucScaleTableEntry(const std::pair<float, float>& entry) {
    const auto [lower, upper] = entry;
    if (!std::isfinite(lower) || !std::isfinite(upper)) {
        return ValueResult<uint32_t>::createError("Invalid SNUC scale table value!", "");
    }
    // Copied by name: clang 14 cannot capture a structured binding.
    const auto outOfRange = [lower = lower, upper = upper] {
        return ValueResult<uint32_t>::createError("SNUC scale table value out of range!",
                                                  utils::format("lower: {} upper: {}", lower, upper));
    };
    // The width comes from the difference taken in double; the width and the lower bound must each
    // fit a signed 16-bit half, or the entry is refused.
    const std::optional<int32_t> width = quarterUnits(static_cast<double>(upper) - static_cast<double>(lower));
    if (!width) {
        return outOfRange();
    }
    const std::optional<int32_t> bound = quarterUnits(lower);
    if (!bound) {
        return outOfRange();
    }
    // Example: (-1.0, 2.5) gives width 14 and bound -4, so the word is 14 << 16 | 0xFFFC =
    // 0x000EFFFC; masking the bound keeps its sign bits out of the high half.
    return (static_cast<uint32_t>(*width) << 16) | (static_cast<uint32_t>(*bound) & 0xFFFFu);
}

std::pair<float, float> decodeSnucScaleTableEntry(uint32_t word) {
    // Casting each half to int16_t restores its sign: 0xFFFC reads as -4, so 0x000EFFFC decodes to
    // lower -1.0 and upper -1.0 + 3.5 = 2.5.
    const float lower = static_cast<int16_t>(word & 0xFFFFu) / 4.0f;
    const float width = static_cast<int16_t>(word >> 16) / 4.0f;
    return {lower, lower + width};
}

namespace {

VoidResult checkCount(size_t count, size_t expected, const char* general) {
    if (count != expected) {
        return VoidResult::createError(general, utils::format("size: {} expected: {}", count, expected));
    }
    return VoidResult::createOk();
}

} // namespace

VoidResult validateNucMatrix(const NucMatrix& matrix) {
    return checkCount(matrix.data.size(), MATRIX_SIZE, "Invalid matrix!");
}

VoidResult validateSnucMatrix(const SnucMatrix& matrix) {
    // The count is checked before the values, so a short matrix reports its size, not a value.
    if (VoidResult count = checkCount(matrix.data.size(), MATRIX_SIZE, "Invalid matrix!"); !count.isOk()) {
        return count;
    }
    for (float value : matrix.data) {
        if (!std::isfinite(value) || value < SNUC_MIN_FLOAT_VALUE || value > SNUC_MAX_FLOAT_VALUE) {
            return VoidResult::createError("Invalid SNUC matrix value!", utils::format("value: {} min: 0 max: 1", value));
        }
    }
    return VoidResult::createOk();
}

VoidResult validateSignedSnucMatrix(const SnucMatrix& matrix) {
    return checkCount(matrix.data.size(), MATRIX_SIZE, "Invalid matrix!");
}

VoidResult validateSnucTable(const SnucTable& table) {
    if (VoidResult count = checkCount(table.data.size(), SNUC_TABLE_SIZE, "Invalid matrix!"); !count.isOk()) {
        return count;
    }
    // Each entry goes through the encoder, so a table passes exactly when every entry will encode;
    // the first failing entry's error is returned.
    for (const auto& entry : table.data) {
        if (const auto word = encodeSnucScaleTableEntry(entry); !word.isOk()) {
            return word.toVoidResult();
        }
    }
    return VoidResult::createOk();
}

VoidResult validateGskTable(const GskTable& table) {
    if (VoidResult count = checkCount(table.data.size(), GSK_TABLE_SIZE, "Invalid GSK table!"); !count.isOk()) {
        return count;
    }
    for (unsigned short value : table.data) {
        // Both bounds are inclusive: 7647 and 16193 pass, 7646 is refused.
        if (value < GSK_MIN_VALUE || value > GSK_MAX_VALUE) {
            return VoidResult::createError("GSK value out of range!", utils::format("value: {} min: {} max: {}", value,
                                                                                    GSK_MIN_VALUE, GSK_MAX_VALUE));
        }
    }
    return VoidResult::createOk();
}

} // namespace core::presets

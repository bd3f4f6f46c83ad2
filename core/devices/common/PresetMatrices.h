#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/Result.h"
#include "core/ValueResult.h"

// Bulk calibration data of a lens-range preset and the conversions between its
// engineering values and the 16- and 32-bit words a ZNT core keeps in flash.
// The types are model-neutral; the PLV1280 keeps the same values in files.
namespace core {

// One value per pixel of the 640 x 480 frame, in flash order. Gain matrices hold
// factors 0..4, offset matrices raw signed counts.
struct NucMatrix {
    std::vector<float> data;
    bool operator==(const NucMatrix&) const = default;
};

// One weight per pixel: 0..1 on the ZNT640, -0.5..8191/16384 on the ZNT640V2.
struct SnucMatrix {
    std::vector<float> data;
    bool operator==(const SnucMatrix&) const = default;
};

// 256 (lower, upper) scale bounds.
struct SnucTable {
    std::vector<std::pair<float, float>> data;
    bool operator==(const SnucTable&) const = default;
};

// 256 GSK DAC codes.
struct GskTable {
    std::vector<unsigned short> data;
    bool operator==(const GskTable&) const = default;
};

namespace presets {

constexpr size_t MATRIX_SIZE = 307200;
constexpr size_t SNUC_TABLE_SIZE = 256;
constexpr size_t GSK_TABLE_SIZE = 256;
constexpr uint32_t MATRIX_BYTES = 614400;
constexpr uint32_t SNUC_TABLE_BYTES = 1024;
constexpr uint32_t GSK_TABLE_BYTES = 512;

constexpr float NUC_MIN_VALUE = 0.0f;
constexpr float NUC_MAX_VALUE = 4.0f;
constexpr float SNUC_MIN_FLOAT_VALUE = 0.0f;
constexpr float SNUC_MAX_FLOAT_VALUE = 1.0f;
constexpr uint16_t SNUC_MAX_ELEMENT = 16384;
// Signed elements (ZNT640V2): round(16384 x value) always fits -8192..8191.
constexpr float SIGNED_SNUC_MIN_FLOAT_VALUE = -0.5f;
constexpr float SIGNED_SNUC_MAX_FLOAT_VALUE = 0.49993896484375f;
constexpr unsigned short GSK_MIN_VALUE = 7647;
constexpr unsigned short GSK_MAX_VALUE = 16193;

// Element conversions, device word <-> value. Refusals are "Invalid value!" with
// the value and its bounds; non-finite values are refused everywhere, since
// their conversion to an integer word is undefined.
ValueResult<float> gainFromElement(uint16_t element);
ValueResult<uint16_t> gainToElement(float value);
ValueResult<float> offsetFromElement(int16_t element);
ValueResult<int16_t> offsetToElement(float value);
// Elements above 16384 (1.0) are refused.
ValueResult<float> snucFromElement(uint16_t element);
ValueResult<uint16_t> snucToElement(float value);
// Every signed element reads (raw / 16384); only the write checks the bounds.
ValueResult<float> signedSnucFromElement(int16_t element);
ValueResult<int16_t> signedSnucToElement(float value);

// A table entry as one word: width in quarter units in the high half, lower
// bound in quarter units in the low half, both signed.
ValueResult<uint32_t> encodeSnucScaleTableEntry(const std::pair<float, float>& entry);
std::pair<float, float> decodeSnucScaleTableEntry(uint32_t word);

// The value slots' checks: "Invalid matrix!" for a wrong count; the SNUC matrix
// also "Invalid SNUC matrix value!", the table the first entry that does not
// encode, the GSK table "Invalid GSK table!" / "GSK value out of range!".
VoidResult validateNucMatrix(const NucMatrix& matrix);
VoidResult validateSnucMatrix(const SnucMatrix& matrix);
// The count only: signed elements are bounded by their conversion.
VoidResult validateSignedSnucMatrix(const SnucMatrix& matrix);
VoidResult validateSnucTable(const SnucTable& table);
VoidResult validateGskTable(const GskTable& table);

} // namespace presets
} // namespace core

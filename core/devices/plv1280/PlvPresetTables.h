#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/IDeviceInterface.h"
#include "core/devices/common/PresetMatrices.h"
#include "core/progress/ProgressController.h"

// The four tables of a PLV1280 preset, next to its metadata: little-endian 16-bit
// words without header. The matrices keep 14 fractional bits; the SNUC scale table
// keeps each entry as its lower bound and width in quarter units, both signed.
namespace core {

inline constexpr float PLV_PRESET_GAIN_SCALE = 16384.0f;
inline constexpr size_t PLV_PRESET_TABLE_ELEMENT_COUNT = 256;
inline constexpr size_t PLV_PRESET_MATRIX_ELEMENT_COUNT = 1310720;
inline constexpr const char* PLV_PRESET_GAIN_MATRIX_FILENAME = "gain.bin";
inline constexpr const char* PLV_PRESET_SNUC_MATRIX_FILENAME = "snuc_matrix.bin";
inline constexpr const char* PLV_PRESET_GSK_TABLE_FILENAME = "gsk_table.bin";
inline constexpr const char* PLV_PRESET_SNUC_TABLE_FILENAME = "snuc_table.bin";
inline constexpr uint16_t PLV_PRESET_GSK_MAX = 1023;
inline constexpr uint16_t PLV_PRESET_SNUC_MAX_WORD = 16384;

// The whole file, which must hold exactly `count` words.
ValueResult<std::vector<uint16_t>> readPlvPresetU16File(connection::IDeviceInterface* device, const std::string& path,
                                                        size_t count, ProgressController controller);
// A failed write creates the directory and tries once more, unless it was cancelled.
VoidResult writePlvPresetU16File(connection::IDeviceInterface* device, const std::string& path,
                                 std::span<const uint16_t> words, ProgressController controller);

VoidResult validatePlvPresetElementCount(size_t actual, size_t expected, std::string_view what);
// round(value * scale) as a word 0..65535.
ValueResult<uint16_t> floatToPlvPresetRawU16(float value, float scale);

// The bytes of a table as the file holds them, and back; a whole table is
// converted in one allocation and one pass. No device access.
ValueResult<std::vector<uint16_t>> encodePlvGainMatrix(const NucMatrix& matrix);
NucMatrix decodePlvGainMatrix(std::span<const uint16_t> words);
ValueResult<std::vector<uint16_t>> encodePlvSnucMatrix(const SnucMatrix& matrix);
ValueResult<SnucMatrix> decodePlvSnucMatrix(std::span<const uint16_t> words);
ValueResult<std::vector<uint16_t>> encodePlvGskTable(const GskTable& table);
ValueResult<std::vector<uint16_t>> encodePlvSnucTable(const SnucTable& table);
SnucTable decodePlvSnucTable(std::span<const uint16_t> words);

// The tables of preset `index` on the device.
ValueResult<NucMatrix> readPlvPresetGainMatrix(connection::IDeviceInterface* device, unsigned index,
                                               ProgressController controller);
VoidResult writePlvPresetGainMatrix(connection::IDeviceInterface* device, unsigned index, const NucMatrix& matrix,
                                    ProgressController controller);
ValueResult<SnucMatrix> readPlvPresetSnucMatrix(connection::IDeviceInterface* device, unsigned index,
                                                ProgressController controller);
VoidResult writePlvPresetSnucMatrix(connection::IDeviceInterface* device, unsigned index, const SnucMatrix& matrix,
                                    ProgressController controller);
ValueResult<GskTable> readPlvPresetGskTable(connection::IDeviceInterface* device, unsigned index,
                                            ProgressController controller);
VoidResult writePlvPresetGskTable(connection::IDeviceInterface* device, unsigned index, const GskTable& table,
                                  ProgressController controller);
ValueResult<SnucTable> readPlvPresetSnucTable(connection::IDeviceInterface* device, unsigned index,
                                              ProgressController controller);
VoidResult writePlvPresetSnucTable(connection::IDeviceInterface* device, unsigned index, const SnucTable& table,
                                   ProgressController controller);

// The value slots' checks: "Invalid matrix!" / "Invalid table!" for a wrong count,
// "GSK value out of range!" for the first GSK entry above 1023.
VoidResult validatePlvPresetMatrixSize(size_t count);
VoidResult validatePlvPresetTableSize(size_t count);
VoidResult validatePlvPresetGskTable(const GskTable& table);

} // namespace core

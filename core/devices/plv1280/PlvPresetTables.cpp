/*
 * Reads and writes four tables of a PLV1280 preset (gain matrix, SNUC matrix, GSK table, SNUC
 * scale table), each kept as a file of 16-bit words stored low byte first. A read goes through
 * readPlvPresetU16File, which requires the exact byte count before turning bytes into words; a
 * decoder then turns the words into the table type. A write first encodes the value, where element
 * counts and ranges are checked, so a bad value never reaches the device. writePlvPresetU16File
 * then sends the bytes and, after a failure that is not a user cancel, creates the parent
 * directory and tries once more. The validators at the end check sizes and GSK range without
 * device access.
 */
#include "core/devices/plv1280/PlvPresetTables.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/Format.h"
#include "core/devices/plv1280/PlvFileSystem.h"
#include "core/devices/plv1280/PlvPresetMetadata.h"

namespace core {

using connection::IDeviceInterface;

namespace {

// The SNUC scale table stores numbers in quarter units: lower 10.3 becomes roundf(41.2) = 41,
// which reads back as 41 * 0.25 = 10.25.
constexpr float QUARTERS = 4.0f;
constexpr float QUARTER = 0.25f;
// The int16 range that every encoded bound and width must fit into.
constexpr float WORD_MIN = -32768.0f;
constexpr float WORD_MAX = 32767.0f;

// Passes the error of any result on as a failed ValueResult<T>, so callers return early without
// building a value.
template <typename T>
ValueResult<T> failed(const Result& error) {
    return ValueResult<T>::createFromError(error);
}

// The words low byte first, as the file keeps them; on a little-endian host the
// buffer is already laid out so.
std::vector<uint8_t> littleEndianBytes(std::span<const uint16_t> words) {
    std::vector<uint8_t> bytes(words.size() * 2);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes.data(), words.data(), bytes.size());
    } else {
        // Writes low byte then high byte, so 0x1234 becomes 0x34, 0x12, the same layout the memcpy
        // gives on a little-endian host.
        for (size_t k = 0; k < words.size(); ++k) {
            bytes[2 * k] = static_cast<uint8_t>(words[k]);
            bytes[2 * k + 1] = static_cast<uint8_t>(words[k] >> 8);
        }
    }
    return bytes;
}

// Inverse of littleEndianBytes; an odd trailing byte is dropped by the division, but
// readPlvPresetU16File checks for an exact size before calling this.
std::vector<uint16_t> wordsOf(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> words(bytes.size() / 2);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words.data(), bytes.data(), words.size() * 2);
    } else {
        for (size_t k = 0; k < words.size(); ++k) {
            words[k] = static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
        }
    }
    return words;
}

// Builds an error whose detail reads, for example, "size: 10 expected: 12".
VoidResult sizeError(const char* general, size_t count, size_t expected) {
    return VoidResult::createError(general, utils::format("size: {} expected: {}", count, expected));
}

// Divides each word by PLV_PRESET_GAIN_SCALE; both matrix decoders share it, and it undoes the
// scaling in floatToPlvPresetRawU16 up to rounding.
std::vector<float> scaledDown(std::span<const uint16_t> words) {
    std::vector<float> values(words.size());
    for (size_t k = 0; k < words.size(); ++k) {
        values[k] = static_cast<float>(words[k]) / PLV_PRESET_GAIN_SCALE;
    }
    return values;
}

} // namespace

// The progress task counts 2 * count bytes, the size the file must have.
ValueResult<std::vector<uint16_t>> readPlvPresetU16File(IDeviceInterface* device, const std::string& path,
                                                        size_t count, ProgressController controller) {
    ProgressTask task =
        controller.createTaskBound(utils::format("reading {}", path), static_cast<int32_t>(2 * count), true);
    const ValueResult<connection::IFileSystemDeviceInterface*> fileSystem = getPlvFileSystemDeviceInterface(device);
    if (!fileSystem.isOk()) {
        return failed<std::vector<uint16_t>>(fileSystem);
    }
    const ValueResult<std::vector<uint8_t>> bytes = fileSystem.getValue()->readFile(path, task);
    if (!bytes.isOk()) {
        return failed<std::vector<uint16_t>>(bytes);
    }
    // A file that is too short or too long is refused, not padded or cut, so decoders always get
    // exactly count words.
    if (bytes.getValue().size() != 2 * count) {
        return ValueResult<std::vector<uint16_t>>::createError(
            "Invalid preset file size!",
            utils::format("path: {} size: {} expected: {}", path, bytes.getValue().size(), 2 * count));
    }
    return wordsOf(bytes.getValue());
}

VoidResult writePlvPresetU16File(IDeviceInterface* device, const std::string& path, std::span<const uint16_t> words,
                                 ProgressController controller) {
    // The bytes are built first so the progress task's total is the real byte count.
    const std::vector<uint8_t> bytes = littleEndianBytes(words);
    ProgressTask task =
        controller.createTaskBound(utils::format("writing {}", path), static_cast<int32_t>(bytes.size()), false);
    const ValueResult<connection::IFileSystemDeviceInterface*> fileSystem = getPlvFileSystemDeviceInterface(device);
    if (!fileSystem.isOk()) {
        return fileSystem.toVoidResult();
    }
    const VoidResult written = fileSystem.getValue()->writeFile(path, bytes, task);
    // Success and a user cancel return at once; a cancel never leads to a directory being created
    // or to a second write.
    if (written.isOk() || connection::hasDeviceErrorKind(written, connection::KIND_USER_CANCELLED)) {
        return written;
    }
    // For a path inside "/presets/3/" this is "/presets/3", the preset's directory.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (VoidResult directory = ensurePlvDirectoryExists(fileSystem.getValue(), parent); !directory.isOk()) {
        return directory;
    }
    // The second attempt reuses the same task, and its result is returned as is.
    return fileSystem.getValue()->writeFile(path, bytes, task);
}

// Shared count check behind all four encoders; "what" names the table in the error detail.
VoidResult validatePlvPresetElementCount(size_t actual, size_t expected, std::string_view what) {
    if (actual == expected) {
        return VoidResult::createOk();
    }
    return VoidResult::createError("Invalid preset value size!",
                                   utils::format("{} size: {} expected: {}", what, actual, expected));
}

ValueResult<uint16_t> floatToPlvPresetRawU16(float value, float scale) {
    const float scaled = value * scale;
    if (std::isnan(scaled) || std::fabs(scaled) > std::numeric_limits<float>::max()) {
        return ValueResult<uint16_t>::createError("Invalid preset value!", utils::format("value: {}", value));
    }
    const float rounded = std::roundf(scaled);
    if (rounded < 0.0f || rounded > 65535.0f) {
        return ValueResult<uint16_t>::createError(
            "Preset value out of range!", utils::format("value: {} min: 0 max: {}", value, 65535.0f / scale));
    }
    return static_cast<uint16_t>(rounded);
}

// The count is checked first; the first element that fails to encode ends the call with its error
// and no partial vector is returned.
ValueResult<std::vector<uint16_t>> encodePlvGainMatrix(const NucMatrix& matrix) {
    if (VoidResult count = validatePlvPresetElementCount(matrix.data.size(), PLV_PRESET_MATRIX_ELEMENT_COUNT,
                                                         "gain matrix");
        !count.isOk()) {
        return failed<std::vector<uint16_t>>(count);
    }
    std::vector<uint16_t> words(matrix.data.size());
    for (size_t k = 0; k < words.size(); ++k) {
        const ValueResult<uint16_t> word = floatToPlvPresetRawU16(matrix.data[k], PLV_PRESET_GAIN_SCALE);
        if (!word.isOk()) {
            return failed<std::vector<uint16_t>>(word);
        }
        words[k] = word.getValue();
    }
    return words;
}

// Cannot fail: every word is a valid gain.
NucMatrix decodePlvGainMatrix(std::span<const uint16_t> words) { return NucMatrix{scaledDown(words)}; }

// Values above 1 are refused here before scaling, and negative values are refused by
// floatToPlvPresetRawU16.
ValueResult<std::vector<uint16_t>> encodePlvSnucMatrix(const SnucMatrix& matrix) {
    if (VoidResult count = validatePlvPresetElementCount(matrix.data.size(), PLV_PRESET_MATRIX_ELEMENT_COUNT,
                                                         "SNUC matrix");
        !count.isOk()) {
        return failed<std::vector<uint16_t>>(count);
    }
    std::vector<uint16_t> words(matrix.data.size());
    for (size_t k = 0; k < words.size(); ++k) {
        const float value = matrix.data[k];
        if (value > 1.0f) {
            return ValueResult<std::vector<uint16_t>>::createError("Invalid SNUC matrix value!",
                                                                   utils::format("value: {} min: 0 max: 1", value));
        }
        const ValueResult<uint16_t> word = floatToPlvPresetRawU16(value, PLV_PRESET_GAIN_SCALE);
        if (!word.isOk()) {
            return failed<std::vector<uint16_t>>(word);
        }
        words[k] = word.getValue();
    }
    return words;
}

// Any word above PLV_PRESET_SNUC_MAX_WORD fails the whole decode, so a read of a bad file returns
// an error, not a clamped matrix.
ValueResult<SnucMatrix> decodePlvSnucMatrix(std::span<const uint16_t> words) {
    for (uint16_t word : words) {
        if (word > PLV_PRESET_SNUC_MAX_WORD) {
            return ValueResult<SnucMatrix>::createError(
                "Invalid SNUC matrix value!",
                utils::format("value: {} max: {}", word, static_cast<float>(PLV_PRESET_SNUC_MAX_WORD)));
        }
    }
    return SnucMatrix{scaledDown(words)};
}

// Only the count is checked; entries are copied unchanged, and their limit PLV_PRESET_GSK_MAX is
// checked by validatePlvPresetGskTable, not here.
ValueResult<std::vector<uint16_t>> encodePlvGskTable(const GskTable& table) {
    if (VoidResult count = validatePlvPresetElementCount(table.data.size(), PLV_PRESET_TABLE_ELEMENT_COUNT,
                                                         "GSK table");
        !count.isOk()) {
        return failed<std::vector<uint16_t>>(count);
    }
    return std::vector<uint16_t>(table.data.begin(), table.data.end());
}

// Each (lower, upper) pair becomes two words: lower in quarters and the width upper - lower in
// quarters, both as int16. For example (10, 12.5) gives 40 and 10.
ValueResult<std::vector<uint16_t>> encodePlvSnucTable(const SnucTable& table) {
    if (VoidResult count = validatePlvPresetElementCount(table.data.size(), PLV_PRESET_TABLE_ELEMENT_COUNT,
                                                         "SNUC table");
        !count.isOk()) {
        return failed<std::vector<uint16_t>>(count);
    }
    std::vector<uint16_t> words(2 * table.data.size());
    for (size_t k = 0; k < table.data.size(); ++k) {
        const auto [lower, upper] = table.data[k];
        if (!std::isfinite(lower) || !std::isfinite(upper)) {
            return ValueResult<std::vector<uint16_t>>::createError("Invalid SNUC scale table value!", "");
        }
        // Bound and width are rounded on their own, so the upper value read back is the rounded
        // lower plus the rounded width, not upper rounded directly.
        const float bound = std::roundf(QUARTERS * lower);
        const float width = std::roundf(QUARTERS * (upper - lower));
        if (bound < WORD_MIN || bound > WORD_MAX || width < WORD_MIN || width > WORD_MAX) {
            return ValueResult<std::vector<uint16_t>>::createError(
                "SNUC scale table value out of range!", utils::format("lower: {} upper: {}", lower, upper));
        }
        // Going through int16 stores negatives as two's complement: a lower of -1 gives -4, stored
        // as 0xFFFC.
        words[2 * k] = static_cast<uint16_t>(static_cast<int16_t>(bound));
        words[2 * k + 1] = static_cast<uint16_t>(static_cast<int16_t>(width));
    }
    return words;
}

// Reads each word pair as int16 quarters and rebuilds upper as lower plus width: 0xFFFC, 4 gives
// (-1, 0). An odd trailing word is ignored.
SnucTable decodePlvSnucTable(std::span<const uint16_t> words) {
    SnucTable table;
    table.data.resize(words.size() / 2);
    for (size_t k = 0; k < table.data.size(); ++k) {
        const float lower = static_cast<float>(static_cast<int16_t>(words[2 * k])) * QUARTER;
        const float upper = static_cast<float>(static_cast<int16_t>(words[2 * k + 1])) * QUARTER + lower;
        table.data[k] = {lower, upper};
    }
    return table;
}

namespace {

// Builds the path from the preset index and file name, reads exactly count words and hands them to
// decode, which returns a ValueResult<T>, so a decoder may refuse the words.
template <typename T, typename Decode>
ValueResult<T> readTable(IDeviceInterface* device, unsigned index, const char* file, size_t count,
                         ProgressController controller, Decode decode) {
    const ValueResult<std::vector<uint16_t>> words =
        readPlvPresetU16File(device, getPlvPresetFilePath(index, file), count, std::move(controller));
    if (!words.isOk()) {
        return failed<T>(words);
    }
    return decode(std::span<const uint16_t>(words.getValue()));
}

// Takes the encoder's result, so an encoding error is returned before any device access and the
// stored file stays untouched.
VoidResult writeTable(IDeviceInterface* device, unsigned index, const char* file,
                      const ValueResult<std::vector<uint16_t>>& words, ProgressController controller) {
    if (!words.isOk()) {
        return words.toVoidResult();
    }
    return writePlvPresetU16File(device, getPlvPresetFilePath(index, file), words.getValue(), std::move(controller));
}

} // namespace

ValueResult<NucMatrix> readPlvPresetGainMatrix(IDeviceInterface* device, unsigned index,
                                               ProgressController controller) {
    // The decoder cannot fail; the lambda only wraps its matrix in a ValueResult.
    return readTable<NucMatrix>(device, index, PLV_PRESET_GAIN_MATRIX_FILENAME, PLV_PRESET_MATRIX_ELEMENT_COUNT,
                                std::move(controller),
                                [](std::span<const uint16_t> words) { return ValueResult<NucMatrix>(decodePlvGainMatrix(words)); });
}

VoidResult writePlvPresetGainMatrix(IDeviceInterface* device, unsigned index, const NucMatrix& matrix,
                                    ProgressController controller) {
    return writeTable(device, index, PLV_PRESET_GAIN_MATRIX_FILENAME, encodePlvGainMatrix(matrix),
                      std::move(controller));
}

ValueResult<SnucMatrix> readPlvPresetSnucMatrix(IDeviceInterface* device, unsigned index,
                                                ProgressController controller) {
    // decodePlvSnucMatrix is passed directly, so a stored word above the SNUC limit makes this
    // read fail.
    return readTable<SnucMatrix>(device, index, PLV_PRESET_SNUC_MATRIX_FILENAME, PLV_PRESET_MATRIX_ELEMENT_COUNT,
                                 std::move(controller), decodePlvSnucMatrix);
}

VoidResult writePlvPresetSnucMatrix(IDeviceInterface* device, unsigned index, const SnucMatrix& matrix,
                                    ProgressController controller) {
    return writeTable(device, index, PLV_PRESET_SNUC_MATRIX_FILENAME, encodePlvSnucMatrix(matrix),
                      std::move(controller));
}

ValueResult<GskTable> readPlvPresetGskTable(IDeviceInterface* device, unsigned index, ProgressController controller) {
    return readTable<GskTable>(device, index, PLV_PRESET_GSK_TABLE_FILENAME, PLV_PRESET_TABLE_ELEMENT_COUNT,
                               std::move(controller), [](std::span<const uint16_t> words) {
                                   return ValueResult<GskTable>(GskTable{{words.begin(), words.end()}});
                               });
}

VoidResult writePlvPresetGskTable(IDeviceInterface* device, unsigned index, const GskTable& table,
                                  ProgressController controller) {
    return writeTable(device, index, PLV_PRESET_GSK_TABLE_FILENAME, encodePlvGskTable(table), std::move(controller));
}

ValueResult<SnucTable> readPlvPresetSnucTable(IDeviceInterface* device, unsigned index,
                                              ProgressController controller) {
    // Each scale entry takes two words, so the file holds twice the table's element count.
    return readTable<SnucTable>(device, index, PLV_PRESET_SNUC_TABLE_FILENAME, 2 * PLV_PRESET_TABLE_ELEMENT_COUNT,
                                std::move(controller), [](std::span<const uint16_t> words) {
                                    return ValueResult<SnucTable>(decodePlvSnucTable(words));
                                });
}

VoidResult writePlvPresetSnucTable(IDeviceInterface* device, unsigned index, const SnucTable& table,
                                   ProgressController controller) {
    return writeTable(device, index, PLV_PRESET_SNUC_TABLE_FILENAME, encodePlvSnucTable(table),
                      std::move(controller));
}

// Only checks the element count; the values are not looked at.
VoidResult validatePlvPresetMatrixSize(size_t count) {
    return count == PLV_PRESET_MATRIX_ELEMENT_COUNT ? VoidResult::createOk()
                                                    : sizeError("Invalid matrix!", count, PLV_PRESET_MATRIX_ELEMENT_COUNT);
}

VoidResult validatePlvPresetTableSize(size_t count) {
    return count == PLV_PRESET_TABLE_ELEMENT_COUNT ? VoidResult::createOk()
                                                   : sizeError("Invalid table!", count, PLV_PRESET_TABLE_ELEMENT_COUNT);
}

// The size is checked first, then each entry against PLV_PRESET_GSK_MAX; the first entry that is
// too large is the one reported.
VoidResult validatePlvPresetGskTable(const GskTable& table) {
    if (VoidResult size = validatePlvPresetTableSize(table.data.size()); !size.isOk()) {
        return size;
    }
    for (unsigned short entry : table.data) {
        if (entry > PLV_PRESET_GSK_MAX) {
            return VoidResult::createError("GSK value out of range!",
                                           utils::format("value: {} min: 0 max: {}", entry, PLV_PRESET_GSK_MAX));
        }
    }
    return VoidResult::createOk();
}

} // namespace core

#pragma once

#include <cstdint>
#include <string>

#include "rkilib/CoreImage.h"

namespace rkilib {

enum class ImageManagerError : int32_t {
    SUCCESS = 0,
    NO_FILE_EXTENSION = 1,
    UNKNOWN_FILE_SUFFIX = 2,
    FILE_NOT_OPENED = 3,
    BINARY_UNEXPECTED_FILE_SIZE = 4,
    BINARY_FILE_READ_ERROR = 5,
    CSV_LINE_FORMAT_ERROR = 6,
    CSV_VALUE_OUT_OF_RANGE = 7,
    CSV_PIXEL_COUNT_MISMATCH = 8,
    CSV_CONVERSION_EXCEPTION = 9,
    TIFF_OPEN_FAILED = 10,
    TIFF_PHOTOMETRIC_MISMATCH = 11,
    TIFF_BIT_DEPTH_MISMATCH = 12,
    TIFF_DIMENSIONS_FAILED = 13,
    TIFF_READ_SCANLINE_FAILED = 14,
    THERMAL_READ_FAILED = 15,
    THERMAL_NO_IMAGES = 16,
    THERMAL_RAW_SIZE_MISMATCH = 17,
    THERMAL_WRITE_FAILED = 18,
    BINARY_WRITE_FAILED = 19,
    CSV_WRITE_FAILED = 20,
    TIFF_OPEN_FOR_WRITING_FAILED = 21,
    TIFF_SET_FIELD_FAILED = 22,
    TIFF_WRITE_SCANLINE_FAILED = 23,
    CONVERT_LOAD_FAILED = 24,
    CONVERT_SAVE_FAILED = 25,
};

// "Unknown error" for a value outside the enumeration.
std::string imageManagerErrorToString(ImageManagerError error);

// Saves and loads images as ".rki" containers, 16-bit grey TIFF, ";"-separated CSV and raw
// ".rbi" words. Stateless; no operation throws. A load fills only the fields it names and
// leaves valid unchanged on failure; a save that fails reports its write-failed code
// (a partial file may remain). CSV and raw files always load as 640 x 480.
class CoreImageManager {
public:
    static constexpr uint32_t TEXT_AND_RAW_WIDTH = 640;
    static constexpr uint32_t TEXT_AND_RAW_HEIGHT = 480;
    // A TIFF claiming more pixels than this is refused before anything is allocated.
    static constexpr uint64_t MAX_TIFF_PIXELS = uint64_t{1} << 26; // 8192 x 8192

    // By the lower-cased extension: ".rki", ".rbi", ".csv", ".tiff".
    static ImageManagerError saveImage(const std::string& path, const CoreImage& image);
    static ImageManagerError loadImage(const std::string& path, CoreImage& image);

    static ImageManagerError saveThermalImage(const std::string& path, const CoreImage& image);
    static ImageManagerError loadFirstThermalImage(const std::string& path, CoreImage& image);
    static ImageManagerError saveTiffImage(const std::string& path, const CoreImage& image);
    static ImageManagerError loadTiffImage(const std::string& path, CoreImage& image);
    static ImageManagerError saveCsvImage(const std::string& path, const CoreImage& image);
    static ImageManagerError loadCsvImage(const std::string& path, CoreImage& image);
    static ImageManagerError saveBinaryImage(const std::string& path, const CoreImage& image);
    static ImageManagerError loadBinaryImage(const std::string& path, CoreImage& image);

    static ImageManagerError convertImage(const std::string& inputPath, const std::string& outputPath);
};

} // namespace rkilib

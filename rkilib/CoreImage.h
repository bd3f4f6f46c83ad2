#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rkilib/Palette.h"

namespace rkilib {

struct MinMaxRaw {
    uint16_t minimum;
    uint64_t minimumIndex;
    uint16_t maximum;
    uint64_t maximumIndex;
};

struct MinMaxRawCoords {
    uint16_t minimum;
    uint64_t minimumIndex;
    uint16_t maximum;
    uint64_t maximumIndex;
    int32_t maximumColumn;
    int32_t maximumRow;
    int32_t minimumColumn;
    int32_t minimumRow;
};

// One thermal image in memory with the camera state of its frame. A plain value: whoever
// sets width and height also sets pixels to width * height values (row-major); the grid
// walks never read past the vector when that is broken. No locks.
class CoreImage {
public:
    CoreImage() = default;

    // Pixel at column x, row y: linear index x + y * width in 32 bits, checked against the
    // pixel count only. Throws std::out_of_range past the end.
    uint16_t getPixelRawData(uint32_t x, uint32_t y) const;
    // One pass, pairwise: first minimum, last maximum. An empty image gives 0 / index 0.
    MinMaxRaw findMinMaxRaw() const;
    // Row-major walk, first occurrence of both; sentinels where nothing beat the start values.
    MinMaxRawCoords findMinMaxRawCoords() const;
    // R, G, B per pixel through the palette, the value range stretched over 256 levels.
    // Adds one count per pixel to histogram (not cleared first).
    std::vector<uint8_t> getRGBArrayRepresentation(std::array<uint64_t, 256>& histogram) const;

    bool valid = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> pixels;
    Palette palette;
    std::filesystem::path path;
    // Milliseconds since 1970-01-01 00:00:00 UTC.
    uint64_t timestamp = 0;
    std::string sensorName;
    std::string sensorSerial;
    std::array<uint32_t, 3> sensorSerialNumber = {0, 0, 0};
    double sensorFrameRate = 0.0;
    bool sensorHorizontalFlip = false;
    bool sensorVerticalFlip = false;
    double sensorGain = 0.0;
    uint32_t sensorIntegration = 0;
    uint32_t sensorInterframe = 0;
    uint32_t sensorInterline = 0;
    bool sensorTSensitivity = false;
    uint32_t sensorGfid = 0;
    uint32_t sensorGsk = 0;
    uint32_t sensorVoff1 = 0;
    uint32_t sensorVoff2 = 0;
    // Degrees Celsius.
    double fpaTemperature = 0.0;
    double shutterTemperature = 0.0;
    double fpgaTemperature = 0.0;
    uint32_t coreWidth = 0;
    uint32_t coreHeight = 0;
    std::vector<uint32_t> firmwareVersion;
    std::string coreSerialNumber;
    std::string coreArticleNumber;
};

} // namespace rkilib

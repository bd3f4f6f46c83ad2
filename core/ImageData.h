#pragma once

#include <cstdint>
#include <vector>

namespace core {

// A frame size in pixels.
struct Size {
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const Size&) const = default;
};

// One raw frame as a stream delivered it.
struct ImageData {
    enum Type : int32_t {
        // 14-bit mono samples in 16-bit little-endian words.
        PRE_IGC = 0,
        // 8-bit mono.
        POST_IGC = 1,
        // YUYV 4:2:2.
        POST_COLORING = 2,
        // Packed RGB24, rows without padding.
        POST_COLORING_RGB = 3,
    };

    Type type = PRE_IGC;
    std::vector<uint8_t> data;

    bool operator==(const ImageData&) const = default;
};

} // namespace core

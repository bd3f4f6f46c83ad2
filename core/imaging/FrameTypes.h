#pragma once

#include <cstdint>
#include <vector>

namespace core {

// A sensor's or a frame's size in pixels.
struct Size {
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const Size&) const = default;
};

// One raw video frame as a stream delivers it; it carries no size.
struct ImageData {
    enum Type : int32_t {
        PRE_IGC = 0,           // 14-bit mono samples in unsigned 16-bit little-endian words
        POST_IGC = 1,          // 8-bit mono, one byte per pixel
        POST_COLORING = 2,     // YUYV 4:2:2: Y0, U, Y1, V per two pixels
        POST_COLORING_RGB = 3, // RGB, three bytes per pixel
    };

    Type type = PRE_IGC;
    std::vector<uint8_t> data;

    bool operator==(const ImageData&) const = default;
};

} // namespace core

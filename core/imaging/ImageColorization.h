#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "core/ImageData.h"
#include "rkilib/Palette.h"

namespace core {

// Turns video frames into one packed 32-bit colour per sample, in sample order.
// Mono frames go through a palette's 256 RGB entries (a 14-bit frame is first
// stretched between its own minimum and maximum); YUYV frames are converted with
// the integer BT.601 formulas and ignore the palette.
//
// The asynchronous calls copy their inputs, start one new thread each
// (std::launch::async, never deferred) and return its future; the caller's buffers
// may be reused at once. Exceptions of the task (an empty pack function raises
// std::bad_function_call at the first pixel) come out of the future's get().
class ImageColorization {
public:
    // pack(r, g, b, alpha) with r, g, b in 0..255; called on the task's thread.
    using PackFunction = std::function<unsigned int(int, int, int, int)>;

    ImageColorization() = delete;

    // PRE_IGC, POST_IGC and POST_COLORING frames; no palette means the grey ramp. Any
    // other type gives a future without shared state (valid() is false) and starts
    // no thread.
    static std::future<std::vector<unsigned int>> getColorData(std::optional<rkilib::Palette> palette,
                                                               ImageData frame, PackFunction pack, int alpha);

    static std::future<std::vector<unsigned int>> mono14ColorizationWithPaletteAsync(const rkilib::Palette& palette,
                                                                                     const std::vector<uint8_t>& bytes,
                                                                                     PackFunction pack, int alpha);
    static std::future<std::vector<unsigned int>> mono8ColorizationWithPaletteAsync(const rkilib::Palette& palette,
                                                                                    const std::vector<uint8_t>& bytes,
                                                                                    PackFunction pack, int alpha);
    static std::future<std::vector<unsigned int>> YUYV422ColorizationAsync(const std::vector<uint8_t>& bytes,
                                                                           PackFunction pack, int alpha);

    // Three bytes R, G, B per sample, in a POST_COLORING_RGB frame.
    static ImageData mono8ColorizationWithPalette(const rkilib::Palette& palette, const std::vector<uint8_t>& bytes);
    static ImageData mono14ColorizationWithPalette(const rkilib::Palette& palette, const std::vector<uint8_t>& bytes);

    // Low 8 bits of each part: alpha, r, g, b from the high byte down.
    static unsigned int ARGB_PIXEL_FORMAT(int r, int g, int b, int alpha);
    // Low 8 bits of each part: b, g, r, alpha from the high byte down.
    static unsigned int BGRA_PIXEL_FORMAT(int r, int g, int b, int alpha);
};

} // namespace core

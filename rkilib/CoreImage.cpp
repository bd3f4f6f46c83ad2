/*
 * Pixel access, value range searches and false-colour rendering of a CoreImage, all const.
 * getRGBArrayRepresentation takes the extremes from findMinMaxRaw, scales every pixel onto the 256
 * palette levels and counts those levels into the caller's histogram. Both range searches read the
 * pixel vector directly and differ in tie handling and in what they report.
 */
#include "rkilib/CoreImage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rkilib {

uint16_t CoreImage::getPixelRawData(uint32_t x, uint32_t y) const {
    // An x at or past width lands on a later row: x = width, y = 0 reads the first pixel of row 1.
    const uint32_t index = x + y * width;
    return pixels.at(index);
}

MinMaxRaw CoreImage::findMinMaxRaw() const {
    MinMaxRaw result{0, 0, 0, 0};
    const std::size_t count = pixels.size();
    if (count == 0) {
        return result;
    }
    // Both extremes start at the first pixel, so their indices stay 0 unless a later pixel beats
    // them.
    result.minimum = result.maximum = pixels[0];
    // Pairs: compare within the pair first, then the smaller with the minimum and the
    // larger with the maximum. On a tie the later index is the larger one.
    std::size_t i = 0;
    // Three comparisons per two pixels instead of four. Pixels {5, 3, 5}: the pair gives minimum 3
    // at 1 and maximum 5 at 0; the odd tail 5 at 2 ties the maximum and takes index 2.
    for (; i + 1 < count; i += 2) {
        const uint16_t a = pixels[i];
        const uint16_t b = pixels[i + 1];
        const bool aSmaller = a <= b;
        const uint16_t small = aSmaller ? a : b;
        const std::size_t smallIndex = aSmaller ? i : i + 1;
        const uint16_t large = aSmaller ? b : a;
        const std::size_t largeIndex = aSmaller ? i + 1 : i;
        if (small < result.minimum) {
            result.minimum = small;
            result.minimumIndex = smallIndex;
        }
        // The >= lets a tie move the maximum to the later index; the strict < below keeps the
        // first minimum.
        if (large >= result.maximum) {
            result.maximum = large;
            result.maximumIndex = largeIndex;
        }
    }
    // An odd count leaves the last pixel unpaired.
    if (i < count) {
        if (pixels[i] < result.minimum) {
            result.minimum = pixels[i];
            result.minimumIndex = i;
        }
        if (pixels[i] >= result.maximum) {
            result.maximum = pixels[i];
            result.maximumIndex = i;
        }
    }
    return result;
}

MinMaxRawCoords CoreImage::findMinMaxRawCoords() const {
    // Minimum starts at 65535 and maximum at 0, both compared strictly: an image of only 65535
    // keeps the minimum coordinates at INT32_MAX, and one of only 0 keeps the maximum coordinates
    // at INT32_MIN.
    MinMaxRawCoords result{std::numeric_limits<uint16_t>::max(), 0, 0, 0,
                           std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
    for (uint64_t row = 0; row < height; ++row) {
        for (uint64_t column = 0; column < width; ++column) {
            // In 64 bits, so row * width cannot wrap.
            const uint64_t index = row * width + column;
            if (index >= pixels.size()) {
                return result; // fewer pixels than the grid: stop at the end of the vector
            }
            const uint16_t value = pixels[index];
            if (value < result.minimum) {
                result.minimum = value;
                result.minimumIndex = index;
                result.minimumColumn = static_cast<int32_t>(column);
                result.minimumRow = static_cast<int32_t>(row);
            }
            if (value > result.maximum) {
                result.maximum = value;
                result.maximumIndex = index;
                result.maximumColumn = static_cast<int32_t>(column);
                result.maximumRow = static_cast<int32_t>(row);
            }
        }
    }
    return result;
}

std::vector<uint8_t> CoreImage::getRGBArrayRepresentation(std::array<uint64_t, 256>& histogram) const {
    const MinMaxRaw range = findMinMaxRaw();
    // The range is spread over 255 steps: minimum 1000 and maximum 1510 give step 2, so raw 1255
    // becomes lround(127.5) = 128. A flat image uses step 1, which puts every pixel on level 0.
    const double step = range.minimum < range.maximum ? (range.maximum - range.minimum) / 255.0 : 1.0;
    std::vector<uint8_t> rgb(pixels.size() * 3, 0);
    const auto& table = palette.getRgb();
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // With the extremes taken from these same pixels the level already lies in 0..255; the
        // clamp only bounds it.
        const long level = std::clamp<long>(std::lround((pixels[i] - range.minimum) / step), 0, 255);
        // The caller's counts are added to, so the histogram must be zeroed beforehand for a count
        // of this image alone.
        ++histogram[static_cast<std::size_t>(level)];
        // The palette table is indexed by level, so it must hold at least 256 entries.
        const auto& color = table[static_cast<std::size_t>(level)];
        rgb[3 * i] = color[0];
        rgb[3 * i + 1] = color[1];
        rgb[3 * i + 2] = color[2];
    }
    return rgb;
}

} // namespace rkilib

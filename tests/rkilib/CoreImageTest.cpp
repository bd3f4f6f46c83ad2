/*
 * Exercises CoreImage with table-driven gtest cases: the default state, bounds-checked linear
 * pixel access, the two min/max searches with their tie and sentinel rules, and conversion to
 * packed RGB through the palette while filling a caller-owned 256-bin histogram. imageOf builds
 * each fixture by setting the public width, height and pixel vector directly, so the pixel count
 * need not match the grid.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <stdexcept>

#include "rkilib/CoreImage.h"

using rkilib::CoreImage;

namespace {

CoreImage imageOf(uint32_t width, uint32_t height, std::vector<uint16_t> pixels) {
    CoreImage image;
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    return image;
}

// These are the coordinates the coordinate search is expected to keep when no pixel ever updates
// the maximum or the minimum.
constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();
constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();

} // namespace

TEST(CoreImage, DefaultsAndPixelAccess) {
    const CoreImage empty;
    EXPECT_FALSE(empty.valid);
    EXPECT_EQ(empty.palette.getName(), "gray");
    EXPECT_EQ(empty.sensorSerialNumber, (std::array<uint32_t, 3>{0, 0, 0}));

    const CoreImage image = imageOf(2, 2, {10, 11, 12, 13});
    EXPECT_EQ(image.getPixelRawData(1, 0), 11);
    EXPECT_EQ(image.getPixelRawData(2, 0), 12); // linear index: column 0 of row 1
    // (1, 1) maps to 1 + 1 * 2 = 3, and (0, 2) maps to 4, past the four pixels, so only the linear
    // index is bounds-checked.
    EXPECT_EQ(image.getPixelRawData(1, 1), 13);
    EXPECT_THROW(image.getPixelRawData(0, 2), std::out_of_range);
    EXPECT_THROW(empty.getPixelRawData(0, 0), std::out_of_range);
}

TEST(CoreImage, MinMaxTieBreaks) {
    struct Row {
        const char* name;
        CoreImage image;
        rkilib::MinMaxRaw raw;
        rkilib::MinMaxRawCoords coords;
    };
    // findMinMaxRaw keeps the first minimum but the last maximum index ("equal three" gives 0 and
    // 2). The coordinate search keeps first occurrences for both, starting from a minimum of 65535
    // and a maximum of 0 with sentinel coordinates. So an all-0 image never moves the maximum
    // coordinates, and an all-65535 image never moves the minimum ones.
    const Row rows[] = {
        {"equal three", imageOf(3, 1, {5, 5, 5}), {5, 0, 5, 2}, {5, 0, 5, 0, 0, 0, 0, 0}},
        {"equal pair", imageOf(2, 1, {5, 5}), {5, 0, 5, 1}, {5, 0, 5, 0, 0, 0, 0, 0}},
        {"all 65535", imageOf(2, 2, {65535, 65535, 65535, 65535}), {65535, 0, 65535, 3},
         {65535, 0, 65535, 0, 0, 0, I32_MAX, I32_MAX}},
        {"all 0", imageOf(2, 1, {0, 0}), {0, 0, 0, 1}, {0, 0, 0, 0, I32_MIN, I32_MIN, 0, 0}},
        {"grid", imageOf(3, 2, {4, 9, 1, 9, 1, 4}), {1, 2, 9, 3}, {1, 2, 9, 1, 1, 0, 2, 0}},
        {"single", imageOf(1, 1, {7}), {7, 0, 7, 0}, {7, 0, 7, 0, 0, 0, 0, 0}},
        {"empty", imageOf(0, 0, {}), {0, 0, 0, 0}, {65535, 0, 0, 0, I32_MIN, I32_MIN, I32_MAX, I32_MAX}},
        // Fewer pixels than the grid: the walk stops at the end of the vector.
        {"short vector", imageOf(4, 4, {3, 8}), {3, 0, 8, 1}, {3, 0, 8, 1, 1, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        // Every row runs the same assertions, so the row name labels which case failed.
        SCOPED_TRACE(row.name);
        const auto raw = row.image.findMinMaxRaw();
        EXPECT_EQ(raw.minimum, row.raw.minimum);
        EXPECT_EQ(raw.minimumIndex, row.raw.minimumIndex);
        EXPECT_EQ(raw.maximum, row.raw.maximum);
        EXPECT_EQ(raw.maximumIndex, row.raw.maximumIndex);
        const auto coords = row.image.findMinMaxRawCoords();
        EXPECT_EQ(coords.minimum, row.coords.minimum);
        EXPECT_EQ(coords.minimumIndex, row.coords.minimumIndex);
        EXPECT_EQ(coords.maximum, row.coords.maximum);
        EXPECT_EQ(coords.maximumIndex, row.coords.maximumIndex);
        EXPECT_EQ(coords.maximumColumn, row.coords.maximumColumn);
        EXPECT_EQ(coords.maximumRow, row.coords.maximumRow);
        EXPECT_EQ(coords.minimumColumn, row.coords.minimumColumn);
        EXPECT_EQ(coords.minimumRow, row.coords.minimumRow);
    }
}

TEST(CoreImage, RgbRepresentationAndHistogram) {
    // The method adds to the bins rather than resetting them, so the test clears them between
    // cases.
    std::array<uint64_t, 256> histogram{};
    const CoreImage ends = imageOf(2, 1, {0, 255});
    EXPECT_EQ(ends.getRGBArrayRepresentation(histogram), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(histogram[0], 1u);
    EXPECT_EQ(histogram[255], 1u);

    // Stretched range with halves rounded away from zero: (101 - 100) / (610 / 255) = 0.418 -> 0,
    // 405 -> 127.5 -> 128.
    CoreImage stretched = imageOf(4, 1, {100, 101, 405, 710});
    {
        // A red-to-blue ramp makes the palette index visible in each output triple: index i
        // becomes {i, 0, 255 - i}.
        rkilib::Palette::Table rgb;
        for (std::size_t i = 0; i < 256; ++i) {
            rgb[i] = {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i)};
        }
        stretched.palette = rkilib::Palette("ramp", rgb);
    }
    histogram.fill(0);
    EXPECT_EQ(stretched.getRGBArrayRepresentation(histogram),
              (std::vector<uint8_t>{0, 0, 255, 0, 0, 255, 128, 0, 127, 255, 0, 0}));
    // Pixels 100 and 101 both land in bin 0, because the histogram counts palette indices, not raw
    // values.
    EXPECT_EQ(histogram[0], 2u);
    EXPECT_EQ(histogram[128], 1u);

    // Uniform: everything in bin 0; a second call adds to the same counters.
    histogram.fill(0);
    // A zero range maps every pixel to index 0, which is black under the default gray palette.
    const CoreImage uniform = imageOf(3, 1, {42, 42, 42});
    EXPECT_EQ(uniform.getRGBArrayRepresentation(histogram), std::vector<uint8_t>(9, 0));
    uniform.getRGBArrayRepresentation(histogram);
    EXPECT_EQ(histogram[0], 6u);

    const CoreImage empty;
    // An empty image yields no bytes and leaves the counters as they were.
    EXPECT_TRUE(empty.getRGBArrayRepresentation(histogram).empty());
    EXPECT_EQ(histogram[0], 6u);
}

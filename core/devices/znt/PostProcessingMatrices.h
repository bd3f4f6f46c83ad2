#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace core {

// The per-pixel matrices the core keeps in RAM after its post-processing: four 16-bit
// words per pixel, of which the first is not used. A plain value.
struct PostProcessingMatrices {
    static constexpr uint32_t ADDRESS = 0xE0960000;
    static constexpr size_t PIXELS = 640 * 480;
    static constexpr size_t WORDS = 4 * PIXELS;

    // Third word as a signed fraction with 14 bits: -2 to just below 2.
    std::vector<float> scaledMatrix;
    std::vector<uint16_t> secondWordMatrix;
    std::vector<uint16_t> fourthWordMatrix;

    // One pixel per whole group of four words, in order; a trailing part group is left out.
    static PostProcessingMatrices fromWords(std::span<const uint16_t> words);
};

} // namespace core

/*
 * Splits the interleaved RAM words into three per-pixel matrices in a single pass, skipping the
 * first word of each group.
 */
#include "core/devices/znt/PostProcessingMatrices.h"

namespace core {

PostProcessingMatrices PostProcessingMatrices::fromWords(std::span<const uint16_t> words) {
    const size_t pixels = words.size() / 4;
    PostProcessingMatrices matrices;
    matrices.scaledMatrix.reserve(pixels);
    matrices.secondWordMatrix.reserve(pixels);
    matrices.fourthWordMatrix.reserve(pixels);
    for (size_t k = 0; k < pixels; ++k) {
        matrices.secondWordMatrix.push_back(words[4 * k + 1]);
        // The word is read as signed and then divided by 2^14: 0x4000 gives 1.0 and 0xC000 gives
        // -1.0.
        matrices.scaledMatrix.push_back(static_cast<float>(static_cast<int16_t>(words[4 * k + 2])) / 16384.0f);
        matrices.fourthWordMatrix.push_back(words[4 * k + 3]);
    }
    return matrices;
}

} // namespace core

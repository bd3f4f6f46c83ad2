/*
 * Turns the colouriser's asynchronous conversion into blocking calls. colorize asks
 * ImageColorization for a future, treats an invalid one as an unsupported frame type, and waits on
 * it. convertYuyv checks the frame type first, then calls colorize with no palette and alpha 255.
 * Failures go through fail, which throws the general message as std::runtime_error.
 */
#include "python/Colorization.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#include "core/Format.h"
#include "core/Result.h"

namespace python::colorization {

namespace {

[[noreturn]] void fail(const std::string& general, const std::string& detail) {
    // The detail stays in the result, as for every failed result raised to Python.
    const core::VoidResult error = core::VoidResult::createError(general, detail);
    throw std::runtime_error(error.getGeneralErrorMessage());
}

} // namespace

std::vector<unsigned int> colorize(const std::optional<rkilib::Palette>& palette, const core::ImageData& frame,
                                   const Pack& pack, int alpha) {
    std::future<std::vector<unsigned int>> colors = core::ImageColorization::getColorData(palette, frame, pack, alpha);
    // An invalid future means there is no conversion for frame.type, and calling get on it would
    // be undefined, so this check comes first.
    if (!colors.valid()) {
        fail("Unsupported image data type!",
             utils::format("no colour conversion for image data type {}", static_cast<int>(frame.type)));
    }
    // get blocks until the worker finishes and throws again any exception the worker stored.
    return colors.get();
}

std::vector<unsigned int> convertYuyv(const core::ImageData& frame, const Pack& pack) {
    if (frame.type != core::ImageData::POST_COLORING) {
        fail("Invalid image data type!", "Expected POST_COLORING/YUYV422 image data.");
    }
    return colorize(std::nullopt, frame, pack, 255);
}

void copyLittleEndian(const std::vector<unsigned int>& words, char* out) {
    static_assert(sizeof(unsigned int) == 4);
    if constexpr (std::endian::native == std::endian::little) {
        // out must have room for words.size() * 4 bytes.
        std::memcpy(out, words.data(), words.size() * 4);
    } else {
        // Each word is written least significant byte first, e.g. 0x11223344 becomes 44 33 22 11.
        for (const unsigned int word : words) {
            for (int shift = 0; shift < 32; shift += 8) {
                *out++ = static_cast<char>((word >> shift) & 0xFFu);
            }
        }
    }
}

} // namespace python::colorization

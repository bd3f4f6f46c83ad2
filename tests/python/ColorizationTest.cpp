/*
 * Checks the colorization helpers exposed to Python by what they return or throw. It covers which
 * frame types each conversion rejects and with which runtime_error message, and the pixel words a
 * YUYV conversion yields. It also checks that an exception thrown by a packing callback reaches
 * the caller unchanged, and the byte order in which words are copied out.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "python/Colorization.h"

namespace {

using core::ImageColorization;
using core::ImageData;

// Takes the bytes by value and moves them into the frame, so each test can pass a braced list
// directly.
ImageData frameOf(ImageData::Type type, std::vector<uint8_t> bytes) {
    ImageData frame;
    frame.type = type;
    frame.data = std::move(bytes);
    return frame;
}

// Turns a call into the text of the runtime_error it throws, or "no error" when it returns
// normally, so expectations compare messages; other exception types are not caught here and end
// the test as an error.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(PythonColorization, FramesWithoutAConversionFailWithoutOutput) {
    const ImageData rgb = frameOf(ImageData::POST_COLORING_RGB, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(messageOf([&] { python::colorization::colorize(rkilib::Palette(), rgb, &ImageColorization::ARGB_PIXEL_FORMAT, 255); }),
              "Unsupported image data type!");
}

TEST(PythonColorization, YuyvConversionsTakeOnlyYuyvFrames) {
    for (const ImageData::Type type : {ImageData::PRE_IGC, ImageData::POST_IGC, ImageData::POST_COLORING_RGB}) {
        SCOPED_TRACE(static_cast<int>(type));
        const ImageData frame = frameOf(type, std::vector<uint8_t>(12, 0x80));
        EXPECT_EQ(messageOf([&] { python::colorization::convertYuyv(frame, &ImageColorization::BGRA_PIXEL_FORMAT); }),
                  "Invalid image data type!");
    }
    // Mid-grey YUYV: Y 128, no colour.
    const ImageData grey = frameOf(ImageData::POST_COLORING, {128, 128, 128, 128});
    const auto words = python::colorization::convertYuyv(grey, &ImageColorization::BGRA_PIXEL_FORMAT);
    // Four YUYV bytes carry two pixels that share one chroma pair, so two words come back, and
    // equal luma with neutral chroma makes both words equal.
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0] & 0xFFu, 255u); // alpha last in the BGRA word
    EXPECT_EQ(words[0], words[1]);
}

TEST(PythonColorization, ExceptionsOfTheWorkerReachTheCaller) {
    const ImageData mono = frameOf(ImageData::POST_IGC, {0, 1, 2});
    // A packing callback that always throws, so the only way the message can reach messageOf is by
    // passing out of colorize unchanged.
    const python::colorization::Pack throwing = [](int, int, int, int) -> unsigned int {
        throw std::runtime_error("pack failed");
    };
    EXPECT_EQ(messageOf([&] { python::colorization::colorize(rkilib::Palette(), mono, throwing, 255); }), "pack failed");
}

TEST(PythonColorization, WordsAreCopiedLittleEndian) {
    const std::vector<unsigned int> words{0x01020304u, 0xFF0000AAu};
    std::string bytes(8, '\0');
    python::colorization::copyLittleEndian(words, bytes.data());
    // Each 32-bit word is written low byte first: 0x01020304 becomes 04 03 02 01, and 0xFF0000AA
    // becomes AA 00 00 FF.
    EXPECT_EQ(bytes, std::string("\x04\x03\x02\x01\xAA\x00\x00\xFF", 8));
}

} // namespace

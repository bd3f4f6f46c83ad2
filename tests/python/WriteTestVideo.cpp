// Writes a small raw NUT video for the Python suites' file-backed UART stream:
//   teskpy_write_test_video OUTPUT gray16le|yuyv422 WIDTH HEIGHT FRAMES
// gray16le: sample k of frame i is (3k + 1000i) mod 16384, little-endian.
// yuyv422: byte j of frame i is (7j + 13i) mod 256.
// The suites compute the same patterns to check what the stream delivers.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tests/connection/VideoFileWriter.h"

namespace {

std::vector<uint8_t> frameBytes(const std::string& format, int width, int height, int frame) {
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    std::vector<uint8_t> bytes(pixels * 2);
    if (format == "gray16le") {
        for (std::size_t k = 0; k < pixels; ++k) {
            const auto value = static_cast<uint16_t>((3 * k + 1000 * std::size_t(frame)) % 16384);
            bytes[2 * k] = static_cast<uint8_t>(value);
            bytes[2 * k + 1] = static_cast<uint8_t>(value >> 8);
        }
    } else {
        for (std::size_t j = 0; j < bytes.size(); ++j) {
            bytes[j] = static_cast<uint8_t>((7 * j + 13 * std::size_t(frame)) % 256);
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: " << argv[0] << " OUTPUT gray16le|yuyv422 WIDTH HEIGHT FRAMES\n";
        return 2;
    }
    const std::string output = argv[1];
    const std::string format = argv[2];
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const int count = std::atoi(argv[5]);
    if ((format != "gray16le" && format != "yuyv422") || width < 1 || height < 1 || count < 1 ||
        width > 4096 || height > 4096 || count > 1000) {
        std::cerr << "unsupported video: " << format << " " << width << "x" << height << " x" << count << "\n";
        return 2;
    }
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(frameBytes(format, width, height, i));
    }
    const std::string error = testutil::writeRawVideo(output, width, height, format, frames);
    if (!error.empty()) {
        std::cerr << "writing " << output << " failed: " << error << "\n";
        return 1;
    }
    return 0;
}

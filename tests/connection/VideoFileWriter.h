#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// Small NUT video files written with FFmpeg's own libraries, so that tests and
// benchmarks run the real demuxing and decoding without binary fixtures.
// Each frame is one packed image (rows without padding) of the pixel format,
// named as FFmpeg names it ("gray16le", "yuyv422", "bgr0", ...).
// Each writer returns an empty text on success, else what failed.

// Frames stored unchanged as raw video packets.
std::string writeRawVideo(const std::string& path, int width, int height, const std::string& pixelFormat,
                          const std::vector<std::vector<uint8_t>>& frames);

// Frames compressed with the named FFmpeg encoder.
std::string writeEncodedVideo(const std::string& path, int width, int height, const std::string& pixelFormat,
                              const std::string& encoder, const std::vector<std::vector<uint8_t>>& frames);

struct SizedFrame {
    int width;
    int height;
    std::vector<uint8_t> image;
};

// Frames whose size changes within one stream; the stream header carries the first
// frame's size. Each size gets its own encoder, so the encoder must be intra-only
// and store the size in every frame (for example "png").
std::string writeEncodedFramesOfChangingSize(const std::string& path, const std::string& pixelFormat,
                                             const std::string& encoder, const std::vector<SizedFrame>& frames);

// Frames whose stream is tagged with a codec FFmpeg has no decoder for.
std::string writeUndecodableVideo(const std::string& path, int width, int height,
                                  const std::vector<std::vector<uint8_t>>& frames);

// Whether this FFmpeg build has the named encoder.
bool hasEncoder(const std::string& encoder);

} // namespace testutil

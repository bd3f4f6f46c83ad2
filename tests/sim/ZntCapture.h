#pragma once

#include <cstdint>

namespace sim {

class CameraModel;
struct Personality;

// Frame capture of a ZNT core: the host writes a count at 0x700 and fires 0x40 at the
// trigger register; the core stores that many 640x480 frames of 16-bit pixels back to back
// in RAM from FIRST_FRAME on (the count's low byte; the frames of an earlier capture stay
// where a smaller one does not reach) and puts FIRST_FRAME at 0x704. Pixel k of frame i
// holds framePixel(i, k). The post-processing area holds, for pixel k, the four words
// {0, k, 0x2000, 0xFFFF - k} (16-bit) from power-on.
namespace znt_capture {

constexpr uint32_t COUNT = 0x700;
constexpr uint32_t FIRST_FRAME_ADDRESS = 0x704;
constexpr uint32_t CAPTURE_TRIGGER = 0x40;
constexpr uint32_t WIDTH = 640;
constexpr uint32_t HEIGHT = 480;
constexpr uint32_t FRAME_BYTES = WIDTH * HEIGHT * 2;
constexpr uint32_t FIRST_FRAME = 0xE2000000;
constexpr uint32_t POST_PROCESSING = 0xE0960000;
constexpr uint32_t POST_PROCESSING_BYTES = 2457600;

// 14-bit values that differ from frame to frame and pixel to pixel.
constexpr uint16_t framePixel(uint32_t frame, uint32_t pixel) {
    return static_cast<uint16_t>((frame * 1000u + pixel) & 0x3FFFu);
}
constexpr uint32_t frameAddress(uint32_t frame) {
    return FIRST_FRAME + frame * FRAME_BYTES;
}

// The trigger register at `address` was written with `value` in main firmware; true when
// it was the capture.
bool runCaptureTrigger(CameraModel& model, uint32_t address, uint32_t value);
// The post-processing area's power-on content.
void addPowerOnContents(Personality& personality);

} // namespace znt_capture

} // namespace sim

#pragma once

#include <cstdint>

namespace sim {

class CameraModel;
struct Personality;

// Frame capture of a ZNT core: the host writes a count at 0x700 and fires 0x40 at the
// trigger register; the core stores that many 640x480 frames of 16-bit pixels back to back
// in RAM from FIRST_FRAME on (the count's low byte; the frames of an earlier capture stay
// where a smaller one does not reach) and puts FIRST_FRAME at 0x704. Pixel k of frame i
// holds framePixel(i, k), a test scene. The post-processing area holds, for pixel k, the four words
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

// A scene a person recognises in a captured picture: a diagonal gradient, warmer to
// the right and downwards, with a hot spot of radius HOT_SPOT_RADIUS whose centre moves
// HOT_SPOT_STEP pixels to the right from frame to frame; each frame is also a little
// warmer than the one before. 14-bit values.
constexpr uint32_t HOT_SPOT_RADIUS = 48;
constexpr uint32_t HOT_SPOT_STEP = 40;
constexpr uint32_t hotSpotColumn(uint32_t frame) {
    return 160 + (frame % 8) * HOT_SPOT_STEP;
}
constexpr uint32_t HOT_SPOT_ROW = 240;
constexpr uint16_t framePixel(uint32_t frame, uint32_t pixel) {
    const uint32_t x = pixel % WIDTH;
    const uint32_t y = (pixel / WIDTH) % HEIGHT;
    const uint32_t level = 1000 + (frame % 64) * 16 + x * 6 + y * 3;
    const int64_t dx = int64_t{x} - hotSpotColumn(frame);
    const int64_t dy = int64_t{y} - HOT_SPOT_ROW;
    const int64_t distance2 = dx * dx + dy * dy;
    const int64_t radius2 = int64_t{HOT_SPOT_RADIUS} * HOT_SPOT_RADIUS;
    // Hottest at the centre, falling off to the background at the rim.
    const uint32_t hot = distance2 < radius2 ? static_cast<uint32_t>(9000 * (radius2 - distance2) / radius2) : 0;
    return static_cast<uint16_t>((level + hot) & 0x3FFFu);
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

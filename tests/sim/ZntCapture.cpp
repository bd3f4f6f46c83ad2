/*
 * Simulates the ZNT frame capture and supplies the post-processing area's power-on bytes. Writing
 * the capture value to the trigger register fills RAM with test-scene frames and stores where they
 * start. The power-on function adds the area to a personality's initial bytes.
 */
#include "tests/sim/ZntCapture.h"

#include "tests/sim/CameraModel.h"
#include "tests/sim/Personality.h"

#include <vector>

namespace sim::znt_capture {

namespace {

constexpr uint32_t TRIGGER = 0x004;

void putWord16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

bool runCaptureTrigger(CameraModel& model, uint32_t address, uint32_t value) {
    if (address != TRIGGER || value != CAPTURE_TRIGGER) {
        return false;
    }
    const auto countBytes = model.peek(COUNT, 4);
    // Only the low byte of the count is used, so a count of 0x102 captures 2 frames; a count of 0
    // stores no frame but still sets the first-frame address.
    const uint32_t count = countBytes.at(0);
    // One 614400-byte buffer is refilled for each frame, with each pixel stored little-endian in
    // two bytes.
    std::vector<uint8_t> frame(FRAME_BYTES);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t pixel = 0; pixel < WIDTH * HEIGHT; ++pixel) {
            putWord16(frame, 2 * size_t{pixel}, framePixel(i, pixel));
        }
        model.poke(frameAddress(i), frame);
    }
    // FIRST_FRAME is stored little-endian.
    const uint8_t first[4] = {static_cast<uint8_t>(FIRST_FRAME), static_cast<uint8_t>(FIRST_FRAME >> 8),
                              static_cast<uint8_t>(FIRST_FRAME >> 16), static_cast<uint8_t>(FIRST_FRAME >> 24)};
    model.poke(FIRST_FRAME_ADDRESS, first);
    return true;
}

void addPowerOnContents(Personality& personality) {
    std::vector<uint8_t> area(POST_PROCESSING_BYTES);
    // 2457600 / 8 = 307200 entries, one per pixel of a 640x480 frame, each made of four 16-bit
    // words.
    for (size_t pixel = 0; pixel < POST_PROCESSING_BYTES / 8; ++pixel) {
        const auto k = static_cast<uint16_t>(pixel);
        putWord16(area, 8 * pixel, 0);
        putWord16(area, 8 * pixel + 2, k);
        putWord16(area, 8 * pixel + 4, 0x2000);
        putWord16(area, 8 * pixel + 6, static_cast<uint16_t>(0xFFFF - k));
    }
    personality.initialBytes.push_back({POST_PROCESSING, std::move(area)});
}

} // namespace sim::znt_capture

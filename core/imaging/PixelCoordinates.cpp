/*
 * Formats pixel coordinates and converts between row and column and one-based, row-major pixel
 * numbers for dead-pixel records. readRecords drives a record reader: it checks the sensor size,
 * then repeatedly checks for cancellation, reads one fixed-size record and hands it to a callback
 * until that callback reports it is done or a step fails.
 */
#include "core/imaging/PixelCoordinates.h"

#include "core/Format.h"

namespace core {

std::string PixelCoordinates::toString() const {
    return utils::format("[r:{}, c:{}]", row, column);
}

namespace deadpixels {

uint32_t toPixelNumber(const PixelCoordinates& coordinates, const Size& sensor) {
    return coordinates.getPixelIndex(static_cast<uint32_t>(sensor.width)) + 1;
}

PixelCoordinates fromPixelNumber(uint32_t pixelNumber, const Size& sensor) {
    const auto width = static_cast<uint32_t>(sensor.width);
    // Pixel numbers start at 1: with width 640, pixel 643 gives row 1, column 2.
    return PixelCoordinates{(pixelNumber - 1) / width, (pixelNumber - 1) % width};
}

void appendLittleEndian(std::vector<uint8_t>& bytes, uint64_t value, std::size_t byteCount) {
    for (std::size_t i = 0; i < byteCount; ++i) {
        // Lowest byte first: 0x1234 with two bytes appends 0x34, then 0x12.
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

VoidResult readRecords(const DeadPixelReadFunction& read, const Size& sensor, std::size_t recordSize,
                       const std::function<bool()>& advanceIsCancelled,
                       const std::function<ValueResult<bool>(std::span<const uint8_t>)>& record) {
    // A pixel number is only turned back into a row and column on a real sensor.
    if (sensor.width <= 0 || sensor.height <= 0) {
        return VoidResult::createError(INVALID_DATA,
                                       utils::format("Invalid sensor size: {}x{}", sensor.width, sensor.height));
    }
    while (true) {
        // Cancellation is checked before every read, including the first.
        if (advanceIsCancelled()) {
            return VoidResult::createError(INVALID_DATA, "User cancelled", &connection::INFO_USER_CANCELLED);
        }
        const ValueResult<std::span<const uint8_t>> bytes = read(recordSize);
        if (!bytes.isOk()) {
            return bytes.toVoidResult();
        }
        // A read shorter than one record is an error rather than the end of the data.
        if (bytes.getValue().size() < recordSize) {
            return VoidResult::createError(INVALID_DATA, utils::format("Record too short: {} bytes, expected {}",
                                                                       bytes.getValue().size(), recordSize));
        }
        // The callback sees exactly recordSize bytes, even if the read returned more.
        const ValueResult<bool> done = record(bytes.getValue().first(recordSize));
        if (!done.isOk()) {
            return done.toVoidResult();
        }
        if (done.getValue()) {
            return VoidResult::createOk();
        }
    }
}

} // namespace deadpixels

} // namespace core

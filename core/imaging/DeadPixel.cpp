/*
 * Edits one dead pixel's replacement list and converts dead-pixel tables to and from the camera's
 * records of 4-byte little-endian pixel numbers. The deadpixels helpers supply the mapping between
 * numbers and coordinates and the record-reading loop.
 */
#include "core/imaging/DeadPixel.h"

#include <algorithm>

#include "core/Format.h"

namespace core {

bool DeadPixel::addReplacement(const PixelCoordinates& coordinates) {
    if (m_replacements.size() >= MAX_REPLACEMENTS) {
        return false;
    }
    if (std::find(m_replacements.begin(), m_replacements.end(), coordinates) != m_replacements.end()) {
        return false;
    }
    m_replacements.push_back(coordinates);
    // Sorting after each add keeps the list ascending, which is the order DeadPixels::checkEntry
    // requires.
    std::sort(m_replacements.begin(), m_replacements.end());
    return true;
}

bool DeadPixel::removeReplacement(const PixelCoordinates& coordinates) {
    const auto found = std::find(m_replacements.begin(), m_replacements.end(), coordinates);
    if (found == m_replacements.end()) {
        return false;
    }
    // Erasing keeps the remaining entries in ascending order.
    m_replacements.erase(found);
    return true;
}

void DeadPixel::writeToMemoryData(std::vector<uint8_t>& bytes, const Size& sensor) const {
    deadpixels::appendLittleEndian(bytes, deadpixels::toPixelNumber(m_coordinates, sensor), 4);
}

std::vector<uint8_t> DeadPixel::serializeDeadPixels(const std::vector<DeadPixel>& deadPixels, const Size& sensor) {
    std::vector<uint8_t> bytes;
    // Four bytes per entry, plus the terminating record.
    bytes.reserve(4 * deadPixels.size() + 4);
    for (const DeadPixel& deadPixel : deadPixels) {
        deadPixel.writeToMemoryData(bytes, sensor);
    }
    deadpixels::appendLittleEndian(bytes, 0, 4);
    return bytes;
}

ValueResult<std::vector<DeadPixel>> DeadPixel::readDeadPixelTable(const DeadPixelReadFunction& read,
                                                                  const Size& sensor,
                                                                  const std::function<bool()>& advanceIsCancelled) {
    std::vector<DeadPixel> deadPixels;
    const VoidResult result = deadpixels::readRecords(
        read, sensor, 4, advanceIsCancelled, [&](std::span<const uint8_t> record) -> ValueResult<bool> {
            // Little-endian: the bytes 01 02 00 00 give 513.
            const uint32_t number = static_cast<uint32_t>(record[0]) | (static_cast<uint32_t>(record[1]) << 8) |
                                    (static_cast<uint32_t>(record[2]) << 16) |
                                    (static_cast<uint32_t>(record[3]) << 24);
            // True marks the terminator and false a stored pixel, so the bool tells readRecords
            // whether the table has ended.
            if (number == 0) {
                return true;
            }
            const PixelCoordinates coordinates = deadpixels::fromPixelNumber(number, sensor);
            // Only the row is checked against the sensor; a number past the last row is refused as
            // invalid data.
            if (coordinates.row >= static_cast<uint32_t>(sensor.height)) {
                return ValueResult<bool>::createError(
                    deadpixels::INVALID_DATA,
                    utils::format("Invalid dead pixel pixelnum: {} {}", number, coordinates.toString()));
            }
            deadPixels.emplace_back(coordinates);
            return false;
        });
    // On an error or a cancellation, the pixels read so far are discarded.
    if (!result.isOk()) {
        return ValueResult<std::vector<DeadPixel>>::createFromError(result);
    }
    return deadPixels;
}

} // namespace core

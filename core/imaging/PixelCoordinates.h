#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ValueResult.h"
#include "core/ImageData.h"

namespace core {

// A pixel position, 0-based; ordered by row, then column.
struct PixelCoordinates {
    uint32_t row = 0;
    uint32_t column = 0;

    auto operator<=>(const PixelCoordinates&) const = default;

    // row × width + column, wrapping in 32 bits.
    uint32_t getPixelIndex(uint32_t width) const { return row * width + column; }

    // "[r:3, c:17]"
    std::string toString() const;
};

// Gives a view of the next `count` bytes of a camera table, or an error. The view
// stays valid until the next call.
using DeadPixelReadFunction = std::function<ValueResult<std::span<const uint8_t>>(std::size_t count)>;

namespace deadpixels {

inline const std::string INVALID_DATA = "Invalid dead pixels data!";

// The camera's 1-based pixel number of a position; 0 never names a pixel.
uint32_t toPixelNumber(const PixelCoordinates& coordinates, const Size& sensor);
PixelCoordinates fromPixelNumber(uint32_t pixelNumber, const Size& sensor);

void appendLittleEndian(std::vector<uint8_t>& bytes, uint64_t value, std::size_t byteCount);

// Reads tables record by record: the progress step and the cancel test before each
// record, then exactly `recordSize` bytes, refused when the read function hands back
// fewer. `record` returns true once the terminator is seen.
VoidResult readRecords(const DeadPixelReadFunction& read, const Size& sensor, std::size_t recordSize,
                       const std::function<bool()>& advanceIsCancelled,
                       const std::function<ValueResult<bool>(std::span<const uint8_t>)>& record);

} // namespace deadpixels

} // namespace core

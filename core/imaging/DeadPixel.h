#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ValueResult.h"
#include "core/imaging/PixelCoordinates.h"

namespace core {

// A dead pixel and the good pixels that stand in for it: at most two, ascending,
// without duplicates.
class DeadPixel {
public:
    static constexpr uint64_t MAX_REPLACEMENTS = 2;

    explicit DeadPixel(const PixelCoordinates& coordinates) : m_coordinates(coordinates) {}

    const PixelCoordinates& getCoordinates() const { return m_coordinates; }
    const std::vector<PixelCoordinates>& getReplacements() const { return m_replacements; }

    // False, and nothing changes, when the list is full or already holds them.
    bool addReplacement(const PixelCoordinates& coordinates);
    bool removeReplacement(const PixelCoordinates& coordinates);
    void clearReplacements() { m_replacements.clear(); }

    bool operator==(const DeadPixel&) const = default;

    // Appends the 4-byte little-endian pixel number of this dead pixel.
    void writeToMemoryData(std::vector<uint8_t>& bytes, const Size& sensor) const;

    // The camera's dead-pixel table: one record per entry in list order, then a zero
    // record. Replacements are not part of it.
    static std::vector<uint8_t> serializeDeadPixels(const std::vector<DeadPixel>& deadPixels, const Size& sensor);

    // Reads records until the zero terminator. `progress` is advanced by one step
    // before every record (advanceByIsCancelled(1)); a cancelled task stops the read.
    template <typename Progress>
    static ValueResult<std::vector<DeadPixel>> deserializeDeadPixels(const DeadPixelReadFunction& read,
                                                                     const Size& sensor, Progress progress) {
        return readDeadPixelTable(read, sensor, [&progress] { return progress.advanceByIsCancelled(1); });
    }

    static ValueResult<std::vector<DeadPixel>> readDeadPixelTable(const DeadPixelReadFunction& read,
                                                                  const Size& sensor,
                                                                  const std::function<bool()>& advanceIsCancelled);

private:
    PixelCoordinates m_coordinates;
    std::vector<PixelCoordinates> m_replacements;
};

} // namespace core

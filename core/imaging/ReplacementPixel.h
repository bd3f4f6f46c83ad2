#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/ValueResult.h"
#include "core/imaging/PixelCoordinates.h"

namespace core {

// A good pixel as the camera stores it: it stands in for the dead pixels whose
// indices (positions in the ascending dead-pixel list) its slots A and B hold.
class ReplacementPixel {
public:
    explicit ReplacementPixel(const PixelCoordinates& coordinates) : m_coordinates(coordinates) {}

    const PixelCoordinates& getCoordinates() const { return m_coordinates; }

    bool hasPixelIndexA() const { return m_pixelIndexA.has_value(); }
    bool hasPixelIndexB() const { return m_pixelIndexB.has_value(); }
    // Throw std::bad_optional_access for an absent slot.
    uint16_t getPixelIndexA() const { return m_pixelIndexA.value(); }
    uint16_t getPixelIndexB() const { return m_pixelIndexB.value(); }
    void setPixelIndexA(uint16_t index) { m_pixelIndexA = index; }
    void setPixelIndexB(uint16_t index) { m_pixelIndexB = index; }
    void resetPixelIndexA() { m_pixelIndexA.reset(); }
    void resetPixelIndexB() { m_pixelIndexB.reset(); }

    // Same coordinates, and each slot absent in both or present in both with one index.
    bool operator==(const ReplacementPixel& other) const {
        return m_coordinates == other.m_coordinates && sameSlot(m_pixelIndexA, other.m_pixelIndexA) &&
               sameSlot(m_pixelIndexB, other.m_pixelIndexB);
    }

    // Appends the 8-byte record: slot B in bits 0-19, slot A in bits 20-39 (index,
    // then a 4-bit presence flag each) and the pixel number in bits 40-63.
    void writeToMemoryData(std::vector<uint8_t>& bytes, const Size& sensor) const;

    // The camera's replacement table: the records after the slot decollision, then
    // 8 zero bytes.
    static std::vector<uint8_t> serializeReplacements(const std::vector<ReplacementPixel>& replacements,
                                                      const Size& sensor);

    // Moves slot references between the two slots of each entry until no dead pixel
    // is named twice in slot A or twice in slot B. Meant for lists in which a dead
    // pixel is named by at most two entries.
    static std::vector<ReplacementPixel> deadPixelsSlotDecollision(std::vector<ReplacementPixel> replacements);

    // Reads records until one with pixel number 0; `progress` as for the dead-pixel table.
    template <typename Progress>
    static ValueResult<std::vector<ReplacementPixel>> deserializeReplacements(const DeadPixelReadFunction& read,
                                                                              const Size& sensor, Progress progress) {
        return readReplacementTable(read, sensor, [&progress] { return progress.advanceByIsCancelled(1); });
    }

    static ValueResult<std::vector<ReplacementPixel>>
    readReplacementTable(const DeadPixelReadFunction& read, const Size& sensor,
                         const std::function<bool()>& advanceIsCancelled);

private:
    static bool sameSlot(const std::optional<uint16_t>& a, const std::optional<uint16_t>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value() == b.value());
    }

    PixelCoordinates m_coordinates;
    std::optional<uint16_t> m_pixelIndexA;
    std::optional<uint16_t> m_pixelIndexB;
};

} // namespace core

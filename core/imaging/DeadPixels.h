#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/imaging/DeadPixel.h"
#include "core/imaging/PixelCoordinates.h"
#include "core/imaging/ReplacementPixel.h"

namespace core {

// The dead pixels of one sensor, each with its replacement list. Every change is
// checked as a whole before it takes effect: pixels inside the resolution, no
// replacement that is itself dead, at most two ascending replacements per dead
// pixel, no pixel replacing more than two. A plain value; no locks.
// An insertion into a set that passes the checks costs a few logarithmic look-ups:
// only the new entry and the users of its replacements can break them.
class DeadPixels {
public:
    using Map = std::map<PixelCoordinates, std::vector<PixelCoordinates>>;

    static const std::string CSV_DELIMITER;
    static const std::vector<std::string> DEAD_PIXELS_HEADER;
    static const std::vector<std::string> DEAD_PIXELS_FRENCH_HEADER;
    static const std::vector<std::string> REPLACEMENTS_HEADER;
    // Slot indices are 16 bits wide.
    static constexpr std::size_t MAX_DEAD_PIXELS = 65535;

    // 640 × 480, no dead pixels.
    DeadPixels() = default;

    std::size_t getSize() const { return m_deadPixelToReplacementsMap.size(); }
    const Size& getResolutionInPixels() const { return m_resolution; }
    const Map& getDeadPixelToReplacementsMap() const { return m_deadPixelToReplacementsMap; }

    bool containsDeadPixel(const PixelCoordinates& coordinates) const;
    std::optional<DeadPixel> getDeadPixel(const PixelCoordinates& coordinates) const;
    bool erasePixel(const PixelCoordinates& coordinates);

    // Adds the dead pixel or replaces its entry; the pixel stops replacing others.
    // On error the set is unchanged.
    VoidResult insertPixel(const DeadPixel& deadPixel);

    std::vector<DeadPixel> createDeadPixelsList() const;

    // Checks a candidate map against this set's resolution and derives the camera's
    // replacement list, slot A filled before slot B.
    ValueResult<std::vector<ReplacementPixel>> createAndCheckReplacementsList(const Map& map) const;

    // Joins the two lists read from the camera into a new 640 × 480 set.
    static ValueResult<DeadPixels> createDeadPixels(const std::vector<DeadPixel>& deadPixels,
                                                    const std::vector<ReplacementPixel>& replacements);

    // Gives every dead pixel exactly one new replacement at minimum total cost. When
    // that cannot be done (more than two thirds of the sensor dead) the set stays
    // as it was; failures are only logged.
    void recomputeReplacements();

    std::vector<uint8_t> serializeDeadPixels() const;
    // A set that fails its checks gives "Invalid dead pixels data!" with the check's
    // detail: an empty table written to the camera would wipe every replacement.
    ValueResult<std::vector<uint8_t>> serializeReplacements() const;

    // ";"-separated text with 1-based rows and columns, optionally with the
    // replacement columns. The import also reads "," and the French header, and
    // changes the set only when the whole file is valid.
    VoidResult exportPixelsToCSV(const std::string& path, bool withReplacements) const;
    VoidResult importPixelsFromCSV(const std::string& path, bool withReplacements);

    // Two 1-based decimal fields to coordinates inside the resolution, or nothing.
    std::optional<PixelCoordinates> getCoordinatesFromString(const std::string& column, const std::string& row) const;

    // The resolution and the map; the index below follows from the map.
    bool operator==(const DeadPixels& other) const;

private:
    // Each replacement pixel with the dead pixels using it, once per list entry.
    using Users = std::multimap<PixelCoordinates, PixelCoordinates>;

    bool isInside(const PixelCoordinates& coordinates) const;
    // The checks of one entry, in the whole check's order; isDead(pixel) tells whether
    // a pixel is dead in the map the entry belongs to.
    template <typename IsDead>
    VoidResult checkEntry(const PixelCoordinates& deadPixel, const std::vector<PixelCoordinates>& replacements,
                          const IsDead& isDead) const;
    // The whole-map check of insertPixel's candidate, answered from the index.
    VoidResult checkInsertion(const PixelCoordinates& deadPixel,
                              const std::vector<PixelCoordinates>& replacements) const;
    VoidResult insertByWholeCheck(const PixelCoordinates& deadPixel, std::vector<PixelCoordinates> replacements);
    void unlinkReplacements(const PixelCoordinates& deadPixel, const std::vector<PixelCoordinates>& replacements);
    // A new map with its index; `checked` says whether it passes the checks.
    void takeMap(Map map, bool checked);
    // One replacement per dead pixel of the map, in place; the map is untouched on error.
    VoidResult matchReplacements(Map& map) const;

    Size m_resolution{640, 480};
    Map m_deadPixelToReplacementsMap;
    Users m_users;
    // The map passes createAndCheckReplacementsList; only recomputeReplacements can
    // leave a set that does not, and such a set is checked whole on insertion.
    bool m_checked = true;
};

} // namespace core

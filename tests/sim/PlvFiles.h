#pragma once

#include "tests/sim/FileStore.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

// Builds CBOR items by hand, head by head, in the order given: the camera's documents
// as they lie in its file store, and broken ones for tests. Definite lengths only.
class CborWriter {
public:
    CborWriter& map(uint64_t pairs);
    CborWriter& array(uint64_t elements);
    CborWriter& text(const std::string& value);
    CborWriter& unsignedInteger(uint64_t value);
    // -1 - magnitude, CBOR's own form.
    CborWriter& negativeInteger(uint64_t magnitude);
    CborWriter& bytes(std::span<const uint8_t> value);
    const std::vector<uint8_t>& data() const { return m_data; }

private:
    void head(uint8_t major, uint64_t value);
    std::vector<uint8_t> m_data;
};

using PlvPaletteColours = std::array<std::array<uint8_t, 3>, 256>;

// A palette file: the map "data" (red, green, blue, 0 per colour), "name", "version" 0.
std::vector<uint8_t> plvPaletteDocument(const std::string& name, const PlvPaletteColours& colours);
// A dead-pixel file: the map "pixels" ([x, y] each, x the column) and "version".
std::vector<uint8_t> plvDeadPixelsDocument(const std::vector<std::array<uint32_t, 2>>& pixels, uint64_t version = 1);

// What the core holds at power-on: palette i (0..15) named plvPaletteName(i) with the
// colours plvPaletteColours(i), and the two dead-pixel lists.
struct PlvFilesOptions {
    // False: no "/palettes" directory at all, as on a core whose palettes were never written.
    bool palettes = true;
    std::vector<std::array<uint32_t, 2>> userDeadPixels{{10, 20}, {1279, 1023}};
    std::vector<std::array<uint32_t, 2>> factoryDeadPixels{{0, 0}, {640, 512}};
};

// "Factory 1" .. "Factory 14", "User 1", "User 2".
std::string plvPaletteName(uint32_t index);
// Colour k of palette i: (k, 255 - k, i).
PlvPaletteColours plvPaletteColours(uint32_t index);
void installPlvFiles(FileStore& files, const PlvFilesOptions& options);

} // namespace sim

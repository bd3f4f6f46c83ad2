/*
 * Builds the simulated camera's palette and dead-pixel files as CBOR and writes them into a
 * FileStore. CborWriter appends each item's head, and for texts and byte strings the payload, to
 * one growing buffer in call order. A caller must therefore emit a map's keys and values, or an
 * array's elements, right after the head that counted them. The document builders drive CborWriter
 * in that order, and installPlvFiles feeds them the generated names and colours.
 */
#include "tests/sim/PlvFiles.h"

namespace sim {

CborWriter& CborWriter::map(uint64_t pairs) {
    head(5, pairs);
    return *this;
}

CborWriter& CborWriter::array(uint64_t elements) {
    head(4, elements);
    return *this;
}

CborWriter& CborWriter::text(const std::string& value) {
    head(3, value.size());
    m_data.insert(m_data.end(), value.begin(), value.end());
    return *this;
}

CborWriter& CborWriter::unsignedInteger(uint64_t value) {
    head(0, value);
    return *this;
}

CborWriter& CborWriter::negativeInteger(uint64_t magnitude) {
    head(1, magnitude);
    return *this;
}

CborWriter& CborWriter::bytes(std::span<const uint8_t> value) {
    head(2, value.size());
    m_data.insert(m_data.end(), value.begin(), value.end());
    return *this;
}

// The shortest head: the value itself below 24, else 1, 2, 4 or 8 big-endian bytes.
void CborWriter::head(uint8_t major, uint64_t value) {
    const uint8_t type = static_cast<uint8_t>(major << 5);
    if (value < 24) {
        m_data.push_back(static_cast<uint8_t>(type | value));
        return;
    }
    // Example: major 3 with value 300 is above 0xFF but not above 0xFFFF, so size is 2 and the
    // head is 0x79 followed by 0x01, 0x2C, high byte first.
    int size = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
    const uint8_t info = size == 1 ? 24 : size == 2 ? 25 : size == 4 ? 26 : 27;
    m_data.push_back(static_cast<uint8_t>(type | info));
    for (int i = size - 1; i >= 0; --i) {
        m_data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

std::vector<uint8_t> plvPaletteDocument(const std::string& name, const PlvPaletteColours& colours) {
    std::vector<uint8_t> data;
    for (const auto& colour : colours) {
        // Each colour takes four bytes, so the 256 colours of a PlvPaletteColours make a 1024-byte
        // string.
        data.insert(data.end(), {colour[0], colour[1], colour[2], 0});
    }
    CborWriter writer;
    writer.map(3).text("data").bytes(data).text("name").text(name).text("version").unsignedInteger(0);
    return writer.data();
}

std::vector<uint8_t> plvDeadPixelsDocument(const std::vector<std::array<uint32_t, 2>>& pixels, uint64_t version) {
    CborWriter writer;
    // The array's count is written before its elements, so the loop below must add exactly
    // pixels.size() pairs to keep the document well formed.
    writer.map(2).text("pixels").array(pixels.size());
    for (const auto& [x, y] : pixels) {
        writer.array(2).unsignedInteger(x).unsignedInteger(y);
    }
    writer.text("version").unsignedInteger(version);
    return writer.data();
}

std::string plvPaletteName(uint32_t index) {
    // Index 13 gives "Factory 14", 14 gives "User 1" and 15 gives "User 2"; indexes past 15 keep
    // counting users.
    return index < 14 ? "Factory " + std::to_string(index + 1) : "User " + std::to_string(index - 13);
}

PlvPaletteColours plvPaletteColours(uint32_t index) {
    PlvPaletteColours colours{};
    for (uint32_t k = 0; k < colours.size(); ++k) {
        // The index is narrowed to eight bits, so an index of 256 would repeat palette 0's
        // colours.
        colours[k] = {static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k), static_cast<uint8_t>(index)};
    }
    return colours;
}

void installPlvFiles(FileStore& files, const PlvFilesOptions& options) {
    if (options.palettes) {
        for (uint32_t i = 0; i < 16; ++i) {
            files.writeFile("/palettes/" + std::to_string(i) + ".cbor",
                            plvPaletteDocument(plvPaletteName(i), plvPaletteColours(i)));
        }
    }
    // Both dead-pixel files are written whether or not palettes are, each with
    // plvDeadPixelsDocument's default version 1.
    files.writeFile("/deadpixels.cbor", plvDeadPixelsDocument(options.userDeadPixels));
    files.writeFile("/deadpixels_factory.cbor", plvDeadPixelsDocument(options.factoryDeadPixels));
}

} // namespace sim

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rkilib {

// A named colour table for the 256 grey levels, held both as RGB and as JFIF YCbCr
// (Cb and Cr offset by 128). Setting one table recomputes the other from it; the
// conversion loses precision, so only the table that was set is kept exactly.
// A plain value: no locks, copy freely.
class Palette {
public:
    using Color = std::array<uint8_t, 3>;
    using Table = std::array<Color, 256>;

    static constexpr std::size_t ENTRY_COUNT = 256;
    // Size of a raw colour table: 256 entries of R, G, B.
    static constexpr std::size_t RAW_TABLE_SIZE = ENTRY_COUNT * 3;

    static const std::string DEFAULT_PALETTE_NAME;

    // "gray": entry i is (i, i, i).
    Palette();
    Palette(const std::string& name, const Table& rgb);

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    const Table& getRgb() const { return m_rgb; }
    const Table& getYCbCr() const { return m_yCbCr; }
    void setRgb(const Table& rgb);
    void setYCbCr(const Table& yCbCr);

    // Compares the name and the RGB table; the derived YCbCr table is not compared.
    bool operator==(const Palette& other) const;
    bool operator!=(const Palette& other) const { return !(*this == other); }

    static void convertRGBtoYCbCr(const Table& rgb, Table& yCbCr);
    static void convertYCbCrtoRGB(const Table& yCbCr, Table& rgb);

    // Readers and writers return false on any failure and give no reason. A reader that
    // fails leaves the colour tables unchanged; the file readers name the palette after
    // the file's stem (readFromPltFile as soon as the file opens).

    // Exactly RAW_TABLE_SIZE bytes, R, G, B per entry. The name is kept.
    static bool readFromHex(std::vector<uint8_t> bytes, Palette& palette);
    static bool readFromHexFile(const std::string& path, Palette& palette);
    // PLT text: 256 lines "R;G;B" in decimal, each ending in "\n". Write, flush and close
    // failures give false (the file may then be incomplete).
    static bool saveAsPltFile(const std::string& path, const Palette& palette);
    static bool readFromString(const std::string& text, Palette& palette);
    static bool readFromPltFile(const std::string& path, Palette& palette);

private:
    std::string m_name;
    Table m_rgb;
    Table m_yCbCr;
};

} // namespace rkilib

/*
 * Keeps a 256-entry colour table as RGB and as JFIF YCbCr, and moves it to and from raw byte
 * tables and decimal PLT text. Every way of changing the colours goes through setRgb or setYCbCr,
 * and each recomputes the other table, so the two stay paired. The readers fill a local table and
 * commit it only on success. The file readers also rename the palette from the path's stem. Every
 * conversion rounds half away from zero and then clamps each channel to 0..255.
 */
#include "rkilib/Palette.h"

#include "rkilib/DecimalField.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace rkilib {

const std::string Palette::DEFAULT_PALETTE_NAME = "gray";

namespace {

// Halves away from zero, as a signed 32-bit value.
int32_t roundToInt(double value) {
    return static_cast<int32_t>(std::lround(value));
}

uint8_t clampToByte(int32_t value) {
    // Keeps each channel in range. For example, pure red's Cr rounds to 128, plus 128 gives 256,
    // and it is stored as 255.
    return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 255));
}

// One "R;G;B" line; empty pieces between delimiters are dropped.
std::optional<Palette::Color> parseLine(std::string_view line) {
    // Exactly three non-empty pieces are needed: "1;;2;3" passes as three, while "1;2" fails.
    const auto pieces = splitNonEmpty(line, ';');
    Palette::Color color{};
    if (pieces.size() != color.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < color.size(); ++i) {
        // Each piece must parse as a decimal in 0..255; a 256 or a -1 rejects the whole line.
        const auto value = parseDecimalInt32(pieces[i]);
        if (!value || *value < 0 || *value > 255) {
            return std::nullopt;
        }
        color[i] = static_cast<uint8_t>(*value);
    }
    return color;
}

std::string stemOf(const std::string& path) {
    // Directory and extension are dropped, so a path ending in "hot.plt" names the palette "hot".
    return std::filesystem::path(path).stem().string();
}

} // namespace

// Every image starts with the grey ramp: its tables are computed once, then copied.
Palette::Palette() : m_name(DEFAULT_PALETTE_NAME) {
    // A function-local static, so the ramp and its YCbCr form are computed only on the first
    // default construction.
    static const std::pair<Table, Table> GRAY = [] {
        std::pair<Table, Table> tables{};
        for (std::size_t i = 0; i < ENTRY_COUNT; ++i) {
            const auto level = static_cast<uint8_t>(i);
            tables.first[i] = {level, level, level};
        }
        // For the grey ramp, Cb and Cr come to about 0, so entry i becomes (i, 128, 128).
        convertRGBtoYCbCr(tables.first, tables.second);
        return tables;
    }();
    m_rgb = GRAY.first;
    m_yCbCr = GRAY.second;
}

Palette::Palette(const std::string& name, const Table& rgb) : m_name(name), m_rgb(rgb) {
    convertRGBtoYCbCr(m_rgb, m_yCbCr);
}

void Palette::setRgb(const Table& rgb) {
    m_rgb = rgb;
    convertRGBtoYCbCr(m_rgb, m_yCbCr);
}

void Palette::setYCbCr(const Table& yCbCr) {
    m_yCbCr = yCbCr;
    convertYCbCrtoRGB(m_yCbCr, m_rgb);
}

bool Palette::operator==(const Palette& other) const {
    return m_name == other.m_name && m_rgb == other.m_rgb;
}

void Palette::convertRGBtoYCbCr(const Table& rgb, Table& yCbCr) {
    for (std::size_t i = 0; i < ENTRY_COUNT; ++i) {
        const double r = rgb[i][0];
        const double g = rgb[i][1];
        const double b = rgb[i][2];
        // For pure red (255, 0, 0): y = 76.245, cb = -43.03 and cr = 127.5, stored as (76, 85,
        // 255).
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        const double cb = -0.16874 * r - 0.33126 * g + 0.5 * b;
        const double cr = 0.5 * r - 0.418689 * g - 0.08131 * b;
        // The offset is added after rounding.
        yCbCr[i] = {clampToByte(roundToInt(y)), clampToByte(roundToInt(cb) + 128),
                    clampToByte(roundToInt(cr) + 128)};
    }
}

void Palette::convertYCbCrtoRGB(const Table& yCbCr, Table& rgb) {
    for (std::size_t i = 0; i < ENTRY_COUNT; ++i) {
        const double y = yCbCr[i][0];
        // The 128 offset is removed in int, so values below 128 become negative.
        const double cb = static_cast<double>(int{yCbCr[i][1]} - 128);
        const double cr = static_cast<double>(int{yCbCr[i][2]} - 128);
        // Precision is lost on the way back: the red entry (76, 85, 255) converts to (254, 0, 0),
        // not (255, 0, 0).
        rgb[i] = {clampToByte(roundToInt(1.402 * cr + y)),
                  clampToByte(roundToInt(y - 0.34414 * cb - 0.71414 * cr)),
                  clampToByte(roundToInt(y + 1.772 * cb))};
    }
}

bool Palette::readFromHex(std::vector<uint8_t> bytes, Palette& palette) {
    // Any other length is rejected before the palette is touched.
    if (bytes.size() != RAW_TABLE_SIZE) {
        return false;
    }
    Table rgb;
    for (std::size_t i = 0; i < ENTRY_COUNT; ++i) {
        rgb[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    }
    palette.setRgb(rgb);
    return true;
}

bool Palette::readFromHexFile(const std::string& path, Palette& palette) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    // A directory opens but has no regular size.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size != RAW_TABLE_SIZE) {
        return false;
    }
    std::vector<uint8_t> bytes(RAW_TABLE_SIZE);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that yields fewer bytes than its size promised fails here, before the name changes.
    if (file.gcount() != static_cast<std::streamsize>(bytes.size())) {
        return false;
    }
    // readFromHex cannot fail at this point, because the byte count is already exact.
    palette.setName(stemOf(path));
    return readFromHex(std::move(bytes), palette);
}

bool Palette::saveAsPltFile(const std::string& path, const Palette& palette) {
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        return false;
    }
    for (const Color& color : palette.m_rgb) {
        // unsigned{} prints each byte as a number, not as a character.
        file << unsigned{color[0]} << ';' << unsigned{color[1]} << ';' << unsigned{color[2]} << '\n';
        if (!file.flush()) {
            return false; // a full disk must not pass for a saved palette
        }
    }
    file.close();
    // close() writes out what is left; a failure there sets failbit, which this result reports.
    return !file.fail();
}

bool Palette::readFromString(const std::string& text, Palette& palette) {
    Table rgb;
    std::size_t lines = 0;
    std::size_t start = 0;
    // Lines split on '\n' only. A last line without a newline still counts, and a trailing newline
    // adds no empty line, because the loop stops at the end of the text.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // A 257th line fails before it is parsed, so rgb is never written past its end.
        if (lines == ENTRY_COUNT) {
            return false;
        }
        const auto color = parseLine(std::string_view(text).substr(start, end - start));
        if (!color) {
            return false;
        }
        rgb[lines++] = *color;
        start = end + 1;
    }
    // Fewer than 256 lines fail; empty text has 0 lines.
    if (lines != ENTRY_COUNT) {
        return false;
    }
    palette.setRgb(rgb);
    return true;
}

bool Palette::readFromPltFile(const std::string& path, Palette& palette) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    palette.setName(stemOf(path));
    // Reaching the end of the file is expected here; only bad() marks a read error.
    if (file.bad()) {
        return false;
    }
    return readFromString(text, palette);
}

} // namespace rkilib

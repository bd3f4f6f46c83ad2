/*
 * Tests Palette: the default gray ramp, the RGB/YCbCr conversions and how setting one table
 * derives the other, equality, the semicolon-separated PLT text format read from strings and files
 * and written back, and raw 768-byte colour tables. Helpers write fixtures into a per-test
 * temporary directory, build ramp text line by line, and supply a "hot" palette with three
 * differing channels as the pre-state. Failing reads are checked to leave that pre-state
 * untouched, and file reads also show when the name is replaced by the file stem.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "rkilib/Palette.h"

using rkilib::Palette;

namespace {

std::filesystem::path tempDir() {
    // The gtest seed and the current test name keep each test's directory separate, and
    // create_directories accepts a directory that already exists.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("teskpy-palette-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode writes line ends byte for byte, so CRLF fixtures stay CRLF.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

// n lines "i;i;i" for i = 0.., each with the given line end.
std::string rampText(std::size_t lines, const std::string& end = "\n") {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        // Values wrap at 256, so rampText(257) ends with a second 0;0;0 line.
        const std::string v = std::to_string(i % 256);
        text += v + ";" + v + ";" + v + end;
    }
    return text;
}

// Every entry holds the same colour, so a conversion result can be checked at both ends of the
// table.
Palette::Table uniformTable(Palette::Color color) {
    Palette::Table table;
    table.fill(color);
    return table;
}

Palette hotPalette() {
    Palette::Table rgb;
    for (std::size_t i = 0; i < 256; ++i) {
        // Entry i is {i, 255 - i, i / 2}; for example, entry 10 is {10, 245, 5}.
        rgb[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
    }
    return Palette("hot", rgb);
}

} // namespace

TEST(Palette, DefaultIsGrayRamp) {
    const Palette palette;
    EXPECT_EQ(palette.getName(), "gray");
    EXPECT_EQ(Palette::DEFAULT_PALETTE_NAME, "gray");
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        ASSERT_EQ(palette.getRgb()[i], (Palette::Color{v, v, v})) << i;
        // Gray carries no chroma, so Cb and Cr sit at the midpoint 128.
        ASSERT_EQ(palette.getYCbCr()[i], (Palette::Color{v, 128, 128})) << i;
    }
}

TEST(Palette, ConversionFormulas) {
    struct Row {
        Palette::Color in;
        Palette::Color out;
    };
    const Row rgbToYCbCr[] = {
        {{255, 0, 0}, {76, 85, 255}}, // Cr 256 clamps
        {{0, 255, 0}, {150, 44, 21}},
        {{0, 0, 255}, {29, 255, 107}},
        {{128, 64, 32}, {79, 101, 163}},
    };
    for (const Row& row : rgbToYCbCr) {
        SCOPED_TRACE(::testing::PrintToString(row.in));
        Palette::Table out;
        Palette::convertRGBtoYCbCr(uniformTable(row.in), out);
        EXPECT_EQ(out[0], row.out);
        EXPECT_EQ(out[255], row.out);
    }
    // Results stay within 0..255 per channel. {76, 85, 255}, the YCbCr of pure red, comes back as
    // {254, 0, 0}, so the round trip is not exact.
    const Row yCbCrToRgb[] = {
        {{76, 85, 255}, {254, 0, 0}},
        {{79, 101, 163}, {128, 63, 31}},
        {{0, 0, 0}, {0, 135, 0}},
        {{255, 255, 255}, {255, 121, 255}},
        {{0, 128, 128}, {0, 0, 0}},
        {{255, 128, 128}, {255, 255, 255}},
    };
    for (const Row& row : yCbCrToRgb) {
        SCOPED_TRACE(::testing::PrintToString(row.in));
        Palette::Table out;
        Palette::convertYCbCrtoRGB(uniformTable(row.in), out);
        EXPECT_EQ(out[0], row.out);
        EXPECT_EQ(out[255], row.out);
    }
}

TEST(Palette, SettingOneTableDerivesTheOtherAndEqualityIgnoresYCbCr) {
    Palette viaRgb("p", uniformTable({255, 0, 0}));
    // The constructor sets RGB and derives the YCbCr table with the same result as
    // convertRGBtoYCbCr.
    EXPECT_EQ(viaRgb.getYCbCr()[7], (Palette::Color{76, 85, 255}));

    Palette viaYCbCr;
    viaYCbCr.setName("p");
    viaYCbCr.setYCbCr(uniformTable({76, 85, 255}));
    EXPECT_EQ(viaYCbCr.getYCbCr()[7], (Palette::Color{76, 85, 255})); // kept as given
    EXPECT_EQ(viaYCbCr.getRgb()[7], (Palette::Color{254, 0, 0}));

    // Same name and RGB, different YCbCr tables: equal.
    viaYCbCr.setYCbCr(uniformTable({0, 0, 0}));
    // {0, 135, 0} is what YCbCr {0, 0, 0} converts to, so a and viaYCbCr share name and RGB while
    // their YCbCr tables differ.
    Palette a("p", uniformTable({0, 135, 0}));
    ASSERT_NE(a.getYCbCr(), viaYCbCr.getYCbCr());
    EXPECT_TRUE(a == viaYCbCr);
    EXPECT_FALSE(a != viaYCbCr);

    Palette renamed = a;
    renamed.setName("q");
    // The name takes part in equality, while the copy's tables stay the same.
    EXPECT_NE(renamed, a);
    EXPECT_EQ(renamed.getRgb(), a.getRgb());
}

TEST(Palette, PltRoundTripAndExactText) {
    const auto dir = tempDir();
    const auto grayPath = (dir / "gray.plt").string();
    ASSERT_TRUE(Palette::saveAsPltFile(grayPath, Palette()));
    // Each line is r;g;b in decimal ending in a single LF, with no header and no name.
    EXPECT_EQ(readFile(grayPath), rampText(256));

    const Palette hot = hotPalette();
    const auto hotPath = (dir / "hot.plt").string();
    ASSERT_TRUE(Palette::saveAsPltFile(hotPath, hot));
    Palette loaded;
    ASSERT_TRUE(Palette::readFromPltFile(hotPath, loaded));
    EXPECT_EQ(loaded, hot);
    // Reading rederives YCbCr from the loaded RGB, so it matches the table the constructor built.
    EXPECT_EQ(loaded.getYCbCr(), hot.getYCbCr());
    std::filesystem::remove_all(dir);
}

TEST(Palette, PltTextParsing) {
    const std::string tail = rampText(255).substr(rampText(1).size()) + "255;255;255\n"; // lines 1..255
    struct Row {
        const char* name;
        std::string text;
        bool ok;
        Palette::Color first;
    };
    const Row rows[] = {
        {"256 lines", rampText(256), true, {0, 0, 0}},
        {"no final line end", rampText(256).substr(0, rampText(256).size() - 1), true, {0, 0, 0}},
        {"CRLF", rampText(256, "\r\n"), true, {0, 0, 0}},
        {"255 lines", rampText(255), false, {}},
        {"257 lines", rampText(257), false, {}},
        {"second final line end", rampText(256) + "\n", false, {}},
        // Appended: GCC 12 takes "text" + a temporary string for an overlapping memcpy (-Wrestrict).
        {"blank line inside", std::string("\n").append(rampText(256), 0, rampText(256).size() - 1), false, {}},
        {"empty text", "", false, {}},
        {"empty pieces dropped", ";1;;2;3;\n" + tail, true, {1, 2, 3}},
        {"leading blank", " 7;8;9\n" + tail, true, {7, 8, 9}},
        {"plus sign", "+7;8;9\n" + tail, true, {7, 8, 9}},
        {"trailing letter", "7x;8;9\n" + tail, true, {7, 8, 9}},
        {"letter alone", "x;8;9\n" + tail, false, {}},
        {"sign alone", "-;8;9\n" + tail, false, {}},
        {"blank field", " ;8;9\n" + tail, false, {}},
        {"256", "256;8;9\n" + tail, false, {}},
        {"-1", "-1;8;9\n" + tail, false, {}},
        {"beyond i32", "4294967296;8;9\n" + tail, false, {}},
        {"two fields", "7;8\n" + tail, false, {}},
        {"four fields", "7;8;9;10\n" + tail, false, {}},
    };
    const Palette original = hotPalette();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Palette palette = original;
        // readFromString leaves the name alone in every row, whether the read succeeds or fails.
        ASSERT_EQ(Palette::readFromString(row.text, palette), row.ok);
        EXPECT_EQ(palette.getName(), "hot");
        if (row.ok) {
            EXPECT_EQ(palette.getRgb()[0], row.first);
            EXPECT_EQ(palette.getRgb()[255], (Palette::Color{255, 255, 255}));
            Palette::Table expectedYCbCr;
            Palette::convertRGBtoYCbCr(palette.getRgb(), expectedYCbCr);
            EXPECT_EQ(palette.getYCbCr(), expectedYCbCr);
        } else {
            // A rejected text leaves both tables as they were, so the palette changes only on a
            // full parse.
            EXPECT_EQ(palette.getRgb(), original.getRgb());
            EXPECT_EQ(palette.getYCbCr(), original.getYCbCr());
        }
    }
}

TEST(Palette, PltFileNamesAndFailures) {
    const auto dir = tempDir();
    Palette palette = hotPalette();
    // A file that cannot be opened changes nothing, not even the name.
    EXPECT_FALSE(Palette::readFromPltFile((dir / "missing.plt").string(), palette));
    EXPECT_EQ(palette.getName(), "hot");

    // A file that opens but does not parse takes the stem and keeps the colours.
    writeFile(dir / "iron.plt", "1;2\n");
    EXPECT_FALSE(Palette::readFromPltFile((dir / "iron.plt").string(), palette));
    EXPECT_EQ(palette.getName(), "iron");
    EXPECT_EQ(palette.getRgb(), hotPalette().getRgb());

    // The name is the path's stem. std::filesystem treats .plt as having no extension, so the
    // whole name stays, and a.b.plt loses only its last extension.
    writeFile(dir / ".plt", rampText(256));
    ASSERT_TRUE(Palette::readFromPltFile((dir / ".plt").string(), palette));
    EXPECT_EQ(palette.getName(), ".plt");
    writeFile(dir / "a.b.plt", rampText(256));
    ASSERT_TRUE(Palette::readFromPltFile((dir / "a.b.plt").string(), palette));
    EXPECT_EQ(palette.getName(), "a.b");

    // Saving reports false when the file cannot be created because its directory does not exist.
    EXPECT_FALSE(Palette::saveAsPltFile((dir / "no" / "such" / "dir.plt").string(), palette));
    std::filesystem::remove_all(dir);
}

TEST(Palette, PltSaveReportsAFullDisk) {
    // Writes to /dev/full open but then fail for lack of space, so this checks that saveAsPltFile
    // reports a failed write and not only a failed open; platforms without /dev/full skip the
    // test.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_FALSE(Palette::saveAsPltFile("/dev/full", Palette()));
}

TEST(Palette, RawColourTables) {
    std::vector<uint8_t> bytes(768);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte i is i * 7 modulo 256, so entry 1, made of bytes 3 to 5, is {21, 28, 35}: the table
        // is 256 RGB triples in order.
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    const Palette original = hotPalette();
    for (std::size_t size : {0u, 767u, 769u}) {
        SCOPED_TRACE(size);
        Palette palette = original;
        std::vector<uint8_t> wrong(bytes.begin(), bytes.begin() + std::min<std::size_t>(size, 768));
        // The 769-byte case is padded with ones. Only exactly 768 bytes is accepted, and a
        // rejected size leaves the RGB table untouched.
        wrong.resize(size, 1);
        EXPECT_FALSE(Palette::readFromHex(wrong, palette));
        EXPECT_EQ(palette.getRgb(), original.getRgb());
    }
    Palette palette = original;
    ASSERT_TRUE(Palette::readFromHex(bytes, palette));
    // readFromHex keeps the current name, while readFromHexFile below takes the file stem.
    EXPECT_EQ(palette.getName(), "hot");
    EXPECT_EQ(palette.getRgb()[1], (Palette::Color{21, 28, 35}));
    EXPECT_EQ(palette.getRgb()[255], (Palette::Color{bytes[765], bytes[766], bytes[767]}));

    const auto dir = tempDir();
    writeFile(dir / "fire.bin", std::string(bytes.begin(), bytes.end()));
    Palette fromFile;
    ASSERT_TRUE(Palette::readFromHexFile((dir / "fire.bin").string(), fromFile));
    EXPECT_EQ(fromFile.getName(), "fire");
    EXPECT_EQ(fromFile.getRgb(), palette.getRgb());

    writeFile(dir / "short.bin", std::string(767, '\1'));
    Palette untouched = original;
    EXPECT_FALSE(Palette::readFromHexFile((dir / "short.bin").string(), untouched));
    // A short file, a directory and a missing path all fail, and the final equality also shows
    // that the name was not replaced.
    EXPECT_FALSE(Palette::readFromHexFile(dir.string(), untouched)); // a directory
    EXPECT_FALSE(Palette::readFromHexFile((dir / "missing.bin").string(), untouched));
    EXPECT_EQ(untouched, original);
    std::filesystem::remove_all(dir);
}

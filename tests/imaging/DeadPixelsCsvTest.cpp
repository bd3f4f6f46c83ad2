/*
 * Tests CSV export and import of DeadPixels through a fixture that gives each test its own
 * temporary directory, with helpers that build a path in it, write text to a file and read a file
 * back byte for byte. Export writes a semicolon header and 1-based "row;column" lines, and appends
 * replacement pairs when asked. Import accepts a semicolon or comma delimiter and an English or
 * French two-column header, and recomputes replacements when they are not read. Every import error
 * must leave the set as it was. The last test checks the text-to-coordinate parser on its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/imaging/DeadPixels.h"
#include "tests/imaging/DeadPixelFixtures.h"

using core::DeadPixels;
using tests::px;

namespace {

class DeadPixelsCsv : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name joins the process id and the current test name, so concurrent test
        // processes and tests do not share files; TearDown removes it with everything written
        // inside.
        m_directory = std::filesystem::temp_directory_path() /
                      ("teskpy-csv-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_directory);
    }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    // Every helper defaults to "pixels.csv", so a test that exports and then reads needs no name.
    std::string path(const std::string& name = "pixels.csv") const { return (m_directory / name).string(); }

    std::string write(const std::string& text, const std::string& name = "pixels.csv") const {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is handed to an import; binary mode keeps "\r\n" and a missing
        // final line feed exactly as given.
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    std::string read(const std::string& name = "pixels.csv") const {
        // Binary mode returns the bytes unchanged, so the comparisons also check line endings.
        std::ifstream file(path(name), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path m_directory;
};

// Three dead pixels: one with two replacements, one with one, and the far corner (479, 639) with
// none. EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions that
// return void.
DeadPixels sampleSet() {
    DeadPixels set;
    EXPECT_TRUE(set.insertPixel(tests::dead(px(0, 0), {px(0, 1), px(1, 0)})).isOk());
    EXPECT_TRUE(set.insertPixel(tests::dead(px(4, 6), {px(3, 6)})).isOk());
    EXPECT_TRUE(set.insertPixel(tests::dead(px(479, 639), {})).isOk());
    return set;
}

} // namespace

TEST_F(DeadPixelsCsv, ExportLayout) {
    // An empty set still writes the header line.
    ASSERT_TRUE(DeadPixels().exportPixelsToCSV(path(), false).isOk());
    EXPECT_EQ(read(), "Row;Column\n");

    ASSERT_TRUE(sampleSet().exportPixelsToCSV(path(), false).isOk());
    // Coordinates are written 1-based in coordinate order: px(4, 6) becomes "5;7" and px(479, 639)
    // becomes "480;640".
    EXPECT_EQ(read(), "Row;Column\n1;1\n5;7\n480;640\n");

    ASSERT_TRUE(sampleSet().exportPixelsToCSV(path(), true).isOk());
    // The header always names two replacement pairs, but each row carries only the pairs its pixel
    // has: "5;7;4;7" has one and "480;640" has none.
    EXPECT_EQ(read(), "Row;Column;Replacement 1 Row;Replacement 1 Column;Replacement 2 Row;Replacement 2 Column\n"
                      "1;1;1;2;2;1\n5;7;4;7\n480;640\n");
}

TEST_F(DeadPixelsCsv, ExportReportsOpenAndWriteFailures) {
    // The parent directory is never created, so opening the file fails.
    const auto unopenable = sampleSet().exportPixelsToCSV(path("missing-dir/pixels.csv"), false);
    EXPECT_EQ(unopenable.getGeneralErrorMessage(), "Error exporting dead pixels");
    EXPECT_EQ(unopenable.getDetailErrorMessage(), "Unable to open file!");

    // /dev/full opens, but every write to it fails, which exercises the write-failure path rather
    // than the open failure.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const auto full = sampleSet().exportPixelsToCSV("/dev/full", true);
    EXPECT_EQ(full.getGeneralErrorMessage(), "Error exporting dead pixels");
    EXPECT_EQ(full.getDetailErrorMessage(), "Unable to write file!");
}

TEST_F(DeadPixelsCsv, RoundTripWithAndWithoutReplacements) {
    const DeadPixels original = sampleSet();
    ASSERT_TRUE(original.exportPixelsToCSV(path(), true).isOk());
    DeadPixels imported;
    ASSERT_TRUE(imported.importPixelsFromCSV(path(), true).isOk());
    // With replacements, exporting and importing again gives back an equal set.
    EXPECT_EQ(imported, original);

    // Without replacements every dead pixel is given exactly one new one.
    ASSERT_TRUE(original.exportPixelsToCSV(path(), false).isOk());
    // The set already holds the same pixels, so any difference in replacements comes from the
    // import and not from the old content.
    DeadPixels recomputed = sampleSet();
    ASSERT_TRUE(recomputed.importPixelsFromCSV(path(), false).isOk());
    EXPECT_EQ(recomputed.getSize(), 3u);
    for (const auto& [pixel, replacements] : recomputed.getDeadPixelToReplacementsMap()) {
        EXPECT_EQ(replacements.size(), 1u) << pixel.toString();
    }
    // The pixel exported as "5;7" gets the pixel above it, (3, 6).
    EXPECT_EQ(recomputed.getDeadPixel(px(4, 6))->getReplacements(), (std::vector{px(3, 6)}));
}

TEST_F(DeadPixelsCsv, ImportVariants) {
    struct Case {
        const char* name;
        std::string text;
        bool withReplacements;
        DeadPixels::Map expected;
    };
    const std::string fullHeader =
        "Row;Column;Replacement 1 Row;Replacement 1 Column;Replacement 2 Row;Replacement 2 Column\n";
    // The three-field and six-field cases with withReplacements false show that extra fields are
    // ignored and replacements recomputed: "5;7;1;1" yields (3, 6), not (0, 0). With replacements,
    // an empty pair or an out-of-range one such as "0;7" is dropped without an error, and the pair
    // (5, 6) read before (3, 6) comes out sorted.
    const Case cases[] = {
        {"French header", "Ligne;Colonne\n5;7\n", false, {{px(4, 6), {px(3, 6)}}}},
        {"comma delimiter", "Row,Column\n5,7\n1,1\n", false, {{px(0, 0), {px(0, 1)}}, {px(4, 6), {px(3, 6)}}}},
        {"six-field header without replacements", fullHeader + "5;7;1;1\n", false, {{px(4, 6), {px(3, 6)}}}},
        {"trailing empty fields dropped", "Row;Column\n5;7;;\n", false, {{px(4, 6), {px(3, 6)}}}},
        {"carriage return after data", "Row;Column\n5;7\r\n", false, {{px(4, 6), {px(3, 6)}}}},
        {"no final line feed", "Row;Column\n5;7", false, {{px(4, 6), {px(3, 6)}}}},
        {"empty replacement pair skipped", fullHeader + "5;7;;;3;4\n", true, {{px(4, 6), {px(2, 3)}}}},
        {"replacements sorted", fullHeader + "5;7;6;7;4;7\n", true, {{px(4, 6), {px(3, 6), px(5, 6)}}}},
        {"invalid replacement skipped", fullHeader + "5;7;0;7;4;7\n", true, {{px(4, 6), {px(3, 6)}}}},
        {"header only", fullHeader, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from sampleSet() shows that an import replaces the whole map: the French-header
        // case leaves only (4, 6).
        DeadPixels set = sampleSet();
        const auto result = set.importPixelsFromCSV(write(c.text), c.withReplacements);
        // ASSERT stops the loop at the first failing case and prints the parser's detail message.
        ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
        EXPECT_EQ(set.getDeadPixelToReplacementsMap(), c.expected);
    }
}

TEST_F(DeadPixelsCsv, ImportErrorsLeaveSetUnchanged) {
    struct Case {
        const char* name;
        std::string text;
        bool withReplacements;
        std::string detail;
    };
    const std::string fullHeader =
        "Row;Column;Replacement 1 Row;Replacement 1 Column;Replacement 2 Row;Replacement 2 Column\n";
    // Rows 1 to 137 by columns 1 to 480 are all valid coordinates, 137 * 480 = 65760 lines, so
    // only the count limit of 65535 can reject this file.
    std::string tooMany = "Row;Column\n";
    for (int r = 1; r <= 137; ++r) {
        for (int c = 1; c <= 480; ++c) {
            tooMany += std::to_string(r) + ";" + std::to_string(c) + "\n";
        }
    }
    // Reported row numbers count the header as row 1: in "5;7\n\n6;7" the empty line is row 3. A
    // "\r" after the header makes it unmatched, while one after a data line is accepted. In
    // "replacement is dead" the pair "1;1" names (0, 0), which the next line marks dead.
    const Case cases[] = {
        {"empty file", "", false, "File is empty or unreadable!"},
        {"French header with replacements", "Ligne;Colonne\n5;7\n", true, "Invalid file header"},
        {"short header with replacements", "Row;Column\n5;7\n", true, "Invalid file header"},
        {"carriage return after header", "Row;Column\r\n5;7\n", false, "Invalid file header"},
        {"unknown titles", "Rows;Columns\n", false, "Invalid file header"},
        {"mixed delimiters", "Row,Column;Replacement 1 Row\n", false, "Invalid file header"},
        {"empty data line", "Row;Column\n5;7\n\n6;7\n", false, "row 3: expected min 2 columns"},
        {"one field", "Row;Column\n5\n", false, "row 2: expected min 2 columns"},
        {"row 0", "Row;Column\n0;7\n", false, "row 2 columns 1,2: invalid coordinates"},
        {"row -1", "Row;Column\n-1;7\n", false, "row 2 columns 1,2: invalid coordinates"},
        {"row past the height", "Row;Column\n5;7\n481;7\n", false, "row 3 columns 1,2: invalid coordinates"},
        {"column past the width", "Row;Column\n5;641\n", false, "row 2 columns 1,2: invalid coordinates"},
        {"not a number", "Row;Column\nfive;7\n", false, "row 2 columns 1,2: invalid coordinates"},
        {"duplicate", "Row;Column\n5;7\n1;1\n5;7\n", false, "row 4: dead pixel coordinates duplicity"},
        {"replacement is dead", fullHeader + "5;7;1;1\n1;1\n", true, "replacement cannot use dead pixel: [r:0, c:0]"},
        {"replacement for three", fullHeader + "1;1;2;2\n1;3;2;2\n3;3;2;2\n", true,
         "replacement for too many ded pixels: 3 max allowed: 2"},
        {"more dead pixels than slot indices", tooMany, false, "too many dead pixels: 65760 max allowed: 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeadPixels set = sampleSet();
        const auto result = set.importPixelsFromCSV(write(c.text), c.withReplacements);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Error importing dead pixels");
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        // Comparing with a fresh sampleSet() proves no partial import stayed in the set.
        EXPECT_EQ(set, sampleSet());
    }
    DeadPixels set;
    // A file that does not exist reports the open failure, not an empty file.
    EXPECT_EQ(set.importPixelsFromCSV(path("absent.csv"), false).getDetailErrorMessage(), "Unable to open file!");
}

// getCoordinatesFromString takes the column first and the row second as 1-based text and returns
// 0-based coordinates, or nullopt when either part is rejected.
TEST(DeadPixelsCoordinates, FromOneBasedText) {
    struct Case {
        const char* column;
        const char* row;
        std::optional<core::PixelCoordinates> expected;
    };
    // A leading space or plus sign is accepted, and trailing text after the digits ("7\r", "5xyz")
    // is ignored, but an empty field or a leading letter fails. 640 / 480 maps to (479, 639), and
    // one more in either part fails. Zero, negatives and values outside the 32-bit int range also
    // fail.
    const Case cases[] = {
        {"7", "5", px(4, 6)},
        {" 7", "+5", px(4, 6)},
        {"7\r", "5xyz", px(4, 6)},
        {"640", "480", px(479, 639)},
        {"641", "480", std::nullopt},
        {"640", "481", std::nullopt},
        {"0", "5", std::nullopt},
        {"7", "-1", std::nullopt},
        {"7", "-2147483648", std::nullopt},
        {"7", "2147483648", std::nullopt},
        {"", "5", std::nullopt},
        {"x7", "5", std::nullopt},
    };
    const DeadPixels set;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " / " + c.row);
        EXPECT_EQ(set.getCoordinatesFromString(c.column, c.row), c.expected);
    }
}

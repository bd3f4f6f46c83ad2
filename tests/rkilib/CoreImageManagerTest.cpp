/*
 * Tests the image manager's save and load paths for each format it handles: the container written
 * by the thermal routines, semicolon-separated text, raw 16-bit binary and TIFF. It also covers
 * dispatch by file extension, conversion between formats and the error texts. Helpers build a
 * deterministic pixel ramp (gridImage), a fully populated camera image (cameraImage), text grids
 * (csvLine, csvFile) and TIFFs written straight through libtiff (writeTiff). Most tests are tables
 * that pair one file defect with the code the loader must return, and tests that touch files work
 * inside their own TempDir.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <tiffio.h>

#include "TestFiles.h"
#include "rkilib/CoreImageManager.h"
#include "rkilib/Format.h"

using namespace rkilib;
using rkilib::test::FileSizeLimit;
using rkilib::test::readBytes;
using rkilib::test::readText;
using rkilib::test::TempDir;
using rkilib::test::writeBytes;
using rkilib::test::writeText;
using E = rkilib::ImageManagerError;

namespace {

// Fills width*height pixels with i*37+5 truncated to 16 bits, so neighbouring pixels differ and a
// shifted or transposed copy fails the equality checks. For example, pixel 2 is 2*37+5 = 79. The
// valid flag is left at its default.
CoreImage gridImage(uint32_t width, uint32_t height) {
    CoreImage image;
    image.width = width;
    image.height = height;
    // The product is taken in 64 bits so a large grid does not wrap in 32-bit arithmetic before
    // the resize.
    image.pixels.resize(uint64_t{width} * height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<uint16_t>(i * 37 + 5);
    }
    return image;
}

// A 5 x 3 ramp marked valid, with every sensor and core field set to a distinct value so the
// thermal round trip can tell which fields survive. sensorGain is NaN to check that NaN comes back
// as NaN. sensorSerial and sensorVoff2 are set even though the round-trip test expects neither to
// be stored.
CoreImage cameraImage() {
    CoreImage image = gridImage(5, 3);
    image.valid = true;
    image.timestamp = 1734200000123ull;
    image.sensorName = "PICO640";
    image.sensorSerial = "serial text";
    image.sensorSerialNumber = {11, 22, 33};
    image.sensorFrameRate = 30.5;
    image.sensorHorizontalFlip = true;
    image.sensorVerticalFlip = false;
    image.sensorGain = std::nan("");
    image.sensorIntegration = 100;
    image.sensorInterframe = 7;
    image.sensorInterline = 8;
    image.sensorTSensitivity = true;
    image.sensorGfid = 1;
    image.sensorGsk = 2;
    image.sensorVoff1 = 3;
    image.sensorVoff2 = 4;
    image.fpaTemperature = 31.25;
    image.shutterTemperature = -2.5;
    image.fpgaTemperature = 40.0;
    image.coreWidth = 640;
    image.coreHeight = 480;
    image.firmwareVersion = {2, 7, 13};
    image.coreSerialNumber = "C123";
    image.coreArticleNumber = "A-456";
    return image;
}

// A 640-value line: value, value+1, ...
std::string csvLine(uint32_t values, uint32_t start = 0) {
    // Values wrap at 65536 so they stay within uint16. For example, csvLine(3, 65535) gives
    // "65535;0;1".
    std::string line;
    for (uint32_t i = 0; i < values; ++i) {
        // Piece by piece: GCC 12 takes "text" + a temporary string for an overlapping memcpy (-Wrestrict).
        if (i != 0) {
            line += ';';
        }
        line += std::to_string((start + i) % 65536);
    }
    return line;
}

// Builds the given number of 640-value lines, where row r starts at r and each line is followed by
// end. With first = 0 and 480 lines this is the grid the CSV loader accepts.
std::string csvFile(uint32_t lines, const std::string& end = "\n", uint32_t first = 0) {
    std::string text;
    for (uint32_t r = first; r < first + lines; ++r) {
        text += csvLine(640, r) + end;
    }
    return text;
}

// Tag values that writeTiff applies. The defaults describe a valid 4 x 2 16-bit greyscale image,
// and the failure table changes them to break one load check per row.
struct TiffTags {
    uint32_t width = 4;
    uint32_t height = 2;
    int bits = 16;
    int samples = 1;
    int photometric = PHOTOMETRIC_MINISBLACK; // -1: not set
    bool tiled = false;
};

// A small TIFF written with libtiff directly.
void writeTiff(const std::string& path, const TiffTags& tags) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // ASSERT_NE in a void helper only returns from this helper; the calling test carries on
    // afterwards.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, tags.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, tags.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, tags.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, tags.samples);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (tags.photometric >= 0) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, tags.photometric);
    }
    // The row buffer is filled with 1s and holds width*samples*bits/8 bytes plus 64 spare bytes.
    std::vector<uint8_t> row(static_cast<std::size_t>(tags.width) * tags.samples * tags.bits / 8 + 64, 1);
    if (tags.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        // Only one 16 x 16 tile of 2-byte samples is written; the tiled table row expects the
        // loader to fail when it reads it.
        std::vector<uint8_t> tile(16 * 16 * 2, 1);
        TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0);
    } else {
        // All rows go into a single strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, tags.height);
        for (uint32_t r = 0; r < tags.height; ++r) {
            TIFFWriteScanline(tiff, row.data(), r, 0);
        }
    }
    TIFFClose(tiff);
}

} // namespace

// Extension matching is case-insensitive for rki: each of the three names saves a file starting
// with the bytes RKV and loads back. The table then checks names with an unknown, empty or missing
// extension. Both save and load must return the row's code and leave no file behind.
TEST(ImageManager, FormatByExtension) {
    TempDir dir;
    const CoreImage image = cameraImage();
    for (const char* name : {"a.RKI", "b.Rki", "c.rki"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(CoreImageManager::saveImage(dir.file(name), image), E::SUCCESS);
        const auto bytes = readBytes(dir.file(name));
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "RKV");
        CoreImage loaded;
        EXPECT_EQ(CoreImageManager::loadImage(dir.file(name), loaded), E::SUCCESS);
    }
    struct Row {
        const char* name;
        E code;
    };
    // A bare ".rki" is expected to count as having no extension, and in "dir.rki/image" only the
    // last path component's extension counts.
    const Row rows[] = {
        {"image.tif", E::UNKNOWN_FILE_SUFFIX},
        {"image.", E::UNKNOWN_FILE_SUFFIX},
        {"image", E::NO_FILE_EXTENSION},
        {".rki", E::NO_FILE_EXTENSION},
        {"dir.rki/image", E::NO_FILE_EXTENSION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoreImage loaded;
        EXPECT_EQ(CoreImageManager::saveImage(dir.file(row.name), image), row.code);
        EXPECT_EQ(CoreImageManager::loadImage(dir.file(row.name), loaded), row.code);
        // A rejected save must not create even an empty file.
        EXPECT_FALSE(std::filesystem::exists(dir.file(row.name)));
    }
}

// Saves the camera image and loads it into a target that already holds values. Fields the format
// stores are replaced, and fields it has no slot for keep the target's values. The container is
// then opened directly to check the header and record fields that the saver fills in on its own.
TEST(ImageManager, ThermalRoundTripKeepsTheMetadata) {
    TempDir dir;
    const auto path = dir.file("camera.rki");
    const CoreImage saved = cameraImage();
    ASSERT_EQ(CoreImageManager::saveThermalImage(path, saved), E::SUCCESS);

    // These pre-set values reveal which fields the loader overwrites (sensorSerial,
    // firmwareVersion) and which it leaves alone (sensorVoff2, palette).
    CoreImage loaded;
    loaded.sensorSerial = "old";
    loaded.sensorVoff2 = 99;
    loaded.firmwareVersion = {9, 9, 9, 9};
    loaded.palette.setName("iron");
    ASSERT_EQ(CoreImageManager::loadFirstThermalImage(path, loaded), E::SUCCESS);
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.path, path);
    EXPECT_EQ(loaded.width, saved.width);
    EXPECT_EQ(loaded.height, saved.height);
    EXPECT_EQ(loaded.pixels, saved.pixels);
    EXPECT_EQ(loaded.timestamp, saved.timestamp);
    EXPECT_EQ(loaded.sensorName, saved.sensorName);
    EXPECT_EQ(loaded.sensorSerialNumber, saved.sensorSerialNumber);
    // The text serial is not stored, and the loader writes an empty string over "old".
    EXPECT_EQ(loaded.sensorSerial, "");
    EXPECT_EQ(loaded.sensorFrameRate, saved.sensorFrameRate);
    EXPECT_TRUE(loaded.sensorHorizontalFlip);
    EXPECT_FALSE(loaded.sensorVerticalFlip);
    // NaN compares unequal to itself, so isnan is how this field is checked.
    EXPECT_TRUE(std::isnan(loaded.sensorGain));
    EXPECT_EQ(loaded.sensorIntegration, 100u);
    EXPECT_EQ(loaded.sensorInterframe, 7u);
    EXPECT_EQ(loaded.sensorInterline, 8u);
    EXPECT_TRUE(loaded.sensorTSensitivity);
    EXPECT_EQ(loaded.sensorGfid, 1u);
    EXPECT_EQ(loaded.sensorGsk, 2u);
    EXPECT_EQ(loaded.sensorVoff1, 3u);
    EXPECT_EQ(loaded.sensorVoff2, 99u); // no slot for it
    EXPECT_EQ(loaded.fpaTemperature, 31.25);
    EXPECT_EQ(loaded.shutterTemperature, -2.5);
    EXPECT_EQ(loaded.fpgaTemperature, 40.0);
    EXPECT_EQ(loaded.coreWidth, 640u);
    EXPECT_EQ(loaded.coreHeight, 480u);
    // The four-part version set before loading is replaced by the saved three parts.
    EXPECT_EQ(loaded.firmwareVersion, saved.firmwareVersion);
    EXPECT_EQ(loaded.coreSerialNumber, "C123");
    EXPECT_EQ(loaded.coreArticleNumber, "A-456");
    EXPECT_EQ(loaded.palette.getName(), "iron");

    // The header must carry fixed core and software name strings, camera origin, thermal-images
    // type, one image, and a software timestamp above a lower bound. The single record must
    // declare 2-byte UInt16 geometry and have no information table.
    auto reader = Format::readFile(path);
    ASSERT_NE(reader, nullptr);
    const auto* header = reader->getHeader().get();
    EXPECT_EQ(header->core()->name()->str(), "ZNT-640");
    EXPECT_EQ(header->software()->name()->str(), "Kelvidesk");
    EXPECT_EQ(header->general()->origin(), tfheader::Origin::Camera);
    EXPECT_EQ(header->general()->type(), tfheader::Type::ThermalImages);
    EXPECT_EQ(header->image()->second(), 1u);
    EXPECT_GT(header->software()->timestamp(), 1700000000000ull);
    ASSERT_EQ(reader->imagesCount(), 1u);
    const auto record = reader->getImage(0);
    EXPECT_EQ(record->get()->geometry()->bytesPerPixel(), 2u);
    EXPECT_EQ(record->get()->geometry()->dataType(), tfimage::DataType::UInt16);
    EXPECT_EQ(record->get()->information(), nullptr);
}

TEST(ImageManager, ThermalLoadFailures) {
    TempDir dir;
    CoreImage image;
    // A missing file still records its path in the target before the load fails.
    EXPECT_EQ(CoreImageManager::loadFirstThermalImage(dir.file("missing.rki"), image), E::THERMAL_READ_FAILED);
    EXPECT_EQ(image.path, dir.file("missing.rki"));

    // Writes a container in which the header's core table, the record's sensor table and the image
    // record itself are each optional. The declared geometry may disagree with the number of
    // samples stored, so each load check can be triggered on its own.
    auto writeWith = [&](const std::string& name, bool coreTable, bool sensorTable, uint32_t width, uint32_t height,
                         std::size_t samples, bool withImage = true) {
        auto writer = Format::writeFile(dir.file(name));
        writer->createHeader();
        writer->getHeader()->setGeneral({1}, 5, tfheader::Origin::Camera, tfheader::Type::ThermalImages);
        writer->getHeader()->setSensor("s", {1, 2, 3});
        if (coreTable) {
            writer->getHeader()->setCore("ZNT-640", 1, 1, {1}, "", "");
        }
        writer->finishHeader();
        if (withImage) {
            const std::vector<uint16_t> pixels(samples, 3);
            writer->createImage();
            writer->getImage()->setGeometry(width, height, 2, tfimage::DataType::UInt16, tfimage::Endianness::Little);
            if (sensorTable) {
                writer->getImage()->setSensor(1, false, false, 1, 1, 0, 0, false, 0, 0, 0, 0, 0, 0);
            }
            // setData takes bytes, so the byte count is the sample count times 2.
            writer->getImage()->setData(reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 2);
            writer->finishImage();
        }
        writer->finish();
        return dir.file(name);
    };
    struct Row {
        const char* name;
        std::string path;
        E code;
    };
    // The table is built before text.rki exists; it only stores that path, and writeText below
    // creates the file before the loop reads it.
    const Row rows[] = {
        {"no images", writeWith("none.rki", true, true, 1, 1, 1, false), E::THERMAL_NO_IMAGES},
        {"no core table", writeWith("nocore.rki", false, true, 1, 1, 1), E::THERMAL_READ_FAILED},
        {"no sensor table in the record", writeWith("nosensor.rki", true, false, 1, 1, 1),
         E::THERMAL_RAW_SIZE_MISMATCH},
        {"pixel count mismatch", writeWith("short.rki", true, true, 3, 3, 8), E::THERMAL_RAW_SIZE_MISMATCH},
        // 65536 x 65536 wraps to 0 in 32 bits; an empty record must not pass for that grid.
        {"grid product wraps", writeWith("wrap.rki", true, true, 65536, 65536, 0), E::THERMAL_RAW_SIZE_MISMATCH},
        {"not a container", dir.file("text.rki"), E::THERMAL_READ_FAILED},
    };
    writeText(dir.file("text.rki"), "hello");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoreImage target;
        EXPECT_EQ(CoreImageManager::loadFirstThermalImage(row.path, target), row.code);
        // Every failing load must leave the target's valid flag false.
        EXPECT_FALSE(target.valid);
    }
}

// A 1200-character core serial number is expected to fail the save, and whatever is left at that
// path must not load. A pixel vector one short of width*height, a missing parent directory and a
// 4000-byte size cap all fail the same way. The capped case uses a 64 x 64 image, which holds 8192
// bytes of samples.
TEST(ImageManager, ThermalSaveFailures) {
    TempDir dir;
    CoreImage longName = cameraImage();
    longName.coreSerialNumber = std::string(1200, 's');
    EXPECT_EQ(CoreImageManager::saveThermalImage(dir.file("long.rki"), longName), E::THERMAL_WRITE_FAILED);
    CoreImage target;
    EXPECT_NE(CoreImageManager::loadFirstThermalImage(dir.file("long.rki"), target), E::SUCCESS);

    CoreImage shortPixels = cameraImage();
    shortPixels.pixels.pop_back();
    EXPECT_EQ(CoreImageManager::saveThermalImage(dir.file("short.rki"), shortPixels), E::THERMAL_WRITE_FAILED);
    EXPECT_EQ(CoreImageManager::saveThermalImage(dir.file("no/dir.rki"), cameraImage()), E::THERMAL_WRITE_FAILED);

    const CoreImage big = gridImage(64, 64);
    FileSizeLimit full(4000);
    EXPECT_EQ(CoreImageManager::saveThermalImage(dir.file("full.rki"), big), E::THERMAL_WRITE_FAILED);
}

// Each row is written as its values joined by ';', with a newline after it. A zero-width image
// still writes one empty line per row. The 640 x 480 grid then goes through saveImage and
// loadImage, chosen by the csv extension, and must come back valid with the same pixels and its
// path recorded.
TEST(ImageManager, CsvTextAndRoundTrip) {
    TempDir dir;
    CoreImage small;
    small.width = 2;
    small.height = 2;
    small.pixels = {1, 2, 3, 4};
    ASSERT_EQ(CoreImageManager::saveCsvImage(dir.file("small.csv"), small), E::SUCCESS);
    EXPECT_EQ(readText(dir.file("small.csv")), "1;2\n3;4\n");
    // narrow has width 0 and no pixels, so each of its 2 rows is an empty line.
    CoreImage narrow;
    narrow.height = 2;
    ASSERT_EQ(CoreImageManager::saveCsvImage(dir.file("narrow.csv"), narrow), E::SUCCESS);
    EXPECT_EQ(readText(dir.file("narrow.csv")), "\n\n");

    const CoreImage full = gridImage(640, 480);
    ASSERT_EQ(CoreImageManager::saveImage(dir.file("full.csv"), full), E::SUCCESS);
    CoreImage loaded;
    ASSERT_EQ(CoreImageManager::loadImage(dir.file("full.csv"), loaded), E::SUCCESS);
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.pixels, full.pixels);
    EXPECT_EQ(loaded.path, dir.file("full.csv"));
}

// The loader accepts exactly 480 lines of exactly 640 values, with LF or CRLF endings and an
// optional final line end. Each table row puts one defect into otherwise valid text and names the
// code it must produce. Beyond returning that code, the loop checks the valid flag, the 640 x 480
// sizing and, on success, the first and last pixels.
TEST(ImageManager, CsvLoadRules) {
    TempDir dir;
    // Starting at 1, these lines form rows 1 to 479 of the csvFile(480) grid, so any line put in
    // front of them acts as row 0.
    const std::string good479 = csvFile(479, "\n", 1); // lines 1 .. 479
    struct Row {
        const char* name;
        std::string text;
        E code;
        uint16_t firstPixel;
    };
    // Expected parser rules: empty fields between delimiters are skipped, and leading blanks or
    // trailing letters after a number are ignored. A trailing delimiter or an extra blank line is
    // a format error. Numbers outside 0 to 65535 are range errors, while text that is not a number
    // or that exceeds the 32-bit range is a conversion error.
    const Row rows[] = {
        {"480 lines", csvFile(480), E::SUCCESS, 0},
        {"no final line end", csvFile(480).substr(0, csvFile(480).size() - 1), E::SUCCESS, 0},
        {"CRLF", csvFile(480, "\r\n"), E::SUCCESS, 0},
        {"doubled delimiters count once", "5;;" + csvLine(639, 1) + "\n" + good479, E::SUCCESS, 5},
        {"leading blank, trailing letter", " 12x;" + csvLine(639, 1) + "\n" + good479, E::SUCCESS, 12},
        {"641 values", csvLine(641) + "\n" + good479, E::CSV_LINE_FORMAT_ERROR, 0},
        {"639 values and a trailing delimiter", csvLine(639) + ";\n" + good479, E::CSV_LINE_FORMAT_ERROR, 0},
        {"blank line after 480", csvFile(480) + "\n", E::CSV_LINE_FORMAT_ERROR, 0},
        {"481 lines", csvFile(481), E::CSV_PIXEL_COUNT_MISMATCH, 0},
        {"479 lines", good479, E::CSV_PIXEL_COUNT_MISMATCH, 0},
        {"empty file", "", E::CSV_PIXEL_COUNT_MISMATCH, 0},
        {"70000", "70000;" + csvLine(639) + "\n" + good479, E::CSV_VALUE_OUT_OF_RANGE, 0},
        {"negative", "-1;" + csvLine(639) + "\n" + good479, E::CSV_VALUE_OUT_OF_RANGE, 0},
        {"letters", "abc;" + csvLine(639) + "\n" + good479, E::CSV_CONVERSION_EXCEPTION, 0},
        {"beyond i32", "99999999999;" + csvLine(639) + "\n" + good479, E::CSV_CONVERSION_EXCEPTION, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeText(dir.file("in.csv"), row.text);
        CoreImage image;
        EXPECT_EQ(CoreImageManager::loadCsvImage(dir.file("in.csv"), image), row.code);
        EXPECT_EQ(image.valid, row.code == E::SUCCESS);
        // Width 640 and 307200 pixels (640 x 480) are expected whatever the result, so the grid is
        // sized before any parse error is reported.
        EXPECT_EQ(image.width, 640u);
        EXPECT_EQ(image.pixels.size(), 307200u);
        if (row.code == E::SUCCESS) {
            EXPECT_EQ(image.pixels[0], row.firstPixel);
            // The last pixel is row 479, column 639. Row 479 starts at 479, so its value is 479 +
            // 639 = 1118.
            EXPECT_EQ(image.pixels[640 * 479 + 639], (479 + 639) % 65536);
        }
    }
    CoreImage image;
    // A file that cannot be opened fails before the grid is sized, so the width stays 0.
    EXPECT_EQ(CoreImageManager::loadCsvImage(dir.file("missing.csv"), image), E::FILE_NOT_OPENED);
    EXPECT_EQ(image.width, 0u);
    // A directory opens as a stream but is no file.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder.csv")));
    EXPECT_EQ(CoreImageManager::loadImage(dir.file("folder.csv"), image), E::FILE_NOT_OPENED);
    EXPECT_EQ(image.width, 0u);
}

// A raw file holds the pixels as 2 bytes each with no header, so 640 x 480 gives 614400 bytes. The
// loader accepts only that exact size: one byte short, one byte over and an empty file each give
// BINARY_UNEXPECTED_FILE_SIZE. A missing path and a directory both give FILE_NOT_OPENED.
TEST(ImageManager, RawFiles) {
    TempDir dir;
    const CoreImage full = gridImage(640, 480);
    ASSERT_EQ(CoreImageManager::saveImage(dir.file("full.rbi"), full), E::SUCCESS);
    EXPECT_EQ(readBytes(dir.file("full.rbi")).size(), 614400u);
    CoreImage loaded;
    ASSERT_EQ(CoreImageManager::loadImage(dir.file("full.rbi"), loaded), E::SUCCESS);
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.pixels, full.pixels);

    for (const std::size_t size : {614399u, 614401u, 0u}) {
        SCOPED_TRACE(size);
        writeBytes(dir.file("odd.rbi"), std::vector<uint8_t>(size, 1));
        CoreImage image;
        EXPECT_EQ(CoreImageManager::loadBinaryImage(dir.file("odd.rbi"), image), E::BINARY_UNEXPECTED_FILE_SIZE);
        EXPECT_FALSE(image.valid);
    }
    CoreImage image;
    EXPECT_EQ(CoreImageManager::loadBinaryImage(dir.file("missing.rbi"), image), E::FILE_NOT_OPENED);
    EXPECT_EQ(CoreImageManager::loadBinaryImage(dir.path().string(), image), E::FILE_NOT_OPENED);

    // A 3 x 2 image saves 12 bytes and cannot be loaded back as 640 x 480.
    ASSERT_EQ(CoreImageManager::saveBinaryImage(dir.file("small.rbi"), gridImage(3, 2)), E::SUCCESS);
    EXPECT_EQ(readBytes(dir.file("small.rbi")).size(), 12u);
}

// Each writer must report failure, rather than read past the pixel vector, when that vector holds
// fewer than width*height values. The same goes for a missing parent directory and a 4096-byte
// size cap. The TIFF writer fails at open for the missing directory but at the scanline stage for
// the other two cases.
TEST(ImageManager, WritersReportFailuresAndNeverReadPastThePixels) {
    TempDir dir;
    CoreImage shortPixels = gridImage(64, 64);
    // 100 pixels fill one 64-wide row and 36 values of the next, so the second row is where a
    // writer would run off the end.
    shortPixels.pixels.resize(100);
    EXPECT_EQ(CoreImageManager::saveCsvImage(dir.file("s.csv"), shortPixels), E::CSV_WRITE_FAILED);
    EXPECT_EQ(CoreImageManager::saveBinaryImage(dir.file("s.rbi"), shortPixels), E::BINARY_WRITE_FAILED);
    EXPECT_EQ(CoreImageManager::saveTiffImage(dir.file("s.tiff"), shortPixels), E::TIFF_WRITE_SCANLINE_FAILED);

    EXPECT_EQ(CoreImageManager::saveCsvImage(dir.file("no/dir.csv"), gridImage(1, 1)), E::CSV_WRITE_FAILED);
    EXPECT_EQ(CoreImageManager::saveBinaryImage(dir.file("no/dir.rbi"), gridImage(1, 1)), E::BINARY_WRITE_FAILED);
    EXPECT_EQ(CoreImageManager::saveTiffImage(dir.file("no/dir.tiff"), gridImage(1, 1)),
              E::TIFF_OPEN_FOR_WRITING_FAILED);

    const CoreImage big = gridImage(128, 128); // 32 KiB of samples
    FileSizeLimit full(4096);
    EXPECT_EQ(CoreImageManager::saveCsvImage(dir.file("f.csv"), big), E::CSV_WRITE_FAILED);
    EXPECT_EQ(CoreImageManager::saveBinaryImage(dir.file("f.rbi"), big), E::BINARY_WRITE_FAILED);
    EXPECT_EQ(CoreImageManager::saveTiffImage(dir.file("f.tiff"), big), E::TIFF_WRITE_SCANLINE_FAILED);
}

// Loading must replace the two pre-set pixels and set width, height, valid and path. libtiff then
// reads back the tags the writer chose: 16 bits per sample, no compression, top-left orientation
// and all 3 rows in one strip.
TEST(ImageManager, TiffRoundTrip) {
    TempDir dir;
    const CoreImage saved = gridImage(7, 3);
    ASSERT_EQ(CoreImageManager::saveImage(dir.file("g.tiff"), saved), E::SUCCESS);
    CoreImage loaded;
    loaded.pixels = {1, 2};
    ASSERT_EQ(CoreImageManager::loadImage(dir.file("g.tiff"), loaded), E::SUCCESS);
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.width, 7u);
    EXPECT_EQ(loaded.height, 3u);
    EXPECT_EQ(loaded.pixels, saved.pixels);
    EXPECT_EQ(loaded.path, dir.file("g.tiff"));

    TIFF* tiff = TIFFOpen(dir.file("g.tiff").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t bits = 0, compression = 0, orientation = 0;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFClose(tiff);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(compression, COMPRESSION_NONE);
    EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(rowsPerStrip, 3u);
}

// Each row breaks one acceptance check. Bits per sample must be 16 with 1 sample per pixel,
// photometric must be present and min-is-black, and the data must be readable as strips. The RGB
// row has 8 bits yet expects the photometric code, so photometric is checked before bit depth.
TEST(ImageManager, TiffLoadFailures) {
    TempDir dir;
    struct Row {
        const char* name;
        TiffTags tags;
        E code;
    };
    const Row rows[] = {
        {"8 bits", {4, 2, 8, 1, PHOTOMETRIC_MINISBLACK, false}, E::TIFF_BIT_DEPTH_MISMATCH},
        {"two samples", {4, 2, 16, 2, PHOTOMETRIC_MINISBLACK, false}, E::TIFF_BIT_DEPTH_MISMATCH},
        {"RGB", {4, 2, 8, 3, PHOTOMETRIC_RGB, false}, E::TIFF_PHOTOMETRIC_MISMATCH},
        {"white is zero", {4, 2, 16, 1, PHOTOMETRIC_MINISWHITE, false}, E::TIFF_PHOTOMETRIC_MISMATCH},
        {"no photometric", {4, 2, 16, 1, -1, false}, E::TIFF_PHOTOMETRIC_MISMATCH},
        {"tiled", {16, 16, 16, 1, PHOTOMETRIC_MINISBLACK, true}, E::TIFF_READ_SCANLINE_FAILED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeTiff(dir.file("t.tiff"), row.tags);
        CoreImage image;
        EXPECT_EQ(CoreImageManager::loadTiffImage(dir.file("t.tiff"), image), row.code);
        EXPECT_FALSE(image.valid);
    }
    CoreImage image;
    // A missing file and a file that is not a TIFF both give TIFF_OPEN_FAILED.
    EXPECT_EQ(CoreImageManager::loadTiffImage(dir.file("missing.tiff"), image), E::TIFF_OPEN_FAILED);
    writeText(dir.file("text.tiff"), "not a tiff");
    EXPECT_EQ(CoreImageManager::loadTiffImage(dir.file("text.tiff"), image), E::TIFF_OPEN_FAILED);
}

// Dimensions must be rejected from the tags alone, before the pixel vector is allocated, which the
// empty-pixels check confirms. 65536 x 65537 is 2^32 + 65536, which wraps to 65536 in 32 bits;
// 100000 x 100000 is 10^10.
TEST(ImageManager, TiffSizesAreCheckedBeforeAllocating) {
    TempDir dir;
    // A grid that wraps to a small number in 32 bits, and one far over the limit:
    // refused from the tags alone.
    for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{65536, 65537}, {100000, 100000}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        TIFF* tiff = TIFFOpen(dir.file("huge.tiff").c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
        std::vector<uint16_t> row(width, 1);
        TIFFWriteScanline(tiff, row.data(), 0, 0); // one row only
        TIFFClose(tiff);
        CoreImage image;
        EXPECT_EQ(CoreImageManager::loadTiffImage(dir.file("huge.tiff"), image), E::TIFF_DIMENSIONS_FAILED);
        EXPECT_TRUE(image.pixels.empty());
    }
    // Within the limit, but the uncompressed rows cannot all be in the file.
    {
        TIFF* tiff = TIFFOpen(dir.file("short.tiff").c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        // 4096 x 4096 x 2 bytes is 32 MiB of samples, but only the first row is written. The tags
        // pass, and the loader must fail while reading the rows that are not there.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4096u);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4096u);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
        std::vector<uint16_t> row(4096, 1);
        TIFFWriteScanline(tiff, row.data(), 0, 0);
        TIFFClose(tiff);
        CoreImage image;
        EXPECT_EQ(CoreImageManager::loadTiffImage(dir.file("short.tiff"), image), E::TIFF_READ_SCANLINE_FAILED);
        EXPECT_TRUE(image.pixels.empty());
    }
}

// Strips are read whole into the pixels: several rows per strip with a short last
// strip, compressed or not, fill every row; a strip that does not decode fails.
TEST(ImageManager, TiffStripsFillEveryRow) {
    TempDir dir;
    const CoreImage saved = gridImage(5, 7);
    struct Row {
        const char* name;
        uint32_t rowsPerStrip;
        uint16_t compression;
    };
    // 7 image rows are split as 3+3+1, as 1 per strip, as 2+2+2+1 with deflate, and as one 7-row
    // LZW strip.
    for (const Row& row : {Row{"3 rows a strip", 3, COMPRESSION_NONE}, Row{"1 row a strip", 1, COMPRESSION_NONE},
                           Row{"deflate, 2 rows a strip", 2, COMPRESSION_ADOBE_DEFLATE},
                           Row{"LZW, one strip", 7, COMPRESSION_LZW}}) {
        SCOPED_TRACE(row.name);
        TIFF* tiff = TIFFOpen(dir.file("s.tiff").c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, saved.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, saved.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, row.compression);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, row.rowsPerStrip);
        std::vector<uint16_t> line(saved.width);
        for (uint32_t r = 0; r < saved.height; ++r) {
            // Copies row r of the ramp into the scanline buffer.
            std::copy_n(saved.pixels.begin() + r * saved.width, saved.width, line.begin());
            ASSERT_EQ(TIFFWriteScanline(tiff, line.data(), r, 0), 1);
        }
        TIFFClose(tiff);
        CoreImage loaded;
        ASSERT_EQ(CoreImageManager::loadTiffImage(dir.file("s.tiff"), loaded), E::SUCCESS);
        EXPECT_EQ(loaded.pixels, saved.pixels);

        if (row.compression == COMPRESSION_ADOBE_DEFLATE) {
            // The last strip's compressed bytes overwritten: its checksum no longer holds.
            tiff = TIFFOpen(dir.file("s.tiff").c_str(), "r");
            ASSERT_NE(tiff, nullptr);
            // libtiff supplies the last strip's offset and byte count, so the overwrite lands
            // exactly on that strip's compressed bytes.
            const uint32_t last = TIFFNumberOfStrips(tiff) - 1;
            const uint64_t offset = TIFFGetStrileOffset(tiff, last);
            const uint64_t size = TIFFGetStrileByteCount(tiff, last);
            TIFFClose(tiff);
            auto bytes = readBytes(dir.file("s.tiff"));
            // Keeps the fill below inside the bytes that were read.
            ASSERT_LE(offset + size, bytes.size());
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, uint8_t{0x5A});
            writeBytes(dir.file("s.tiff"), bytes);
            CoreImage broken;
            EXPECT_EQ(CoreImageManager::loadTiffImage(dir.file("s.tiff"), broken), E::TIFF_READ_SCANLINE_FAILED);
            EXPECT_FALSE(broken.valid);
        }
    }
}

// convertImage loads by the input's extension and saves by the output's. CSV to TIFF keeps the 640
// x 480 pixels, a missing input gives CONVERT_LOAD_FAILED, and an unknown output extension gives
// CONVERT_SAVE_FAILED rather than the suffix code.
TEST(ImageManager, Convert) {
    TempDir dir;
    ASSERT_EQ(CoreImageManager::saveImage(dir.file("in.csv"), gridImage(640, 480)), E::SUCCESS);
    ASSERT_EQ(CoreImageManager::convertImage(dir.file("in.csv"), dir.file("out.tiff")), E::SUCCESS);
    CoreImage converted;
    ASSERT_EQ(CoreImageManager::loadImage(dir.file("out.tiff"), converted), E::SUCCESS);
    EXPECT_EQ(converted.width, 640u);
    EXPECT_EQ(converted.height, 480u);
    EXPECT_EQ(converted.pixels, gridImage(640, 480).pixels);
    EXPECT_EQ(CoreImageManager::convertImage(dir.file("missing.csv"), dir.file("out.tiff")), E::CONVERT_LOAD_FAILED);
    EXPECT_EQ(CoreImageManager::convertImage(dir.file("in.csv"), dir.file("out.png")), E::CONVERT_SAVE_FAILED);
}

// Codes 0 through 25 each have their own text. 26 and -1, values outside that range, map to
// "Unknown error", so both loop bounds follow the range of defined codes.
TEST(ImageManager, ErrorTexts) {
    EXPECT_EQ(imageManagerErrorToString(E::SUCCESS), "Success");
    EXPECT_EQ(imageManagerErrorToString(E::CSV_CONVERSION_EXCEPTION),
              "CSV image: String to integer conversion exception");
    EXPECT_EQ(imageManagerErrorToString(E::TIFF_BIT_DEPTH_MISMATCH),
              "TIFF image: Bit depth or samples per pixel mismatch");
    EXPECT_EQ(imageManagerErrorToString(E::CONVERT_SAVE_FAILED), "Convert image: Failed to save output image");
    for (int32_t code = 0; code <= 25; ++code) {
        EXPECT_NE(imageManagerErrorToString(static_cast<E>(code)), "Unknown error") << code;
    }
    EXPECT_EQ(imageManagerErrorToString(static_cast<E>(26)), "Unknown error");
    EXPECT_EQ(imageManagerErrorToString(static_cast<E>(-1)), "Unknown error");
}

/*
 * Loads and saves CoreImage values in four file formats chosen by the lower-cased file extension:
 * the container format (.rki) through Format's reader and writer, raw 16-bit samples (.rbi),
 * semicolon-separated text (.csv) and uncompressed 16-bit greyscale TIFF (.tiff). saveImage and
 * loadImage dispatch through kindOf to one routine per format, and convertImage chains a load into
 * a save through a local image. Every routine reports through ImageManagerError rather than by
 * throwing; a failed load may leave the image partly filled, and valid is set only on success. Raw
 * and text files have the fixed grid TEXT_AND_RAW_WIDTH by TEXT_AND_RAW_HEIGHT, while the
 * container and TIFF carry their own dimensions.
 */
#include "rkilib/CoreImageManager.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include "rkilib/DecimalField.h"
#include "rkilib/Format.h"

namespace rkilib {

namespace {

using E = ImageManagerError;

// Written into the container header on every thermal save, as the core name and the software name.
constexpr const char* CORE_NAME = "ZNT-640";
constexpr const char* SOFTWARE_NAME = "Kelvidesk";
// A 64-bit product, so the fixed grid size cannot wrap.
constexpr uint64_t TEXT_AND_RAW_PIXELS =
    uint64_t{CoreImageManager::TEXT_AND_RAW_WIDTH} * CoreImageManager::TEXT_AND_RAW_HEIGHT;

uint64_t nowMilliseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

uint64_t gridSize(const CoreImage& image) {
    // 65536 by 65536 is 2^32, which would read as 0 in 32 bits.
    return uint64_t{image.width} * image.height;
}

// The writers walk the grid; a pixel vector shorter than it must not be read past.
bool holdsGrid(const CoreImage& image) {
    return image.pixels.size() >= gridSize(image);
}

// ---- TIFF ----

// libtiff reports through handlers; this library does not log, so they stay silent.
int silentTiffHandler(TIFF*, void*, const char*, const char*, va_list) {
    // Returning non-zero marks the message as handled, so libtiff's global handlers are not called
    // either.
    return 1;
}

struct TiffOptions {
    // Each load or save gets its own options; the copy operations are deleted so the destructor
    // frees them exactly once.
    TiffOptions() : options(TIFFOpenOptionsAlloc()) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, silentTiffHandler, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, silentTiffHandler, nullptr);
        // Bounds what a crafted file can make libtiff allocate in one piece.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(CoreImageManager::MAX_TIFF_PIXELS * 2));
    }
    ~TiffOptions() { TIFFOpenOptionsFree(options); }
    TiffOptions(const TiffOptions&) = delete;
    TiffOptions& operator=(const TiffOptions&) = delete;
    TIFFOpenOptions* options;
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// A file written through our own procedures, so that failed writes and a failed close are
// seen (TIFFClose reports neither).
struct TiffOutput {
    // -1 marks a closed descriptor; tiffClose sets it, so a second close does nothing.
    int fd = -1;
    // Set by a failed write or a failed close, and read by saveTiffImage after the handle is
    // closed.
    bool failed = false;
};

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    return ::read(static_cast<TiffOutput*>(handle)->fd, buffer, static_cast<size_t>(size));
}

tmsize_t tiffWrite(thandle_t handle, void* buffer, tmsize_t size) {
    auto* output = static_cast<TiffOutput*>(handle);
    const auto* bytes = static_cast<const char*>(buffer);
    tmsize_t done = 0;
    // Loops over partial writes and retries on EINTR; a zero or negative count marks the output
    // failed and returns -1 so libtiff also sees the write fail.
    while (done < size) {
        const ssize_t n = ::write(output->fd, bytes + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            output->failed = true;
            return -1;
        }
        done += n;
    }
    return done;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    // The lseek result goes back unchanged, so an error arrives as (toff_t)-1.
    return static_cast<toff_t>(::lseek(static_cast<TiffOutput*>(handle)->fd, static_cast<off_t>(offset), whence));
}

int tiffClose(thandle_t handle) {
    auto* output = static_cast<TiffOutput*>(handle);
    // close can report an error of earlier writes, so its result is recorded too.
    if (output->fd >= 0 && ::close(output->fd) != 0) {
        output->failed = true;
    }
    output->fd = -1;
    // Always 0; the outcome travels through failed instead.
    return 0;
}

toff_t tiffSize(thandle_t handle) {
    struct stat status {};
    // 0 when fstat fails.
    return ::fstat(static_cast<TiffOutput*>(handle)->fd, &status) == 0 ? static_cast<toff_t>(status.st_size) : 0;
}

int tiffMap(thandle_t, void**, toff_t*) {
    // 0 means no mapping, so libtiff stays on the read and write procedures.
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

} // namespace

// Every enumerator has its text; "Unknown error" is reached only by a value outside the
// enumeration.
std::string imageManagerErrorToString(ImageManagerError error) {
    switch (error) {
    case E::SUCCESS: return "Success";
    case E::NO_FILE_EXTENSION: return "No file extension provided";
    case E::UNKNOWN_FILE_SUFFIX: return "Unknown file suffix";
    case E::FILE_NOT_OPENED: return "File could not be opened";
    case E::BINARY_UNEXPECTED_FILE_SIZE: return "Binary image: Unexpected file size";
    case E::BINARY_FILE_READ_ERROR: return "Binary image: File read error";
    case E::CSV_LINE_FORMAT_ERROR: return "CSV image: Line format error";
    case E::CSV_VALUE_OUT_OF_RANGE: return "CSV image: Value out of range";
    case E::CSV_PIXEL_COUNT_MISMATCH: return "CSV image: Pixel count mismatch";
    case E::CSV_CONVERSION_EXCEPTION: return "CSV image: String to integer conversion exception";
    case E::TIFF_OPEN_FAILED: return "TIFF image: Failed to open TIFF file";
    case E::TIFF_PHOTOMETRIC_MISMATCH: return "TIFF image: Photometric interpretation mismatch";
    case E::TIFF_BIT_DEPTH_MISMATCH: return "TIFF image: Bit depth or samples per pixel mismatch";
    case E::TIFF_DIMENSIONS_FAILED: return "TIFF image: Failed to get image dimensions";
    case E::TIFF_READ_SCANLINE_FAILED: return "TIFF image: Failed to read scanline";
    case E::THERMAL_READ_FAILED: return "Thermal image: Failed to read file";
    case E::THERMAL_NO_IMAGES: return "Thermal image: No images found";
    case E::THERMAL_RAW_SIZE_MISMATCH: return "Thermal image: Raw data size mismatch";
    case E::THERMAL_WRITE_FAILED: return "Thermal image: Failed to write file";
    case E::BINARY_WRITE_FAILED: return "Binary image: Failed to write file";
    case E::CSV_WRITE_FAILED: return "CSV image: Failed to write file";
    case E::TIFF_OPEN_FOR_WRITING_FAILED: return "TIFF image: Failed to open file for writing";
    case E::TIFF_SET_FIELD_FAILED: return "TIFF image: Failed to set TIFF field";
    case E::TIFF_WRITE_SCANLINE_FAILED: return "TIFF image: Failed to write scanline";
    case E::CONVERT_LOAD_FAILED: return "Convert image: Failed to load input image";
    case E::CONVERT_SAVE_FAILED: return "Convert image: Failed to save output image";
    }
    return "Unknown error";
}

namespace {

enum class Kind { NONE, UNKNOWN, THERMAL, BINARY, CSV, TIFF };

// Only the last extension counts: "a.rki.csv" is CSV, "IMAGE.RKI" is thermal after lower-casing,
// ".tif" is UNKNOWN, and "dir/.rki" has no extension at all (a leading dot belongs to the name).
Kind kindOf(const std::string& path) {
    const std::filesystem::path file(path);
    if (!file.has_extension()) {
        return Kind::NONE;
    }
    std::string extension = file.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension == ".rki") {
        return Kind::THERMAL;
    }
    if (extension == ".rbi") {
        return Kind::BINARY;
    }
    if (extension == ".csv") {
        return Kind::CSV;
    }
    if (extension == ".tiff") {
        return Kind::TIFF;
    }
    return Kind::UNKNOWN;
}

} // namespace

ImageManagerError CoreImageManager::saveImage(const std::string& path, const CoreImage& image) {
    switch (kindOf(path)) {
    case Kind::NONE: return E::NO_FILE_EXTENSION;
    case Kind::UNKNOWN: return E::UNKNOWN_FILE_SUFFIX;
    case Kind::THERMAL: return saveThermalImage(path, image);
    case Kind::BINARY: return saveBinaryImage(path, image);
    case Kind::CSV: return saveCsvImage(path, image);
    case Kind::TIFF: return saveTiffImage(path, image);
    }
    // Reached only by a value outside Kind.
    return E::UNKNOWN_FILE_SUFFIX;
}

ImageManagerError CoreImageManager::loadImage(const std::string& path, CoreImage& image) {
    switch (kindOf(path)) {
    case Kind::NONE: return E::NO_FILE_EXTENSION;
    case Kind::UNKNOWN: return E::UNKNOWN_FILE_SUFFIX;
    case Kind::THERMAL: return loadFirstThermalImage(path, image);
    case Kind::BINARY: return loadBinaryImage(path, image);
    case Kind::CSV: return loadCsvImage(path, image);
    case Kind::TIFF: return loadTiffImage(path, image);
    }
    return E::UNKNOWN_FILE_SUFFIX;
}

ImageManagerError CoreImageManager::saveThermalImage(const std::string& path, const CoreImage& image) {
    // Its own loader would reject a record whose pixel count differs from the grid.
    if (image.pixels.size() != gridSize(image)) {
        return E::THERMAL_WRITE_FAILED;
    }
    auto writer = Format::writeFile(path);
    if (!writer) {
        return E::THERMAL_WRITE_FAILED;
    }
    const std::vector<uint32_t> serial(image.sensorSerialNumber.begin(), image.sensorSerialNumber.end());
    writer->createHeader();
    HeaderWriter* header = writer->getHeader();
    header->setGeneral(image.firmwareVersion, image.timestamp, tfheader::Origin::Camera,
                       tfheader::Type::ThermalImages);
    header->setSensor(image.sensorName, serial);
    header->setCore(CORE_NAME, image.coreWidth, image.coreHeight, image.firmwareVersion, image.coreSerialNumber,
                    image.coreArticleNumber);
    // The firmware version is passed again as the software version, with the time of this save.
    header->setSoftware(SOFTWARE_NAME, image.firmwareVersion, nowMilliseconds());
    header->setImage(0, 1);
    // A header over the container's limit, or a failed write, ends the save here.
    if (writer->finishHeader() != 0 || writer->createImage() != 0) {
        return E::THERMAL_WRITE_FAILED;
    }
    ImageWriter* record = writer->getImage();
    // Two bytes per unsigned 16-bit sample, tagged with the host's byte order, which the pixels
    // are written in.
    record->setGeometry(image.width, image.height, 2, tfimage::DataType::UInt16, Writer::getCurrentEndianness());
    record->setSensor(image.sensorFrameRate, image.sensorHorizontalFlip, image.sensorVerticalFlip, image.sensorGain,
                      image.sensorIntegration, image.sensorInterframe, image.sensorInterline,
                      image.sensorTSensitivity, image.sensorGfid, image.sensorGsk, image.sensorVoff1,
                      image.fpaTemperature, image.shutterTemperature, image.fpgaTemperature);
    // The byte count equals the grid size times 2 by the check at the top.
    record->setData(reinterpret_cast<const uint8_t*>(image.pixels.data()), image.pixels.size() * 2);
    if (writer->finishImage() != 0) {
        return E::THERMAL_WRITE_FAILED;
    }
    return writer->finish() == 0 ? E::SUCCESS : E::THERMAL_WRITE_FAILED;
}

namespace {

std::string textOf(const flatbuffers::String* text) {
    return text != nullptr ? text->str() : std::string();
}

} // namespace

ImageManagerError CoreImageManager::loadFirstThermalImage(const std::string& path, CoreImage& image) {
    // Set before any check, so even a failed load records which file it tried.
    image.path = path;
    auto reader = Format::readFile(path);
    if (!reader) {
        return E::THERMAL_READ_FAILED;
    }
    // Files of this system always carry these tables; without them the file is not one.
    const tfheader::Header* header = reader->getHeader().get();
    const auto* general = header->general();
    const auto* sensor = header->sensor();
    const auto* core = header->core();
    if (general == nullptr || sensor == nullptr || core == nullptr) {
        return E::THERMAL_READ_FAILED;
    }
    image.timestamp = general->timestamp();
    image.sensorName = textOf(sensor->name());
    // Copied only when exactly three values are stored; otherwise the image keeps whatever serial
    // it held before, and sensorSerial is cleared only in the copy case.
    if (sensor->serialNumber() != nullptr && sensor->serialNumber()->size() == image.sensorSerialNumber.size()) {
        for (uint32_t i = 0; i < image.sensorSerialNumber.size(); ++i) {
            image.sensorSerialNumber[i] = sensor->serialNumber()->Get(i);
        }
        image.sensorSerial.clear();
    }
    image.coreWidth = core->width();
    image.coreHeight = core->height();
    // Cleared first, so an absent field leaves it empty rather than holding an earlier load's
    // version.
    image.firmwareVersion.clear();
    if (core->firmwareVersion() != nullptr) {
        image.firmwareVersion.assign(core->firmwareVersion()->begin(), core->firmwareVersion()->end());
    }
    image.coreSerialNumber = textOf(core->serialNumber());
    image.coreArticleNumber = textOf(core->articleNumber());

    // The first record in footer order that verifies, without loading the others; its
    // samples are read straight into what becomes the pixels. The skeleton's pages are
    // kept per thread, so that a load maps no memory of the frame's size.
    thread_local RecordSkeleton skeleton;
    std::vector<uint16_t> samples;
    const tfimage::Image* record = nullptr;
    // Stops at the first record that verifies; only that call leaves its samples in the vector.
    for (uint32_t i = 0; i < reader->imagesCount() && record == nullptr; ++i) {
        record = reader->readImageSamples(i, skeleton, samples);
    }
    if (record == nullptr) {
        return E::THERMAL_NO_IMAGES;
    }
    const auto* geometry = record->geometry();
    const auto* parameters = record->sensor();
    if (geometry == nullptr || parameters == nullptr) {
        // A record lacking either table gets the size mismatch error as well.
        return E::THERMAL_RAW_SIZE_MISMATCH;
    }
    image.width = geometry->width();
    image.height = geometry->height();
    const std::size_t count = samples.size();
    // In 64 bits: a 32-bit product could wrap onto the pixel count of a far larger grid.
    if (gridSize(image) != count) {
        // The samples are still handed to pixels with the record's width and height, but valid is
        // not set here.
        image.pixels = std::move(samples);
        return E::THERMAL_RAW_SIZE_MISMATCH;
    }
    image.sensorFrameRate = parameters->frameRate();
    image.sensorHorizontalFlip = parameters->horizontalFlip();
    image.sensorVerticalFlip = parameters->verticalFlip();
    image.sensorGain = parameters->gain();
    image.sensorIntegration = parameters->integration();
    image.sensorInterframe = parameters->interframe();
    image.sensorInterline = parameters->interline();
    image.sensorTSensitivity = parameters->tSensitivity();
    image.sensorGfid = parameters->gfid();
    image.sensorGsk = parameters->gsk();
    image.sensorVoff1 = parameters->voff1();
    image.fpaTemperature = parameters->fpaTemperature();
    image.shutterTemperature = parameters->shutterTemperature();
    image.fpgaTemperature = parameters->fpgaTemperature();
    image.pixels = std::move(samples);
    image.valid = true;
    return E::SUCCESS;
}

ImageManagerError CoreImageManager::saveTiffImage(const std::string& path, const CoreImage& image) {
    // A vector shorter than the grid gets the scanline error before any file is created.
    if (!holdsGrid(image)) {
        return E::TIFF_WRITE_SCANLINE_FAILED;
    }
    TiffOutput output;
    // O_TRUNC replaces an existing file; the 0666 mode is reduced by the process umask.
    output.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output.fd < 0) {
        return E::TIFF_OPEN_FOR_WRITING_FAILED;
    }
    TiffOptions options;
    TiffHandle tiff(TIFFClientOpenExt(path.c_str(), "w", &output, tiffRead, tiffWrite, tiffSeek, tiffClose,
                                      tiffSize, tiffMap, tiffUnmap, options.options));
    if (!tiff) {
        // libtiff did not take the output over, so the descriptor is closed here; tiffClose resets
        // fd, so a repeat close does nothing.
        tiffClose(&output);
        return E::TIFF_OPEN_FOR_WRITING_FAILED;
    }
    // Short-circuits at the first field libtiff rejects. ROWSPERSTRIP equal to the height puts
    // every row into one strip.
    const bool fieldsSet = TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, image.width) &&
                           TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, image.height) &&
                           TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                           TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
                           TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
                           TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                           TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 16) &&
                           TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, image.height);
    if (!fieldsSet) {
        // The handle's destructor still closes the file, which is left partly written.
        return E::TIFF_SET_FIELD_FAILED;
    }
    // libtiff may work on the row in place, and the image is const: one row of scratch.
    std::vector<uint16_t> row(image.width);
    for (uint32_t r = 0; r < image.height; ++r) {
        // The row offset in 64 bits, so r * width cannot wrap.
        const auto first = image.pixels.begin() + static_cast<std::ptrdiff_t>(uint64_t{r} * image.width);
        std::copy(first, first + image.width, row.begin());
        // TIFFWriteScanline returns -1 on failure.
        if (TIFFWriteScanline(tiff.get(), row.data(), r, 0) < 0) {
            return E::TIFF_WRITE_SCANLINE_FAILED;
        }
    }
    // The strip and the directory go out on flush; a full disk shows up there or at close.
    const bool flushed = TIFFFlush(tiff.get()) == 1;
    // Closing runs tiffClose, which can still set failed, so the reset must come before
    // output.failed is read.
    tiff.reset();
    return flushed && !output.failed ? E::SUCCESS : E::TIFF_WRITE_SCANLINE_FAILED;
}

ImageManagerError CoreImageManager::loadTiffImage(const std::string& path, CoreImage& image) {
    TiffOptions options;
    // Without a memory map or chopped strips, libtiff reads each strip straight into the
    // pixels below, in one read call per strip.
    TiffHandle tiff(TIFFOpenExt(path.c_str(), "rmc", options.options));
    if (!tiff) {
        return E::TIFF_OPEN_FAILED;
    }
    uint16_t photometric = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 1 || photometric != PHOTOMETRIC_MINISBLACK) {
        return E::TIFF_PHOTOMETRIC_MISMATCH;
    }
    // The Defaulted reads fill in libtiff's default for an absent tag; the initial values apply
    // only if even that fails.
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    if (bitsPerSample != 16 || samplesPerPixel != 1) {
        return E::TIFF_BIT_DEPTH_MISMATCH;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
        return E::TIFF_DIMENSIONS_FAILED;
    }
    // Sizes in 64 bits, bounded, and checked against what one scanline holds before any
    // allocation or read.
    const uint64_t pixelCount = uint64_t{width} * height;
    // MAX_TIFF_PIXELS bounds the resize below.
    if (pixelCount > MAX_TIFF_PIXELS) {
        return E::TIFF_DIMENSIONS_FAILED;
    }
    const uint64_t rowBytes = uint64_t{width} * 2;
    // Width 640 must give a 1280-byte scanline; any other layout of the samples gives another size
    // and is refused.
    if (TIFFScanlineSize64(tiff.get()) != rowBytes) {
        return E::TIFF_READ_SCANLINE_FAILED;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(path, error);
    // Uncompressed rows need 2 bytes per pixel in the file: 640 by 512 needs at least 655360
    // bytes. Compressed data cannot be bounded this way and is left to the strip reads.
    if (compression == COMPRESSION_NONE && (error || fileSize < pixelCount * 2)) {
        return E::TIFF_READ_SCANLINE_FAILED; // uncompressed rows that cannot all be in the file
    }
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // The strip loop below reads neither tiled images nor a strip height of zero.
    if (TIFFIsTiled(tiff.get()) || rowsPerStrip == 0) {
        return E::TIFF_READ_SCANLINE_FAILED;
    }
    image.path = path;
    image.width = width;
    image.height = height;
    image.pixels.resize(pixelCount);
    // Each strip fills its rows exactly, and the strips together fill every row.
    auto* pixels = reinterpret_cast<uint8_t*>(image.pixels.data());
    const uint32_t strips = TIFFNumberOfStrips(tiff.get());
    uint64_t row = 0;
    for (uint32_t strip = 0; strip < strips && row < height; ++strip) {
        // The last strip may be shorter: height 10 with 4 rows per strip reads 4, 4 and then 2
        // rows.
        const uint64_t rows = std::min<uint64_t>(rowsPerStrip, height - row);
        const auto bytes = static_cast<tmsize_t>(rows * rowBytes);
        // The decoded byte count must match exactly; a short strip fails the load.
        if (TIFFReadEncodedStrip(tiff.get(), strip, pixels + row * rowBytes, bytes) != bytes) {
            return E::TIFF_READ_SCANLINE_FAILED;
        }
        row += rows;
    }
    // Too few strips leave rows unread.
    if (row != height) {
        return E::TIFF_READ_SCANLINE_FAILED;
    }
    image.valid = true;
    return E::SUCCESS;
}

ImageManagerError CoreImageManager::saveCsvImage(const std::string& path, const CoreImage& image) {
    if (!holdsGrid(image)) {
        return E::CSV_WRITE_FAILED;
    }
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        return E::CSV_WRITE_FAILED;
    }
    std::string line;
    // One line per row, values joined by semicolons; the flush after each line reports a write
    // error at the row it happens in.
    for (uint64_t r = 0; r < image.height; ++r) {
        line.clear();
        for (uint64_t c = 0; c < image.width; ++c) {
            if (c > 0) {
                line += ';';
            }
            line += std::to_string(image.pixels[r * image.width + c]);
        }
        line += '\n';
        file << line;
        if (!file.flush()) {
            return E::CSV_WRITE_FAILED;
        }
    }
    file.close();
    // close flushes the rest, and a failure there sets the failbit checked here.
    return file.fail() ? E::CSV_WRITE_FAILED : E::SUCCESS;
}

ImageManagerError CoreImageManager::loadCsvImage(const std::string& path, CoreImage& image) {
    std::ifstream file(path);
    // A directory opens as a stream on Linux but reads nothing.
    std::error_code error;
    // An error from is_directory makes it return false, leaving the open check to decide.
    if (!file.is_open() || std::filesystem::is_directory(path, error)) {
        return E::FILE_NOT_OPENED;
    }
    image.path = path;
    image.width = TEXT_AND_RAW_WIDTH;
    image.height = TEXT_AND_RAW_HEIGHT;
    // The grid is fixed whatever the file holds; the pixel count is checked at the end.
    image.pixels.resize(TEXT_AND_RAW_PIXELS);
    uint64_t stored = 0;
    std::string line;
    while (std::getline(file, line)) {
        const auto pieces = splitNonEmpty(line, ';');
        // Each line must carry exactly width values: a line of 639 on a 640-wide grid fails.
        if (pieces.size() != image.width) {
            return E::CSV_LINE_FORMAT_ERROR;
        }
        for (const std::string_view piece : pieces) {
            const auto value = parseDecimalInt32(piece);
            if (!value) {
                return E::CSV_CONVERSION_EXCEPTION;
            }
            // A negative value becomes at least 2^31 as unsigned, so -1 is out of range too.
            if (static_cast<uint32_t>(*value) > 65535) {
                return E::CSV_VALUE_OUT_OF_RANGE;
            }
            // Checked before storing, so more lines than rows end as a count mismatch instead of
            // writing past the vector.
            if (stored == TEXT_AND_RAW_PIXELS) {
                return E::CSV_PIXEL_COUNT_MISMATCH;
            }
            image.pixels[stored++] = static_cast<uint16_t>(*value);
        }
    }
    // Fewer values than the grid also fail.
    if (stored != TEXT_AND_RAW_PIXELS) {
        return E::CSV_PIXEL_COUNT_MISMATCH;
    }
    image.valid = true;
    return E::SUCCESS;
}

ImageManagerError CoreImageManager::saveBinaryImage(const std::string& path, const CoreImage& image) {
    if (!holdsGrid(image)) {
        return E::BINARY_WRITE_FAILED;
    }
    std::ofstream file(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        return E::BINARY_WRITE_FAILED;
    }
    // Only the grid's pixels are written, in host byte order; any extra vector entries are left
    // out.
    file.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(gridSize(image) * 2));
    file.flush();
    // The stream state is captured before close, and close's own failure is checked separately.
    const bool written = static_cast<bool>(file);
    file.close();
    return written && !file.fail() ? E::SUCCESS : E::BINARY_WRITE_FAILED;
}

ImageManagerError CoreImageManager::loadBinaryImage(const std::string& path, CoreImage& image) {
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    if (!file.is_open() || std::filesystem::is_directory(path, error)) {
        return E::FILE_NOT_OPENED;
    }
    const auto size = std::filesystem::file_size(path, error);
    // The size must match exactly: a single extra byte is refused before anything is read.
    if (error || size != TEXT_AND_RAW_PIXELS * 2) {
        return E::BINARY_UNEXPECTED_FILE_SIZE;
    }
    image.path = path;
    image.width = TEXT_AND_RAW_WIDTH;
    image.height = TEXT_AND_RAW_HEIGHT;
    image.pixels.resize(TEXT_AND_RAW_PIXELS);
    file.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(TEXT_AND_RAW_PIXELS * 2));
    // gcount confirms that every byte arrived.
    if (file.gcount() != static_cast<std::streamsize>(TEXT_AND_RAW_PIXELS * 2)) {
        return E::BINARY_FILE_READ_ERROR;
    }
    image.valid = true;
    return E::SUCCESS;
}

ImageManagerError CoreImageManager::convertImage(const std::string& inputPath, const std::string& outputPath) {
    // A fresh image, so nothing of an earlier load reaches the output; the specific error codes
    // collapse into the two convert errors.
    CoreImage image;
    if (loadImage(inputPath, image) != E::SUCCESS) {
        return E::CONVERT_LOAD_FAILED;
    }
    return saveImage(outputPath, image) == E::SUCCESS ? E::SUCCESS : E::CONVERT_SAVE_FAILED;
}

} // namespace rkilib

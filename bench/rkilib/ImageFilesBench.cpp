// Image file formats against plain file I/O of the same bytes. Compare each format's
// time with its "Plain" twin of the same argument to get the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rkilib/CoreImageManager.h"
#include "rkilib/Format.h"

namespace {

using rkilib::CoreImage;
using rkilib::CoreImageManager;

// These values index EXTENSIONS and serve as benchmark arguments. DenseRange(RKI, RAW) runs 0 to
// 3, so the enum and the array must stay in the same order.
enum FormatIndex { RKI, TIFF, CSV, RAW };
const char* const EXTENSIONS[] = {".rki", ".tiff", ".csv", ".rbi"};

std::filesystem::path benchDir() {
    // Built once on first use under the system temporary directory, then shared by every
    // benchmark.
    static const auto dir = [] {
        auto path = std::filesystem::temp_directory_path() / "teskpy-rkilib-bench";
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

CoreImage makeImage(uint32_t width, uint32_t height) {
    CoreImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<uint16_t>((i * 2654435761u) >> 18); // 14-bit spread
    }
    return image;
}

// Saving at 1280 x 1024; the CSV and raw loaders only read 640 x 480, so their loads use that.
CoreImage imageFor(int format, bool load) {
    // CSV and RAW loads use 640 × 480 so the saved file matches what those loaders read; every
    // other case uses 1280 × 1024.
    return load && (format == CSV || format == RAW) ? makeImage(640, 480) : makeImage(1280, 1024);
}

std::string pathFor(int format, const char* role) {
    // The name is the role plus the format's extension: role "load" with TIFF gives load.tiff in
    // the bench folder.
    return (benchDir() / (std::string(role) + EXTENSIONS[format])).string();
}

std::vector<char> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file into memory through stream iterators.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writePlain(const std::string& path, const std::vector<char>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::vector<char> readPlain(const std::string& path, std::size_t size) {
    std::vector<char> bytes(size);
    FILE* file = std::fopen(path.c_str(), "rb");
    // Shrinks the vector to the bytes actually read, so a shorter file gives a shorter result.
    const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    bytes.resize(read);
    return bytes;
}

void Save(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const CoreImage image = imageFor(format, false);
    const auto path = pathFor(format, "save");
    for (auto _ : state) {
        if (CoreImageManager::saveImage(path, image) != rkilib::ImageManagerError::SUCCESS) {
            state.SkipWithError("save failed");
        }
    }
    // Throughput uses the size of the file on disk after the last save, headers and formatting
    // included, not the raw pixel bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::filesystem::file_size(path)));
    state.SetLabel(EXTENSIONS[format]);
}

void SavePlain(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const auto formatted = pathFor(format, "save-reference");
    // Saved once outside timing, so the plain write can store exactly the bytes the format
    // produced.
    CoreImageManager::saveImage(formatted, imageFor(format, false));
    const auto bytes = fileBytes(formatted);
    // A separate path, so plain writes never overwrite the reference file.
    const auto path = pathFor(format, "save-plain");
    for (auto _ : state) {
        writePlain(path, bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.SetLabel(EXTENSIONS[format]);
}

void loadEach(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        CoreImage image;
        if (CoreImageManager::loadImage(path, image) != rkilib::ImageManagerError::SUCCESS) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::filesystem::file_size(path)));
}

void readEach(benchmark::State& state, const std::string& path) {
    // The size is read once, so each timed read allocates exactly the file's length.
    const auto size = std::filesystem::file_size(path);
    for (auto _ : state) {
        auto bytes = readPlain(path, size);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void Load(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const auto path = pathFor(format, "load");
    // Saved once before the loop, so only loading is timed.
    CoreImageManager::saveImage(path, imageFor(format, true));
    loadEach(state, path);
    state.SetLabel(EXTENSIONS[format]);
}

void LoadPlain(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const auto path = pathFor(format, "load-plain");
    // Saved from the same image as Load, so both read files of equal size.
    CoreImageManager::saveImage(path, imageFor(format, true));
    readEach(state, path);
    state.SetLabel(EXTENSIONS[format]);
}

// ".rki" images of width x 3/4 width: the smaller the file, the more of a load is its
// system calls rather than its bytes.
std::string thermalFile(benchmark::State& state, const char* role) {
    // The height is width * 3 / 4: argument 160 gives 160 × 120 and 640 gives 640 × 480.
    const auto width = static_cast<uint32_t>(state.range(0));
    // The width is part of the name, so each argument size has its own file.
    const auto path = (benchDir() / (std::string(role) + "-" + std::to_string(width) + ".rki")).string();
    CoreImageManager::saveImage(path, makeImage(width, width * 3 / 4));
    return path;
}

void LoadThermal(benchmark::State& state) {
    loadEach(state, thermalFile(state, "thermal"));
}

void LoadThermalPlain(benchmark::State& state) {
    readEach(state, thermalFile(state, "thermal-plain"));
}

// Frames written per timed iteration, in both append benchmarks.
constexpr int FRAMES = 1000;

void AppendFrames(benchmark::State& state) {
    const CoreImage frame = makeImage(640, 480);
    const auto path = (benchDir() / "frames.rki").string();
    for (auto _ : state) {
        // Each iteration rewrites the file from scratch: an empty header, then FRAMES images, each
        // declared as 2-byte UInt16 samples in the machine's byte order.
        auto writer = rkilib::Format::writeFile(path);
        writer->createHeader();
        writer->finishHeader();
        for (int i = 0; i < FRAMES; ++i) {
            writer->createImage();
            rkilib::ImageWriter* image = writer->getImage();
            image->setGeometry(frame.width, frame.height, 2, tfimage::DataType::UInt16,
                               rkilib::Writer::getCurrentEndianness());
            // The byte length is the pixel count × 2: 640 × 480 × 2 = 614,400 bytes per frame.
            image->setData(reinterpret_cast<const uint8_t*>(frame.pixels.data()), frame.pixels.size() * 2);
            writer->finishImage();
        }
        // Any result other than 0 from finish marks the run as failed.
        if (writer->finish() != 0) {
            state.SkipWithError("finish failed");
        }
    }
    // Counts the final file size, headers and framing included.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::filesystem::file_size(path)));
}

void AppendFramesPlain(benchmark::State& state) {
    const CoreImage frame = makeImage(640, 480);
    const auto path = (benchDir() / "frames.raw").string();
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        for (int i = 0; i < FRAMES; ++i) {
            std::fwrite(frame.pixels.data(), 2, frame.pixels.size(), file);
        }
        std::fclose(file);
    }
    // Counts pixel bytes only, 1000 × 614,400 = 614,400,000 per iteration, because the raw file
    // has no header.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FRAMES * static_cast<int64_t>(frame.pixels.size() * 2));
}

} // namespace

// One run for each format, with arguments 0 to 3.
BENCHMARK(Save)->DenseRange(RKI, RAW)->Unit(benchmark::kMillisecond);
BENCHMARK(SavePlain)->DenseRange(RKI, RAW)->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->DenseRange(RKI, RAW)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadPlain)->DenseRange(RKI, RAW)->Unit(benchmark::kMillisecond);
// Two image sizes show how much of a load is fixed per-file cost.
BENCHMARK(LoadThermal)->Arg(160)->Arg(640)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadThermalPlain)->Arg(160)->Arg(640)->Unit(benchmark::kMillisecond);
BENCHMARK(AppendFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(AppendFramesPlain)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

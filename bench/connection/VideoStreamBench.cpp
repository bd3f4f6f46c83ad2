// Frames per second of 16-bit frames read through the UART video stream from a file,
// against copying the same bytes once, against FFmpeg's packets of the same file that are
// not copied anywhere (the floor of the stream), and against those packets each copied
// once into a reused frame (what the stream must do, with nothing of its own). Compare
// the fps counters.
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "tests/connection/VideoFileWriter.h"
#include "core/connection/UartStream.h"

namespace {

using core::ImageData;
using Stream = core::connection::DataLinkUart::UartStream;

constexpr int FRAMES_PER_FILE = 8;

std::vector<uint8_t> grayFrame(int width, int height, int index) {
    std::vector<uint8_t> frame(size_t(width) * height * 2);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 13 + index);
    }
    return frame;
}

// One file per size, written once per run and removed at exit.
class Files {
public:
    ~Files() {
        if (!m_dir.empty()) {
            std::filesystem::remove_all(m_dir);
        }
    }

    std::string get(int width, int height, std::string& error) {
        if (m_dir.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "teskpy-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                error = "mkdtemp failed";
                return {};
            }
            m_dir = pattern;
        }
        const std::string path = (m_dir / (std::to_string(width) + "x" + std::to_string(height) + ".nut")).string();
        if (m_written.count(path) == 0) {
            std::vector<std::vector<uint8_t>> frames;
            for (int i = 0; i < FRAMES_PER_FILE; ++i) {
                frames.push_back(grayFrame(width, height, i));
            }
            error = testutil::writeRawVideo(path, width, height, "gray16le", frames);
            if (!error.empty()) {
                return {};
            }
            m_written[path] = true;
        }
        return path;
    }

private:
    std::filesystem::path m_dir;
    std::map<std::string, bool> m_written;
};

Files files;

void setCounters(benchmark::State& state, size_t frameBytes) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frameBytes));
}

// The file of the benchmark's size; empty, and the benchmark skipped, when it cannot be written.
std::string fileOrSkip(benchmark::State& state) {
    std::string error;
    const std::string path =
        files.get(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
    }
    return path;
}

void readThroughStream(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::string path = fileOrSkip(state);
    if (path.empty()) {
        return;
    }
    auto created = Stream::createStream(path, "nut", {width, height}, 30);
    auto stream = created.getValue();
    if (!stream->startStream(ImageData::PRE_IGC).isOk()) {
        state.SkipWithError("start failed");
        return;
    }
    ImageData image;
    for (auto _ : state) {
        if (!stream->readImageData(image).isOk()) {
            // End of the file: reopening is not part of a frame read.
            state.PauseTiming();
            const bool restarted = stream->startStream(ImageData::PRE_IGC).isOk();
            state.ResumeTiming();
            if (!restarted || !stream->readImageData(image).isOk()) {
                state.SkipWithError("read failed");
                return;
            }
        }
        benchmark::DoNotOptimize(image.data.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, image.data.size());
}

// Runs the benchmark's loop over FFmpeg's packets of the file, reopened at its end, handing
// each packet to use() before it is released; returns the last packet's size.
template <typename Use>
size_t forEachPacket(benchmark::State& state, Use use) {
    const std::string path = fileOrSkip(state);
    if (path.empty()) {
        return 0;
    }
    AVFormatContext* input = nullptr;
    const auto open = [&] {
        avformat_close_input(&input);
        return avformat_open_input(&input, path.c_str(), av_find_input_format("nut"), nullptr) == 0;
    };
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || !open()) {
        av_packet_free(&packet);
        avformat_close_input(&input);
        state.SkipWithError("open failed");
        return 0;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        if (av_read_frame(input, packet) < 0) {
            state.PauseTiming();
            const bool reopened = open();
            state.ResumeTiming();
            if (!reopened || av_read_frame(input, packet) < 0) {
                state.SkipWithError("read failed");
                break;
            }
        }
        bytes = static_cast<size_t>(packet->size);
        use(*packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    return bytes;
}

void readPacketsOnly(benchmark::State& state) {
    const size_t bytes = forEachPacket(state, [](const AVPacket& packet) { benchmark::DoNotOptimize(packet.data); });
    setCounters(state, bytes);
}

// The same packets, each copied into one reused buffer as a frame would be.
void readPacketsAndCopy(benchmark::State& state) {
    std::vector<uint8_t> frame;
    const size_t bytes = forEachPacket(state, [&](const AVPacket& packet) {
        frame.resize(static_cast<size_t>(packet.size));
        std::memcpy(frame.data(), packet.data, frame.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    });
    setCounters(state, bytes);
}

void copyOnce(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::vector<uint8_t> source = grayFrame(width, height, 0);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, source.size());
}

} // namespace

BENCHMARK(readThroughStream)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMicrosecond);
BENCHMARK(readPacketsOnly)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMicrosecond);
BENCHMARK(readPacketsAndCopy)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMicrosecond);
BENCHMARK(copyOnce)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

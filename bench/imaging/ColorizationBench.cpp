/*
 * Measures colorization of two frame kinds against two copy baselines of the output's size, and
 * against the cost of launching one asynchronous task. colorize calls getColorData with a default
 * palette in BGRA format and waits on the returned future, so each timed call includes the task
 * start-up that BM_ThreadStart measures alone. copyOutput pays for both allocation and copy;
 * copyOutputPreallocated pays only for the copy into a reused buffer. Frames are 1280 × 1024
 * 14-bit mono and 640 × 480 YUYV, each paired with copies of the same pixel count.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <future>
#include <random>

#include "core/imaging/ImageColorization.h"

using core::ImageColorization;
using core::ImageData;

namespace {

// The fixed seed gives the same bytes on every run; each byte is the low 8 bits of one mt19937
// output.
std::vector<uint8_t> randomBytes(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

// 14-bit samples, as the camera sends them.
std::vector<uint8_t> mono14Frame(std::size_t pixels) {
    std::mt19937 random(14);
    std::vector<uint8_t> bytes(2 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        // Masking with 0x3FFF keeps 14 bits. Each sample is stored low byte first, so 0x1234
        // becomes 0x34, 0x12.
        const auto s = static_cast<uint16_t>(random() & 0x3FFF);
        bytes[2 * i] = static_cast<uint8_t>(s);
        bytes[2 * i + 1] = static_cast<uint8_t>(s >> 8);
    }
    return bytes;
}

void colorize(benchmark::State& state, ImageData frame) {
    const rkilib::Palette palette;
    for (auto _ : state) {
        // .get() blocks until the result is ready, so the loop times the whole asynchronous call,
        // not just the launch.
        auto colors = ImageColorization::getColorData(palette, frame, ImageColorization::BGRA_PIXEL_FORMAT, 255).get();
        benchmark::DoNotOptimize(colors.data());
    }
}

// The baseline: one copy of the output's size into a new vector, as the task's
// result is a new vector too.
void copyOutput(benchmark::State& state, std::size_t pixels) {
    // One unsigned int per pixel, the size of one 4-byte BGRA output pixel.
    const std::vector<unsigned int> source(pixels, 0x12345678u);
    for (auto _ : state) {
        std::vector<unsigned int> copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}

void copyOutputPreallocated(benchmark::State& state, std::size_t pixels) {
    const std::vector<unsigned int> source(pixels, 0x12345678u);
    std::vector<unsigned int> target(pixels);
    for (auto _ : state) {
        // Copying into a buffer allocated once separates the copy cost from the allocation that
        // copyOutput also pays. ClobberMemory keeps the writes from being optimised away.
        std::memcpy(target.data(), source.data(), pixels * sizeof(unsigned int));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

// What every asynchronous call pays before any pixel: one new thread and its future.
void BM_ThreadStart(benchmark::State& state) {
    for (auto _ : state) {
        // Waiting on the trivial task times both the thread launch and the join.
        benchmark::DoNotOptimize(std::async(std::launch::async, [] { return 1; }).get());
    }
}

constexpr std::size_t MONO14_PIXELS = 1280 * 1024;
constexpr std::size_t YUYV_PIXELS = 640 * 480;

void BM_Mono14_1280x1024(benchmark::State& state) {
    // 1280 × 1024 samples at 2 bytes each: a 2,621,440-byte PRE_IGC frame.
    colorize(state, ImageData{ImageData::PRE_IGC, mono14Frame(MONO14_PIXELS)});
}
void BM_Copy_1280x1024(benchmark::State& state) {
    copyOutput(state, MONO14_PIXELS);
}
void BM_CopyPreallocated_1280x1024(benchmark::State& state) {
    copyOutputPreallocated(state, MONO14_PIXELS);
}
void BM_Yuyv_640x480(benchmark::State& state) {
    // YUYV takes 2 bytes per pixel: 640 × 480 × 2 = 614,400 random bytes, tagged POST_COLORING.
    colorize(state, ImageData{ImageData::POST_COLORING, randomBytes(2 * YUYV_PIXELS, 422)});
}
void BM_Copy_640x480(benchmark::State& state) {
    copyOutput(state, YUYV_PIXELS);
}
void BM_CopyPreallocated_640x480(benchmark::State& state) {
    copyOutputPreallocated(state, YUYV_PIXELS);
}

} // namespace

BENCHMARK(BM_ThreadStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mono14_1280x1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Copy_1280x1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyPreallocated_1280x1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Yuyv_640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Copy_640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyPreallocated_640x480)->Unit(benchmark::kMicrosecond);

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/imaging/DeadPixels.h"

namespace {

// Dead pixels on every third column, each replaced by its right neighbour (never dead,
// used once), in a shuffled order: the set a large user list or a pickle rebuilds.
std::vector<core::DeadPixel> spreadDeadPixels(std::size_t count) {
    std::vector<core::DeadPixel> pixels;
    for (uint32_t row = 0; row < 480; ++row) {
        for (uint32_t column = 0; column + 1 < 640; column += 3) {
            core::DeadPixel& pixel = pixels.emplace_back(core::PixelCoordinates{row, column});
            pixel.addReplacement(core::PixelCoordinates{row, column + 1});
        }
    }
    std::shuffle(pixels.begin(), pixels.end(), std::mt19937(65535));
    pixels.erase(pixels.begin() + static_cast<std::ptrdiff_t>(std::min(count, pixels.size())), pixels.end());
    return pixels;
}

// A whole set built by inserting its pixels one by one.
void BM_InsertDeadPixels(benchmark::State& state) {
    const std::vector<core::DeadPixel> pixels = spreadDeadPixels(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        core::DeadPixels set;
        for (const core::DeadPixel& pixel : pixels) {
            if (!set.insertPixel(pixel).isOk()) {
                state.SkipWithError("insert refused");
                return;
            }
        }
        benchmark::DoNotOptimize(set.getSize());
    }
    state.counters["pixels"] = static_cast<double>(pixels.size());
}

} // namespace

BENCHMARK(BM_InsertDeadPixels)->Arg(2047)->Arg(16000)->Arg(65535)->Unit(benchmark::kMillisecond);

/*
 * Times hungarianDeadPixels on a 480 × 640 grid for 100 to 2047 dead pixels, laid out in two ways.
 * Scattered sets are distinct random positions; clustered sets fill 8 × 8 blocks at stepped
 * offsets, so neighbouring replacements compete. Both layouts come from fixed seeds or fixed
 * formulas and repeat exactly between runs. match counts the process's minor page faults across
 * the whole loop and reports them per call, along with the number of dead pixels.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <set>

#include <sys/resource.h>

#include "core/imaging/HungarianDeadPixels.h"

namespace {

constexpr int ROWS = 480;
constexpr int COLUMNS = 640;

// Draws positions until count distinct ones are found, and the set rejects repeats. The loop can
// end only while count is at most 480 × 640.
std::vector<core::SimplePixel> scattered(std::size_t count) {
    std::mt19937 random(2047);
    std::set<std::pair<int, int>> seen;
    std::vector<core::SimplePixel> pixels;
    while (pixels.size() < count) {
        const int r = static_cast<int>(random() % ROWS);
        const int c = static_cast<int>(random() % COLUMNS);
        if (seen.insert({r, c}).second) {
            pixels.push_back({r, c});
        }
    }
    return pixels;
}

// Dead columns and blocks, where replacements compete and chains grow long.
std::vector<core::SimplePixel> clustered(std::size_t count) {
    std::vector<core::SimplePixel> pixels;
    for (int block = 0; pixels.size() < count; ++block) {
        // Block corners step 97 rows and 61 columns, taken modulo 420 and 580 and offset by 20, so
        // every 8 × 8 block fits in 480 × 640. Block 1 starts at row 117, column 81; block 5 at
        // row 85, column 325.
        const int top = 20 + (block * 97) % 420;
        const int left = 20 + (block * 61) % 580;
        // count bounds both loops, so the last block may be only partly filled.
        for (int r = top; r < top + 8 && pixels.size() < count; ++r) {
            for (int c = left; c < left + 8 && pixels.size() < count; ++c) {
                pixels.push_back({r, c});
            }
        }
    }
    // Overlapping blocks repeat positions; the matcher needs distinct ones.
    std::set<std::pair<int, int>> seen;
    std::vector<core::SimplePixel> distinct;
    for (const auto& p : pixels) {
        if (seen.insert({p.row, p.column}).second) {
            distinct.push_back(p);
        }
    }
    // With repeats removed, the result can hold fewer than count pixels.
    return distinct;
}

// Minor page faults of the whole process so far, as reported by getrusage.
long minorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// "faults" counts the page faults of one call: memory mapped and touched anew each time.
void match(benchmark::State& state, const std::vector<core::SimplePixel>& dead) {
    // Taken once, around the whole loop; kAvgIterations divides the difference by the number of
    // iterations.
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        auto result = core::hungarianDeadPixels(ROWS, COLUMNS, dead, core::deadPixelReplacementCost);
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["dead"] = static_cast<double>(dead.size());
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}

void BM_MatchScattered(benchmark::State& state) {
    match(state, scattered(static_cast<std::size_t>(state.range(0))));
}

void BM_MatchClustered(benchmark::State& state) {
    match(state, clustered(static_cast<std::size_t>(state.range(0))));
}

} // namespace

BENCHMARK(BM_MatchScattered)->Arg(100)->Arg(500)->Arg(1000)->Arg(2047)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchClustered)->Arg(100)->Arg(500)->Arg(1000)->Arg(2047)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

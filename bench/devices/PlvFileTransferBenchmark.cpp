// Writes and reads one 2621440-byte device file (a PLV1280 gain matrix) with
// writeFile / readFile over the UART link to the simulated PLV1280 core, which
// paces its answers at 3000000 bit/s. Throughput is given as a fraction of the
// wire rate (10 bits per byte, payload bytes only); 255 payload bytes in a
// 272-byte read exchange (271 for a write) put the framing ceiling near 0.94.
// The engine's own 1 MiB register read in 255-byte packets runs in the same
// program, on a camera with one 255-byte region, as the figure to compare with:
// the file layer should cost only a few percent more.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/devices/PacedPlvDevice.h"
#include "core/Logging.h"

namespace {

constexpr size_t FILE_SIZE = 2621440;
constexpr uint32_t ENGINE_READ_SIZE = 1u << 20;
constexpr uint32_t WIRE_BITS_PER_SECOND = bench::PacedPlvDevice::WIRE_BITS_PER_SECOND;
constexpr const char* PATH = "/presets/0/gain.bin";

struct Setup : bench::PacedPlvDevice {
    explicit Setup(sim::Personality personality) : PacedPlvDevice(std::move(personality), {"/presets/0"}) {}
};

std::vector<uint8_t> content() {
    std::vector<uint8_t> bytes(FILE_SIZE);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    return bytes;
}

// Times `transfer` over each iteration; it moves `bytes` payload bytes each time.
template <typename Transfer>
void run(benchmark::State& state, sim::Personality personality, size_t bytesPerTransfer, Transfer&& transfer) {
    static const bool quiet = [] {
        logging::initLogging(nullptr);
        return true;
    }();
    (void)quiet;
    Setup setup(std::move(personality));
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const core::VoidResult result = transfer(setup);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.isOk()) {
            state.SkipWithError((result.getGeneralErrorMessage() + " " + result.getDetailErrorMessage()).c_str());
            return;
        }
    }
    const double bytes = static_cast<double>(bytesPerTransfer) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["wire_fraction"] = bytes * 10.0 / WIRE_BITS_PER_SECOND / seconds;
}

void BM_WriteFile2621440Paced3M(benchmark::State& state) {
    const std::vector<uint8_t> data = content();
    run(state, sim::plv1280Personality(), FILE_SIZE, [&](Setup& setup) { return setup.device.writeFile(PATH, data, {}); });
}

void BM_ReadFile2621440Paced3M(benchmark::State& state) {
    const std::vector<uint8_t> data = content();
    const auto readBack = [&](Setup& setup) {
        if (!setup.camera.exists(PATH)) {
            setup.camera.writeFile(PATH, data);
        }
        const auto read = setup.device.readFile(PATH, {});
        if (read.isOk() && read.getValue() != data) {
            return core::VoidResult::createError("Read back differs!", "");
        }
        return read.toVoidResult();
    };
    run(state, sim::plv1280Personality(), FILE_SIZE, readBack);
}

// The engine alone: 1 MiB of register memory in its largest packets.
void BM_EngineRead1MiBPaced3M(benchmark::State& state) {
    std::vector<uint8_t> buffer(ENGINE_READ_SIZE);
    run(state, sim::flatTestPersonality(), ENGINE_READ_SIZE, [&](Setup& setup) {
        const uint32_t packet = std::min<uint32_t>(255, setup.engine->getMaxDataSize());
        for (uint32_t offset = 0; offset < ENGINE_READ_SIZE; offset += packet) {
            const uint32_t size = std::min(packet, ENGINE_READ_SIZE - offset);
            const auto result = setup.engine->readData(std::span<uint8_t>(buffer.data() + offset, size), offset,
                                                       std::chrono::seconds(1));
            if (!result.isOk()) {
                return result;
            }
        }
        return core::VoidResult::createOk();
    });
}

} // namespace

BENCHMARK(BM_EngineRead1MiBPaced3M)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WriteFile2621440Paced3M)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ReadFile2621440Paced3M)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();

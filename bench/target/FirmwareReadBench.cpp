// Reading a ".uznt" of 16 MiB of members with their SHA-256 digests, against reading
// the same file and hashing the same bytes with plain calls. Compare each time with
// its "Plain" twin for the ratio; "peak_copies" is the heap held at the peak, beyond
// what was live before the read, in units of the members' total size.
#include <malloc.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/target/FirmwareZnt.h"

namespace {

// Heap taken through operator new, the way the reader's vectors allocate.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void noteAllocated(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    const int64_t live = g_live += static_cast<int64_t>(malloc_usable_size(pointer));
    int64_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}

void* allocate(std::size_t size) {
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    noteAllocated(pointer);
    return pointer;
}

void release(void* pointer) {
    if (pointer != nullptr) {
        g_live -= static_cast<int64_t>(malloc_usable_size(pointer));
        std::free(pointer);
    }
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

namespace {

constexpr std::size_t MEMBER_COUNT = 4;
constexpr std::size_t MEMBER_SIZE = 4 * 1024 * 1024;
constexpr double TOTAL = static_cast<double>(MEMBER_COUNT * MEMBER_SIZE);

struct Package {
    std::string path;
    std::vector<std::vector<uint8_t>> members;
};

// Random bytes, so the archive holds the members at their full size.
const Package& package() {
    static const Package built = [] {
        Package result;
        result.path = (std::filesystem::temp_directory_path() / "teskpy-bench-16mib.uznt").string();
        std::mt19937 random(7);
        std::vector<core::FirmwareZnt::UpdateData> parts;
        for (std::size_t i = 0; i < MEMBER_COUNT; ++i) {
            std::vector<uint8_t> bytes(MEMBER_SIZE);
            for (auto& byte : bytes) {
                byte = static_cast<uint8_t>(random());
            }
            parts.push_back({"", "part" + std::to_string(i) + ".bin", static_cast<uint32_t>(i * MEMBER_SIZE), bytes});
        }
        auto firmware = core::FirmwareZnt::createFirmware(parts, core::Version(1, 0, 0),
                                                          core::FirmwareType::CMOS_GIGE, "ZNT640");
        if (!firmware.isOk() || !firmware.getValue().saveToFile(result.path).isOk()) {
            std::abort();
        }
        // The flash form the package stores, for the plain hashing.
        for (const auto& member : firmware.getValue().getUpdateData()) {
            result.members.push_back(member.data);
        }
        return result;
    }();
    return built;
}

// Runs one read per iteration and reports the heap it held at its peak.
template <typename Read>
void measure(benchmark::State& state, Read read) {
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t before = g_live.load();
        g_peak = before;
        if (!read()) {
            state.SkipWithError("the package did not read");
            break;
        }
        peak = std::max(peak, g_peak.load() - before);
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["peak_copies"] = static_cast<double>(peak) / TOTAL;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(TOTAL));
}

void BM_ReadUznt16MiB(benchmark::State& state) {
    const Package& input = package();
    measure(state, [&] {
        auto read = core::FirmwareZnt::readFromFile(input.path);
        benchmark::DoNotOptimize(read);
        return read.isOk();
    });
}

void BM_ReadUznt16MiBPlain(benchmark::State& state) {
    const Package& input = package();
    measure(state, [&] {
        std::ifstream file(input.path, std::ios::binary);
        std::vector<char> bytes(std::filesystem::file_size(input.path));
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        unsigned char digest[SHA256_DIGEST_LENGTH];
        for (const auto& member : input.members) {
            SHA256(member.data(), member.size(), digest);
            benchmark::DoNotOptimize(digest);
        }
        benchmark::DoNotOptimize(bytes.data());
        return static_cast<bool>(file);
    });
}

} // namespace

BENCHMARK(BM_ReadUznt16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUznt16MiBPlain)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

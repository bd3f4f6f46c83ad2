// Reading a ".uznt" of 16 MiB of members with their SHA-256 digests, against reading
// the same file and hashing the same bytes with plain calls. Compare each time with
// its "Plain" twin for the ratio; "peak_copies" is the heap held at the peak, beyond
// what was live before the read, in units of the named members' total size. The
// "UnnamedZeros" package adds four members of 63 MiB of zeros that the manifest
// does not name to 64 KiB of named ones.
#include <malloc.h>
#include <openssl/sha.h>
#include <zip.h>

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

struct Package {
    std::string path;
    std::vector<std::vector<uint8_t>> members;
    double total = 0;
};

// Random bytes, so the archive holds the members at their full size.
Package buildPackage(const std::string& name, std::size_t count, std::size_t size) {
    Package result;
    result.path = (std::filesystem::temp_directory_path() / name).string();
    std::mt19937 random(7);
    std::vector<core::FirmwareZnt::UpdateData> parts;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> bytes(size);
        for (auto& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        parts.push_back({"", "part" + std::to_string(i) + ".bin", static_cast<uint32_t>(i * size), bytes});
    }
    auto firmware =
        core::FirmwareZnt::createFirmware(parts, core::Version(1, 0, 0), core::FirmwareType::CMOS_GIGE, "ZNT640");
    if (!firmware.isOk() || !firmware.getValue().saveToFile(result.path).isOk()) {
        std::abort();
    }
    // The flash form the package stores, for the plain hashing.
    for (const auto& member : firmware.getValue().getUpdateData()) {
        result.members.push_back(member.data);
        result.total += static_cast<double>(member.data.size());
    }
    return result;
}

const Package& package() {
    static const Package built = buildPackage("teskpy-bench-16mib.uznt", 4, 4 * 1024 * 1024);
    return built;
}

// 64 KiB of named members and four members of 63 MiB of zeros that "update_files"
// does not name; deflated, the zeros add a few hundred kB to the file.
const Package& packageWithUnnamedZeros() {
    static const Package built = [] {
        Package result = buildPackage("teskpy-bench-unnamed-zeros.uznt", 1, 64 * 1024);
        static const std::vector<uint8_t> zeros(63 * 1024 * 1024, 0);
        int error = 0;
        zip_t* archive = zip_open(result.path.c_str(), 0, &error);
        if (archive == nullptr) {
            std::abort();
        }
        for (int i = 0; i < 4; ++i) {
            zip_source_t* source = zip_source_buffer(archive, zeros.data(), zeros.size(), 0);
            const std::string name = "unnamed" + std::to_string(i) + ".bin";
            if (source == nullptr || zip_file_add(archive, name.c_str(), source, 0) < 0) {
                std::abort();
            }
        }
        if (zip_close(archive) != 0) {
            std::abort();
        }
        return result;
    }();
    return built;
}

// Runs one read per iteration and reports the heap it held at its peak.
template <typename Read>
void measure(benchmark::State& state, const Package& input, Read read) {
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
    state.counters["peak_copies"] = static_cast<double>(peak) / input.total;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.total));
}

bool readPackage(const std::string& path) {
    auto read = core::FirmwareZnt::readFromFile(path);
    benchmark::DoNotOptimize(read);
    return read.isOk();
}

// The whole file read and the members hashed, with no archive code in between.
bool readPlain(const std::string& path, const std::vector<std::vector<uint8_t>>& members) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes(std::filesystem::file_size(path));
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    for (const auto& member : members) {
        SHA256(member.data(), member.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    benchmark::DoNotOptimize(bytes.data());
    return static_cast<bool>(file);
}

void BM_ReadUznt16MiB(benchmark::State& state) {
    const Package& input = package();
    measure(state, input, [&] { return readPackage(input.path); });
}

void BM_ReadUznt16MiBPlain(benchmark::State& state) {
    const Package& input = package();
    measure(state, input, [&] { return readPlain(input.path, input.members); });
}

void BM_ReadUzntUnnamedZeros(benchmark::State& state) {
    const Package& input = packageWithUnnamedZeros();
    measure(state, input, [&] { return readPackage(input.path); });
}

void BM_ReadUzntUnnamedZerosPlain(benchmark::State& state) {
    const Package& input = packageWithUnnamedZeros();
    measure(state, input, [&] { return readPlain(input.path, input.members); });
}

} // namespace

BENCHMARK(BM_ReadUznt16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUznt16MiBPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUzntUnnamedZeros)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUzntUnnamedZerosPlain)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

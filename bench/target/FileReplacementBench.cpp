// A package's save over the caller's own file (looked up, written, synced, renamed), of
// a size in KiB, against its "Plain" twin: the same bytes written over the file in place
// and synced, as a truncating write does. "OnTmpfs" saves in /dev/shm.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/target/FileReplacement.h"

namespace {

// Uses the given folder, or else the system temporary directory. The process id in the name keeps
// concurrent runs from sharing one file.
std::string packagePath(const char* base) {
    const std::filesystem::path folder = base != nullptr ? std::filesystem::path(base)
                                                         : std::filesystem::temp_directory_path();
    return (folder / ("teskpy-save-bench-" + std::to_string(::getpid()) + ".uznt")).string();
}

std::vector<uint8_t> bytesOf(const benchmark::State& state) {
    // The argument is in KiB; shifting left by 10 multiplies by 1024, so 4 gives 4096 bytes and
    // 1024 gives 1 MiB, every byte 0xA5.
    return std::vector<uint8_t>(static_cast<std::size_t>(state.range(0)) << 10, 0xA5);
}

void save(benchmark::State& state, const char* base) {
    const std::string path = packagePath(base);
    const auto bytes = bytesOf(state);
    for (auto _ : state) {
        // reach returns a variant, and a save is tried only when it holds a FileReplacement; any
        // other alternative fails the run.
        const auto reached = core::FileReplacement::reach(path);
        const auto* replacement = std::get_if<core::FileReplacement>(&reached);
        // A true result from replaceWith counts as a failure here.
        if (replacement == nullptr || replacement->replaceWith(bytes)) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    // Runs after the loop, including after a failure's break.
    std::filesystem::remove(path);
}

void writeInPlace(benchmark::State& state, const char* base) {
    const std::string path = packagePath(base);
    const auto bytes = bytesOf(state);
    for (auto _ : state) {
        // O_TRUNC empties the file before writing, as a truncating write over the file in place
        // would.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                             ::fsync(fd) == 0;
        // Short-circuiting means close runs only after a successful open; a failed write, sync or
        // close ends the run.
        if (fd < 0 || ::close(fd) != 0 || !written) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    std::filesystem::remove(path);
}

void BM_Save(benchmark::State& state) {
    save(state, nullptr);
}
void BM_SavePlain(benchmark::State& state) {
    writeInPlace(state, nullptr);
}
void BM_SaveOnTmpfs(benchmark::State& state) {
    save(state, "/dev/shm");
}
void BM_SaveOnTmpfsPlain(benchmark::State& state) {
    writeInPlace(state, "/dev/shm");
}

} // namespace

// Each variant runs at 4 KiB and at 1 MiB.
BENCHMARK(BM_Save)->Arg(4)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePlain)->Arg(4)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOnTmpfs)->Arg(4)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOnTmpfsPlain)->Arg(4)->Arg(1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

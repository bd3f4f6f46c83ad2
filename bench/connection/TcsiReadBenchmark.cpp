// Reads 1 MiB of device memory through the engine over the UART link from the
// simulated camera: unpaced (time per exchange) and paced at 3000000 bit/s
// (throughput as a fraction of the wire rate, 10 bits per byte). A bare client
// that writes the same requests and reads the answers with plain blocking calls
// is the baseline: the part of the wire rate that the pty and the simulator's
// pacing leave to any host on this machine.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/Logging.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "tests/sim/SimulatedCamera.h"

namespace cc = core::connection;

namespace {

// One MiB is 1048576 bytes; in 255-byte packets that is 4112 full reads plus one of 16 bytes, so
// 4113 exchanges per pass.
constexpr uint32_t MEMORY_SIZE = 1u << 20;
// Serves both as the simulator's pacing and as the divisor of wire_fraction: one MiB at 10 bits
// per byte needs at least about 3.5 s on this wire.
constexpr uint32_t WIRE_BITS_PER_SECOND = 3'000'000;
constexpr std::chrono::nanoseconds TIMEOUT = std::chrono::seconds(1);

// One plain region that takes the engine's largest packets.
sim::Personality benchPersonality() {
    sim::Personality personality;
    personality.name = "bench";
    personality.regions.push_back({"memory", 0, MEMORY_SIZE - 1, 1, 255, sim::RegionKind::ReadWrite, 0x5A});
    personality.statusAddress = 0;
    return personality;
}

struct Setup {
    // The camera is given its pacing and started before the link opens on its device path. On any
    // failure `error` is set and the engine gets no link, so callers must check `error` first. The
    // link always asks for 3000000 baud; a `baudRate` of 0 only leaves the simulator unpaced.
    explicit Setup(uint32_t baudRate) : camera(benchPersonality()) {
        camera.setBaudRate(baudRate);
        if (!camera.start()) {
            error = camera.lastError();
            return;
        }
        const cc::SerialPortInfo port{camera.devicePath(), "sim", "", 0, 0};
        auto created = cc::DataLinkUart::createConnection(port, core::Baudrate::B_3000000, {640, 480}, 30);
        if (!created.isOk()) {
            error = created.getDetailErrorMessage();
            return;
        }
        link = created.getValue();
        engine.setDataLinkInterface(link);
    }

    // The whole memory in packets of the engine's largest payload; the number of exchanges.
    size_t readAll(std::vector<uint8_t>& buffer, std::string& failure) {
        // The buffer offset doubles as the device address, so `buffer` must hold at least
        // MEMORY_SIZE bytes.
        const uint32_t packet = engine.getMaxDataSize();
        size_t exchanges = 0;
        for (uint32_t offset = 0; offset < MEMORY_SIZE; offset += packet) {
            // Only the last packet is short: with 255-byte packets, offset 1048560 leaves 16
            // bytes.
            const uint32_t size = std::min(packet, MEMORY_SIZE - offset);
            const auto result = engine.readData(std::span<uint8_t>(buffer.data() + offset, size), offset, TIMEOUT);
            // Counted before the result is checked, so a failed exchange still appears in the
            // count.
            ++exchanges;
            if (!result.isOk()) {
                failure = result.getGeneralErrorMessage() + " " + result.getDetailErrorMessage();
                return exchanges;
            }
        }
        return exchanges;
    }

    // Members are built in declaration order, so `status` exists before `engine` is constructed
    // from it, and the camera exists before the constructor body starts it.
    sim::SimulatedCamera camera;
    std::shared_ptr<cc::Status> status = std::make_shared<cc::Status>();
    cc::ProtocolInterfaceTCSI engine{status};
    std::shared_ptr<cc::DataLinkUart> link;
    std::string error;
};

void run(benchmark::State& state, uint32_t baudRate) {
    // The static makes the logging call happen on the first call only, for every benchmark in the
    // process.
    static const bool quiet = [] {
        logging::initLogging(nullptr);
        return true;
    }();
    (void)quiet;
    // Camera and link are set up outside the timed loop, once per benchmark run.
    Setup setup(baudRate);
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    std::vector<uint8_t> buffer(MEMORY_SIZE);
    size_t exchanges = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::string failure;
        // Only readAll is timed here; `seconds` feeds the counters, apart from the framework's own
        // wall time.
        const auto start = std::chrono::steady_clock::now();
        exchanges += setup.readAll(buffer, failure);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    const double bytes = static_cast<double>(MEMORY_SIZE) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // Total time over total exchanges, so a failed pass still yields an average.
    state.counters["us_per_exchange"] = seconds * 1e6 / static_cast<double>(exchanges);
    if (baudRate != 0) {
        // Example: 2 iterations move 2097152 bytes, 6.99 s of wire time; a run of 8 s gives 0.87.
        // Framing bytes are not counted, so the fraction stays below 1.
        const double wireSeconds = bytes * 10.0 / baudRate;
        state.counters["wire_fraction"] = wireSeconds / seconds;
    }
}

// Reads exactly `size` bytes; false on error or a second without data.
bool readFully(int fd, uint8_t* data, size_t size) {
    // Short reads advance the pointer; each wait for more data gets up to 1000 ms, and a timeout,
    // poll error, end of file or read error gives false.
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) {
            return false;
        }
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void BM_Read1MiBPaced3MBareClient(benchmark::State& state) {
    sim::SimulatedCamera camera(benchPersonality());
    camera.setBaudRate(WIRE_BITS_PER_SECOND);
    if (!camera.start()) {
        state.SkipWithError(camera.lastError().c_str());
        return;
    }
    // The pty is put in raw mode so the terminal layer neither echoes nor translates the binary
    // packets.
    const int fd = ::open(camera.devicePath().c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    // Sized for the largest answer and reused; only its length is checked, not its contents.
    std::vector<uint8_t> answer(cc::TCSIPacket::FRAME_OVERHEAD + 255);
    double seconds = 0;
    uint8_t id = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t offset = 0; offset < MEMORY_SIZE; offset += 255) {
            const auto size = static_cast<uint8_t>(std::min<uint32_t>(255, MEMORY_SIZE - offset));
            // The id stays in the low four bits: 1, 2 … 15, then 0.
            id = static_cast<uint8_t>((id + 1) & 0x0F);
            const auto request = cc::TCSIPacket::createReadRequest(id, offset, size);
            const auto& bytes = request.getPacketData();
            // One request is outstanding at a time, matching the engine's exchange pattern.
            if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
                !readFully(fd, answer.data(), cc::TCSIPacket::FRAME_OVERHEAD + size)) {
                state.SkipWithError("bare exchange failed");
                ::close(fd);
                return;
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ::close(fd);
    const double bytes = static_cast<double>(MEMORY_SIZE) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["wire_fraction"] = bytes * 10.0 / WIRE_BITS_PER_SECOND / seconds;
}

void BM_Read1MiBUnpaced(benchmark::State& state) {
    run(state, 0);
}

void BM_Read1MiBPaced3M(benchmark::State& state) {
    run(state, WIRE_BITS_PER_SECOND);
}

} // namespace

// Fixed iteration counts keep the paced runs, several seconds each, bounded; real time is reported
// because the work waits on the pty.
BENCHMARK(BM_Read1MiBUnpaced)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Read1MiBPaced3M)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Read1MiBPaced3MBareClient)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();

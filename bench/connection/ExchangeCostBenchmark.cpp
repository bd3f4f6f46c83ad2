// What one TCSI exchange costs the host in steady state, through the device interface
// against the simulated camera paced at 3000000 bit/s: heap allocations per exchange
// (a counting allocator replaces the global operator new of this program and counts
// on the benchmark's thread only), and, exchange by exchange in turn, the device
// interface beside a bare client on a raw descriptor, so both meet the same machine.
//
// System calls are counted from outside: each counted run writes a marker to an
// invalid descriptor before and after its exchanges, which bench/connection/
// count-syscalls.sh finds in an strace of this program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/connection/BareTcsiClient.h"
#include "core/Logging.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/Status.h"
#include "core/connection/TCSIPacket.h"
#include "tests/connection/TestMemorySpaces.h"
#include "tests/sim/SimulatedCamera.h"

namespace {

std::atomic<uint64_t> allocations{0};
thread_local bool counting = false;

} // namespace

void* operator new(std::size_t size) {
    if (counting) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

namespace cc = core::connection;
using namespace std::chrono;

constexpr uint32_t BAUD_RATE = 3000000;
constexpr uint32_t FLASH = testing_support::MemorySpaceZntTest::FLASH_FIRST;
constexpr uint32_t PACKET = 252;
constexpr uint32_t SECTOR = 0x10000;
// Flash the reads walk through, so that no two neighbouring reads ask for the same bytes.
constexpr uint32_t READ_SPAN = 16 * SECTOR;

struct Rig {
    Rig() {
        logging::initLogging(nullptr);
        camera.setBaudRate(BAUD_RATE);
        if (!camera.start()) {
            return;
        }
        cc::SerialPortInfo port;
        port.systemLocation = camera.devicePath();
        auto link = cc::DataLinkUart::createConnection(port, core::Baudrate::B_3000000, {640, 480}, 30);
        if (link.isOk()) {
            engine->setDataLinkInterface(link.getValue());
            ready = true;
        }
    }

    uint64_t exchanges() const { return status->getStatsCopy().operationsCount; }

    bool ready = false;
    sim::SimulatedCamera camera{sim::zntTestPersonality()};
    std::shared_ptr<cc::Status> status = std::make_shared<cc::Status>();
    std::shared_ptr<cc::ProtocolInterfaceTCSI> engine = std::make_shared<cc::ProtocolInterfaceTCSI>(status);
    testing_support::DeviceInterfaceZntTest device{cc::IDeviceInterface::LITTLE, engine,
                                                   testing_support::MemorySpaceZntTest{}, status};
};

Rig* rigOrSkip(benchmark::State& state) {
    static Rig rig;
    if (!rig.ready) {
        state.SkipWithError("simulated camera not reachable");
        return nullptr;
    }
    return &rig;
}

bench_support::RawPort* rawOrSkip(benchmark::State& state) {
    static bench_support::RawPort port(BAUD_RATE);
    if (!port.isOpen()) {
        state.SkipWithError("raw port not open");
        return nullptr;
    }
    return &port;
}

// For count-syscalls.sh: "teskpy-syscalls begin|end NAME", written where strace sees it.
void mark(const char* edge, const std::string& name) {
    const std::string text = std::string("teskpy-syscalls ") + edge + " " + name;
    [[maybe_unused]] const ssize_t ignored = ::write(-1, text.data(), text.size());
}

// Counts allocations of this thread while alive.
class Counting {
public:
    Counting() { counting = true; }
    ~Counting() { counting = false; }
};

// Runs `transfer` once per iteration, its allocations counted, and reports them per
// exchange of the engine. Failures end the benchmark with their detail.
template <typename Transfer>
void countAllocations(benchmark::State& state, const std::string& name, Rig& rig, Transfer transfer) {
    // One transfer outside the count, so that first-use costs stay out of the steady state.
    if (const core::VoidResult warm = transfer(0); !warm.isOk()) {
        state.SkipWithError(warm.getDetailErrorMessage().c_str());
        return;
    }
    rig.camera.clearFrames();
    const uint64_t exchangesBefore = rig.exchanges();
    allocations.store(0);
    uint64_t round = 0;
    mark("begin", name);
    for (auto _ : state) {
        core::VoidResult result;
        {
            const Counting scope;
            result = transfer(++round);
        }
        if (!result.isOk()) {
            state.SkipWithError(result.getDetailErrorMessage().c_str());
            break;
        }
    }
    mark("end", name);
    // The simulator records every frame; keep its memory flat between benchmarks.
    rig.camera.clearFrames();
    const uint64_t exchanges = rig.exchanges() - exchangesBefore;
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["allocs_per_exchange"] =
        exchanges == 0 ? 0.0 : static_cast<double>(allocations.load()) / static_cast<double>(exchanges);
}

void read252(benchmark::State& state) {
    Rig* rig = rigOrSkip(state);
    if (rig == nullptr) {
        return;
    }
    std::vector<uint8_t> data(PACKET);
    countAllocations(state, "Cost/Read252", *rig, [&](uint64_t round) {
        return rig->device.readData(data, FLASH + static_cast<uint32_t>(round * PACKET % READ_SPAN), {});
    });
}

// One 64 KiB sector a round: burst start, 261 data packets, burst end.
void flashWriteSector(benchmark::State& state) {
    Rig* rig = rigOrSkip(state);
    if (rig == nullptr) {
        return;
    }
    const std::vector<uint8_t> data(SECTOR, 0x5A);
    countAllocations(state, "Cost/FlashWriteSector", *rig, [&](uint64_t round) {
        return rig->device.writeData(data, FLASH + static_cast<uint32_t>(round % 16) * SECTOR, {});
    });
}

// Medians and totals of two sides timed in turn.
struct Sides {
    std::vector<double> device;
    std::vector<double> bare;

    void report(benchmark::State& state) const {
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values.empty() ? 0.0 : values[values.size() / 2];
        };
        const auto total = [](const std::vector<double>& values) {
            double sum = 0;
            for (double value : values) {
                sum += value;
            }
            return sum;
        };
        state.counters["device_p50_us"] = median(device);
        state.counters["bare_p50_us"] = median(bare);
        // Speed of the device interface as a share of the bare client's: bare time / own time.
        state.counters["speed_vs_bare_p50"] = median(bare) / median(device);
        state.counters["speed_vs_bare_total"] = total(bare) / total(device);
    }
};

template <typename Device, typename Bare>
void alternate(benchmark::State& state, Device device, Bare bare) {
    Sides sides;
    uint64_t round = 0;
    for (auto _ : state) {
        ++round;
        // Either side goes first in turn, so that neither always meets a warmer machine.
        for (int side = 0; side < 2; ++side) {
            const bool deviceTurn = (side == 0) == (round % 2 == 0);
            const auto start = steady_clock::now();
            const core::VoidResult result = deviceTurn ? device(round) : bare(round);
            const double us = duration<double, std::micro>(steady_clock::now() - start).count();
            if (!result.isOk()) {
                state.SkipWithError(result.getDetailErrorMessage().c_str());
                return;
            }
            (deviceTurn ? sides.device : sides.bare).push_back(us);
        }
    }
    sides.report(state);
}

void alternateRead252(benchmark::State& state) {
    Rig* rig = rigOrSkip(state);
    bench_support::RawPort* raw = rig ? rawOrSkip(state) : nullptr;
    if (raw == nullptr) {
        return;
    }
    std::vector<uint8_t> data(PACKET);
    bench_support::BareClient<bench_support::RawPort> client(*raw, BAUD_RATE);
    alternate(
        state,
        [&](uint64_t round) {
            return rig->device.readData(data, FLASH + static_cast<uint32_t>(round * PACKET % READ_SPAN), {});
        },
        [&](uint64_t round) {
            const uint32_t address = FLASH + static_cast<uint32_t>(round * PACKET % READ_SPAN);
            return client.exchange(cc::TCSIPacket::createReadRequest(client.nextId(), address, PACKET),
                                   cc::TCSIPacket::FRAME_OVERHEAD + PACKET);
        });
    rig->camera.clearFrames();
    raw->camera.clearFrames();
}

// Sector by sector in turn: a flash write cannot be cut below its burst.
void alternateFlashWriteSector(benchmark::State& state) {
    Rig* rig = rigOrSkip(state);
    bench_support::RawPort* raw = rig ? rawOrSkip(state) : nullptr;
    if (raw == nullptr) {
        return;
    }
    using cc::TCSIPacket;
    const std::vector<uint8_t> data(SECTOR, 0x3C);
    bench_support::BareClient<bench_support::RawPort> client(*raw, BAUD_RATE);
    alternate(
        state,
        [&](uint64_t round) {
            return rig->device.writeData(data, FLASH + static_cast<uint32_t>(round % 16) * SECTOR, {});
        },
        [&](uint64_t round) {
            const uint32_t sector = FLASH + static_cast<uint32_t>(round % 16) * SECTOR;
            core::VoidResult result = client.exchange(
                TCSIPacket::createFlashBurstStartRequest(client.nextId(), sector, SECTOR / 4), 8);
            for (uint32_t offset = 0; result.isOk() && offset < SECTOR; offset += PACKET) {
                const uint32_t size = std::min(PACKET, SECTOR - offset);
                result = client.exchange(TCSIPacket::createWriteRequest(client.nextId(), sector + offset,
                                                                        std::span(data).subspan(offset, size)),
                                         8);
            }
            if (result.isOk()) {
                result = client.exchange(TCSIPacket::createFlashBurstEndRequest(client.nextId(), sector), 8);
            }
            return result;
        });
    rig->camera.clearFrames();
    raw->camera.clearFrames();
}

} // namespace

BENCHMARK(read252)->Name("Cost/Read252")->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(flashWriteSector)->Name("Cost/FlashWriteSector")->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(alternateRead252)->Name("Alternate/Read252")->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(alternateFlashWriteSector)->Name("Alternate/FlashWriteSector")->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

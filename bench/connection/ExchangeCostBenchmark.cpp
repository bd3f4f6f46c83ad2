// What one TCSI exchange costs the host in steady state, through a device interface
// against a simulated camera paced at 3000000 bit/s: heap allocations per exchange
// (a counting allocator replaces the global operator new of this program and counts
// on the benchmark's thread only), and, exchange by exchange in turn, a device
// interface beside a bare client on a raw descriptor, so both meet the same machine.
//
// Alternate/Read252 is what a user's single read meets: the ZNT640 model's own device
// interface of a connected core::PropertiesZnt640 against one of two teskpy_camera_sim
// processes, and the bare client against the other. Two processes differ in pace, so
// the sides swap them halfway through each run. Alternate/Read252AA times two bare
// clients the same way: how far its ratio is from 1 is the noise of the comparison.
// Medians over several runs:
//   build/bench/connection/bench_connection_exchange --benchmark_filter=Alternate/Read252 --benchmark_repetitions=6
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
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "bench/connection/BareTcsiClient.h"
#include "core/Logging.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/Status.h"
#include "core/connection/TCSIPacket.h"
#include "core/devices/znt/MemorySpaceZnt640.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "tests/connection/TestMemorySpaces.h"
#include "tests/sim/HostPort.h"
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

const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

struct Rig {
    Rig() {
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

// Two simulator programs, cameras A and B, each in a process of its own as a user's
// camera is outside the host, a raw line held open on each for the bare clients, and
// the ZNT640 model, connected to one camera or to none.
struct CameraPair {
    CameraPair() {
        ready = lines[0].isOpen() && lines[1].isOpen() && connectModel(0).isOk();
    }

    static std::vector<std::string> arguments() {
        return {"--personality", "znt640", "--baud", std::to_string(BAUD_RATE)};
    }

    // The model on camera `index` (0 or 1), whose raw line then lies idle; on none for -1.
    core::VoidResult connectModel(int index) {
        const auto transaction = model->createConnectionStateTransaction();
        transaction.disconnectCore();
        if (index < 0) {
            return core::VoidResult::createOk();
        }
        cc::SerialPortInfo port;
        port.systemLocation = cameras[static_cast<size_t>(index)].path();
        return transaction.connectUart(port, core::Baudrate::B_3000000, {});
    }

    sim::test::SimulatorProcess cameras[2]{{CAMERA_SIM_PROGRAM, arguments()}, {CAMERA_SIM_PROGRAM, arguments()}};
    bench_support::RawLine lines[2]{bench_support::RawLine(cameras[0].path()),
                                    bench_support::RawLine(cameras[1].path())};
    std::shared_ptr<core::PropertiesZnt640> model =
        core::PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
    bool ready = false;
};

CameraPair* cameraPairOrSkip(benchmark::State& state) {
    static CameraPair pair;
    if (!pair.ready) {
        state.SkipWithError("simulator programs not reachable or the model did not connect");
        return nullptr;
    }
    return &pair;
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

double threadCpuMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Medians and totals of two sides timed in turn, wall time and the thread's CPU time:
// the bare client and the side measured against it, whose counters carry `name`.
struct Sides {
    explicit Sides(std::string name) : name(std::move(name)) {}

    std::string name;
    std::vector<double> measured;
    std::vector<double> bare;
    std::vector<double> measuredCpu;
    std::vector<double> bareCpu;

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
        state.counters[name + "_p50_us"] = median(measured);
        state.counters["bare_p50_us"] = median(bare);
        state.counters[name + "_cpu_p50_us"] = median(measuredCpu);
        state.counters["bare_cpu_p50_us"] = median(bareCpu);
        // Speed of the measured side as a share of the bare client's: bare time / own time.
        state.counters["speed_vs_bare_p50"] = median(bare) / median(measured);
        state.counters["speed_vs_bare_total"] = total(bare) / total(measured);
    }
};

// Times `measured` and `bare` call by call in turn. `place(half)` lays out where the
// sides run for the first (0) and the second (1) half of the calls, outside the timing;
// `warmUps` rounds of each side follow it, outside the figures too: first-use costs,
// and the link's look at the pace of a new line.
template <typename Place, typename Measured, typename Bare>
void alternate(benchmark::State& state, const std::string& name, uint64_t warmUps, Place place, Measured measured,
               Bare bare) {
    const auto settle = [&](int half) {
        if (const core::VoidResult placed = place(half); !placed.isOk()) {
            return placed;
        }
        for (uint64_t round = 1; round <= warmUps; ++round) {
            core::VoidResult result = measured(round);
            if (result.isOk()) {
                result = bare(round);
            }
            if (!result.isOk()) {
                return result;
            }
        }
        return core::VoidResult::createOk();
    };
    if (const core::VoidResult settled = settle(0); !settled.isOk()) {
        state.SkipWithError(settled.getDetailErrorMessage().c_str());
        return;
    }
    const uint64_t halfway = static_cast<uint64_t>(state.max_iterations) / 2;
    Sides sides(name);
    uint64_t round = 0;
    for (auto _ : state) {
        ++round;
        if (halfway > 0 && round == halfway + 1) {
            state.PauseTiming();
            const core::VoidResult settled = settle(1);
            state.ResumeTiming();
            if (!settled.isOk()) {
                state.SkipWithError(settled.getDetailErrorMessage().c_str());
                return;
            }
        }
        // Either side goes first in turn, so that neither always meets a warmer machine.
        for (int side = 0; side < 2; ++side) {
            const bool measuredTurn = (side == 0) == (round % 2 == 0);
            const double cpu = threadCpuMicroseconds();
            const auto start = steady_clock::now();
            const core::VoidResult result = measuredTurn ? measured(round) : bare(round);
            const double us = duration<double, std::micro>(steady_clock::now() - start).count();
            const double cpuUs = threadCpuMicroseconds() - cpu;
            if (!result.isOk()) {
                state.SkipWithError(result.getDetailErrorMessage().c_str());
                return;
            }
            (measuredTurn ? sides.measured : sides.bare).push_back(us);
            (measuredTurn ? sides.measuredCpu : sides.bareCpu).push_back(cpuUs);
        }
    }
    sides.report(state);
}

uint32_t flashReadAddress(uint64_t round) {
    return cc::MemorySpaceZnt640::FLASH_MEMORY.firstAddress + static_cast<uint32_t>(round * PACKET % READ_SPAN);
}

using LineClient = bench_support::BareClient<bench_support::RawLine>;

core::VoidResult bareRead252(LineClient& client, uint64_t round) {
    return client.exchange(cc::TCSIPacket::createReadRequest(client.nextId(), flashReadAddress(round), PACKET),
                           cc::TCSIPacket::FRAME_OVERHEAD + PACKET);
}

// First half: the model on camera A, the bare client on B; second half the other way round.
void alternateRead252(benchmark::State& state) {
    CameraPair* pair = cameraPairOrSkip(state);
    if (pair == nullptr) {
        return;
    }
    std::vector<uint8_t> data(PACKET);
    cc::IDeviceInterface& device = pair->model->getDeviceInterfaceZnt640();
    std::optional<LineClient> bare;
    alternate(
        state, "device", 64,
        [&](int half) {
            bare.emplace(pair->lines[1 - half], BAUD_RATE);
            return pair->connectModel(half);
        },
        [&](uint64_t round) { return device.readData(data, flashReadAddress(round), {}); },
        [&](uint64_t round) { return bareRead252(*bare, round); });
}

// The same layout with a second bare client, the twin, in the model's place.
void alternateRead252Twins(benchmark::State& state) {
    CameraPair* pair = cameraPairOrSkip(state);
    if (pair == nullptr) {
        return;
    }
    std::optional<LineClient> twin;
    std::optional<LineClient> bare;
    alternate(
        state, "twin", 64,
        [&](int half) {
            twin.emplace(pair->lines[half], BAUD_RATE);
            bare.emplace(pair->lines[1 - half], BAUD_RATE);
            // The model's link must not read from a line a bare client uses.
            return pair->connectModel(-1);
        },
        [&](uint64_t round) { return bareRead252(*twin, round); },
        [&](uint64_t round) { return bareRead252(*bare, round); });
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
        state, "device", 0, [](int) { return core::VoidResult::createOk(); },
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
BENCHMARK(alternateRead252)->Name("Alternate/Read252")->Iterations(1500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(alternateRead252Twins)
    ->Name("Alternate/Read252AA")
    ->Iterations(1500)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(alternateFlashWriteSector)->Name("Alternate/FlashWriteSector")->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

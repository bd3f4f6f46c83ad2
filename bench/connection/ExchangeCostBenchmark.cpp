// What one TCSI exchange costs the host in steady state, through a device interface
// against a simulated camera paced at 3000000 bit/s: heap allocations per exchange
// (a counting allocator replaces the global operator new of this program and counts
// on the benchmark's thread only), and, exchange by exchange in turn, a device
// interface beside a bare client on a raw descriptor, so both meet the same machine.
//
// Alternate/Read252 is what a user's single read meets: the ZNT640 model's own device
// interface of a connected core::PropertiesZnt640 against one teskpy_camera_sim
// process, and the bare client against a second one. Medians over several runs:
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
#include <span>
#include <string>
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

// The ZNT640 model connected to a simulator program, and a second program for the bare
// client: each camera in a process of its own, as a user's is outside the host.
struct ModelRig {
    ModelRig() {
        if (deviceCamera.path().empty() || !bare.isOpen()) {
            return;
        }
        cc::SerialPortInfo port;
        port.systemLocation = deviceCamera.path();
        ready = model->createConnectionStateTransaction().connectUart(port, core::Baudrate::B_3000000, {}).isOk();
    }

    static std::vector<std::string> arguments() {
        return {"--personality", "znt640", "--baud", std::to_string(BAUD_RATE)};
    }

    sim::test::SimulatorProcess deviceCamera{CAMERA_SIM_PROGRAM, arguments()};
    sim::test::SimulatorProcess bareCamera{CAMERA_SIM_PROGRAM, arguments()};
    std::shared_ptr<core::PropertiesZnt640> model =
        core::PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
    bench_support::RawLine bare{bareCamera.path()};
    bool ready = false;
};

ModelRig* modelRigOrSkip(benchmark::State& state) {
    static ModelRig rig;
    if (!rig.ready) {
        state.SkipWithError("simulator programs not reachable or the model did not connect");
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

double threadCpuMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Medians and totals of two sides timed in turn: wall time and the thread's CPU time.
struct Sides {
    std::vector<double> device;
    std::vector<double> bare;
    std::vector<double> deviceCpu;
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
        state.counters["device_p50_us"] = median(device);
        state.counters["bare_p50_us"] = median(bare);
        state.counters["device_cpu_p50_us"] = median(deviceCpu);
        state.counters["bare_cpu_p50_us"] = median(bareCpu);
        // Speed of the device interface as a share of the bare client's: bare time / own time.
        state.counters["speed_vs_bare_p50"] = median(bare) / median(device);
        state.counters["speed_vs_bare_total"] = total(bare) / total(device);
    }
};

// `warmUps` rounds of each side go first, outside the figures: first-use costs, and the
// link's look at the pace of a new line.
template <typename Device, typename Bare>
void alternate(benchmark::State& state, uint64_t warmUps, Device device, Bare bare) {
    for (uint64_t round = 1; round <= warmUps; ++round) {
        if (!device(round).isOk() || !bare(round).isOk()) {
            state.SkipWithError("warm-up exchange failed");
            return;
        }
    }
    Sides sides;
    uint64_t round = 0;
    for (auto _ : state) {
        ++round;
        // Either side goes first in turn, so that neither always meets a warmer machine.
        for (int side = 0; side < 2; ++side) {
            const bool deviceTurn = (side == 0) == (round % 2 == 0);
            const double cpu = threadCpuMicroseconds();
            const auto start = steady_clock::now();
            const core::VoidResult result = deviceTurn ? device(round) : bare(round);
            const double us = duration<double, std::micro>(steady_clock::now() - start).count();
            const double cpuUs = threadCpuMicroseconds() - cpu;
            if (!result.isOk()) {
                state.SkipWithError(result.getDetailErrorMessage().c_str());
                return;
            }
            (deviceTurn ? sides.device : sides.bare).push_back(us);
            (deviceTurn ? sides.deviceCpu : sides.bareCpu).push_back(cpuUs);
        }
    }
    sides.report(state);
}

void alternateRead252(benchmark::State& state) {
    ModelRig* rig = modelRigOrSkip(state);
    if (rig == nullptr) {
        return;
    }
    constexpr uint32_t first = cc::MemorySpaceZnt640::FLASH_MEMORY.firstAddress;
    const auto address = [](uint64_t round) { return first + static_cast<uint32_t>(round * PACKET % READ_SPAN); };
    std::vector<uint8_t> data(PACKET);
    cc::IDeviceInterface& device = rig->model->getDeviceInterfaceZnt640();
    bench_support::BareClient<bench_support::RawLine> client(rig->bare, BAUD_RATE);
    alternate(
        state, 64, [&](uint64_t round) { return device.readData(data, address(round), {}); },
        [&](uint64_t round) {
            return client.exchange(cc::TCSIPacket::createReadRequest(client.nextId(), address(round), PACKET),
                                   cc::TCSIPacket::FRAME_OVERHEAD + PACKET);
        });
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
        state, 0,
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
BENCHMARK(alternateFlashWriteSector)->Name("Alternate/FlashWriteSector")->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

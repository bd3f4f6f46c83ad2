// Flash write and read of 1 MiB through the device interface against the simulated
// camera paced at 3000000 bit/s, reported as a fraction of the wire's byte rate, beside
// the same packets through the bare engine, through a bare client on the link, and
// through a device interface whose link hides its pace (the host then waits on the
// link through the whole exchange).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <memory>
#include <vector>

#include "bench/connection/BareTcsiClient.h"
#include "core/Logging.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/Status.h"
#include "core/connection/TCSIPacket.h"
#include "tests/connection/TestMemorySpaces.h"
#include "tests/sim/SimulatedCamera.h"

namespace {

// Sets the simulator's pace, the wire byte rate and the bare clients' sleep. The link at 210 is
// opened with B_3000000 on its own, so changing one value without the other puts the camera and
// the link at different rates.
constexpr uint32_t BAUD_RATE = 3000000;
// 8N1: ten bits on the wire per byte.
constexpr double WIRE_BYTES_PER_SECOND = BAUD_RATE / 10.0;
// 1 MiB makes 16 sectors of 0x10000 for the write loops. For the read loops it makes 4161 full
// packets of 252 bytes plus one last packet of 4 bytes, 4162 requests in all.
constexpr size_t SIZE = 1 << 20;
constexpr uint32_t FLASH = testing_support::MemorySpaceZntTest::FLASH_FIRST;

// The rig's link without its pace.
class UnpacedLink : public core::connection::IDataLinkInterface {
public:
    // Forwards every call to the same link object the paced engine holds, so both engines drive
    // one descriptor. Being a different type from DataLinkUart, it leaves the engine only the
    // IDataLinkInterface calls, which is how the pace is hidden.
    explicit UnpacedLink(std::shared_ptr<core::connection::IDataLinkInterface> link) : m_link(std::move(link)) {}

    bool isOpened() const override { return m_link->isOpened(); }
    void closeConnection() override { m_link->closeConnection(); }
    size_t getMaxDataSize() const override { return m_link->getMaxDataSize(); }
    core::VoidResult read(std::span<uint8_t> data, const std::chrono::nanoseconds& timeout) override {
        return m_link->read(data, timeout);
    }
    core::VoidResult write(std::span<const uint8_t> data, const std::chrono::nanoseconds& timeout) override {
        return m_link->write(data, timeout);
    }
    void dropPendingData() override { m_link->dropPendingData(); }
    bool isConnectionLost() const override { return m_link->isConnectionLost(); }

private:
    std::shared_ptr<core::connection::IDataLinkInterface> m_link;
};

// Members initialise in declaration order, so each engine exists before the device interface that
// takes it. The constructor body runs after all of them.
struct Rig {
    Rig() {
        logging::initLogging(nullptr);
        camera.setBaudRate(BAUD_RATE);
        // If the camera fails to start or the link fails to open, both engines stay without a
        // link. run() and exchangeTimes() then skip.
        started = camera.start();
        core::connection::SerialPortInfo port;
        port.systemLocation = camera.devicePath();
        auto link = core::connection::DataLinkUart::createConnection(port, core::Baudrate::B_3000000, {640, 480}, 30);
        if (started && link.isOk()) {
            engine->setDataLinkInterface(link.getValue());
            // Wraps the very link the paced engine got, not a second connection to the camera.
            unpacedEngine->setDataLinkInterface(std::make_shared<UnpacedLink>(link.getValue()));
        }
    }

    bool started = false;
    sim::SimulatedCamera camera{sim::zntTestPersonality()};
    // One Status is shared by both engines and both device interfaces.
    std::shared_ptr<core::connection::Status> status = std::make_shared<core::connection::Status>();
    std::shared_ptr<core::connection::ProtocolInterfaceTCSI> engine =
        std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    testing_support::DeviceInterfaceZntTest device{core::connection::IDeviceInterface::LITTLE, engine,
                                                   testing_support::MemorySpaceZntTest{}, status};
    std::shared_ptr<core::connection::ProtocolInterfaceTCSI> unpacedEngine =
        std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    testing_support::DeviceInterfaceZntTest unpacedDevice{core::connection::IDeviceInterface::LITTLE,
                                                          unpacedEngine, testing_support::MemorySpaceZntTest{},
                                                          status};
};

// Built once on first use and kept for the whole process. Every benchmark here meets the same
// camera, link and engines.
Rig& rig() {
    static Rig instance;
    return instance;
}

// Bytes on the wire per payload byte of a 252-byte packet: the share the protocol
// itself leaves of the wire, the ceiling for both directions.
double protocolCeiling(size_t requestOverhead, size_t answerOverhead) {
    // The request's and the answer's frame bytes both count, since each exchange waits for its
    // answer. For writes this gives 252/(252+8+8) ≈ 0.940, and for reads 252/(252+9+8) ≈ 0.937.
    return 252.0 / (252.0 + requestOverhead + answerOverhead);
}

template <typename Transfer>
void run(benchmark::State& state, Transfer transfer, double ceiling, bool paced = true) {
    Rig& r = rig();
    // Only the paced engine's link is checked, since both engines are given the link together.
    if (!r.started || !r.engine->getDataLinkInterface()) {
        state.SkipWithError("simulated camera not reachable");
        return;
    }
    std::chrono::steady_clock::duration elapsed{};
    // The benchmarks are registered with one iteration, so elapsed normally covers a single 1 MiB
    // transfer. Only the transfer call is timed.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The engine and bare lambdas ignore the device they are handed and use what they
        // captured, so `paced` only matters for flashWrite and flashRead.
        const core::VoidResult result = transfer(paced ? r.device : r.unpacedDevice);
        elapsed += std::chrono::steady_clock::now() - start;
        if (!result.isOk()) {
            // A failure ends the benchmark before any counters are set.
            state.SkipWithError(result.getDetailErrorMessage().c_str());
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // For example, if 1 MiB takes 4 s, that is 262144 B/s, and against 300000 B/s of wire the
    // fraction is about 0.874.
    const double bytesPerSecond = static_cast<double>(SIZE) * static_cast<double>(state.iterations()) / seconds;
    state.SetBytesProcessed(static_cast<int64_t>(SIZE) * state.iterations());
    state.counters["fraction_of_wire"] = bytesPerSecond / WIRE_BYTES_PER_SECOND;
    state.counters["protocol_ceiling"] = ceiling;
}

// The largest payload per packet used here; it matches the 252 in protocolCeiling.
constexpr uint32_t PACKET = 252;
constexpr uint32_t SECTOR = 0x10000;

void flashWrite(benchmark::State& state, bool paced) {
    const std::vector<uint8_t> data(SIZE, 0x5A);
    // Request: 8 bytes of frame; answer: an empty frame of 8.
    run(state, [&](auto& device) { return device.writeData(data, FLASH, {}); }, protocolCeiling(8, 8), paced);
}

void flashRead(benchmark::State& state, bool paced) {
    // Not const, because the reads fill it; the same buffer is reused every iteration.
    std::vector<uint8_t> data(SIZE);
    // Request: a 9-byte frame with the length; answer: 8 bytes of frame around the data.
    run(state, [&](auto& device) { return device.readData(data, FLASH, {}); }, protocolCeiling(9, 8), paced);
}

// Baselines in the same run: the same packets straight through the engine, without
// checks, retries or progress, so the device interface's own share can be read off.
void engineFlashWrite(benchmark::State& state) {
    const std::vector<uint8_t> data(SIZE, 0xA5);
    auto& engine = *rig().engine;
    const auto timeout = std::chrono::seconds(5);
    run(
        state,
        [&](auto&) {
            // Each 64 KiB sector is bracketed by a burst start and a burst end, with its data
            // packets between them.
            for (uint32_t sector = 0; sector < SIZE; sector += SECTOR) {
                core::VoidResult result = engine.writeFlashBurstStart(FLASH + sector, SECTOR / 4, timeout);
                for (uint32_t offset = 0; result.isOk() && offset < SECTOR; offset += PACKET) {
                    // A sector holds 260 full packets (65520 bytes), so its last packet carries
                    // the remaining 16 bytes.
                    const uint32_t size = std::min(PACKET, SECTOR - offset);
                    result = engine.writeData(std::span(data).subspan(sector + offset, size),
                                              FLASH + sector + offset, timeout);
                }
                // The burst end is sent only when all data packets succeeded. On a failure the
                // lambda returns with the burst left open.
                if (result.isOk()) {
                    result = engine.writeFlashBurstEnd(FLASH + sector, timeout);
                }
                if (!result.isOk()) {
                    return result;
                }
            }
            return core::VoidResult::createOk();
        },
        protocolCeiling(8, 8));
}

void engineFlashRead(benchmark::State& state) {
    std::vector<uint8_t> data(SIZE);
    auto& engine = *rig().engine;
    run(
        state,
        [&](auto&) {
            for (uint32_t offset = 0; offset < SIZE; offset += PACKET) {
                // The last request, at offset 1048572, asks for 4 bytes.
                const uint32_t size = std::min<uint32_t>(PACKET, SIZE - offset);
                core::VoidResult result =
                    engine.readData(std::span(data).subspan(offset, size), FLASH + offset, std::chrono::seconds(1));
                if (!result.isOk()) {
                    return result;
                }
            }
            return core::VoidResult::createOk();
        },
        protocolCeiling(9, 8));
}

// The floor in the same run: the same packets straight on the link or on a raw
// descriptor, each answer read after sleeping until shortly before it can be complete.
using BareRawPort = bench_support::RawPort;
template <typename Port>
struct BareClient : bench_support::BareClient<Port> {
    // Fixes the baud rate so the client's sleep matches the camera's pace.
    explicit BareClient(Port& port) : bench_support::BareClient<Port>(port, BAUD_RATE) {}
};

// The rig's serial link; the benchmark is skipped without one.
core::connection::DataLinkUart* uartOrSkip(benchmark::State& state) {
    // Yields nullptr when the engine has no link or its link is not a DataLinkUart. The bare
    // client then writes and reads on the paced engine's own link while that engine is idle.
    auto* link = dynamic_cast<core::connection::DataLinkUart*>(rig().engine->getDataLinkInterface().get());
    if (link == nullptr) {
        state.SkipWithError("simulated camera not reachable");
    }
    return link;
}

template <typename Port>
void bareFlashWrite(benchmark::State& state, Port& port) {
    using core::connection::TCSIPacket;
    const std::vector<uint8_t> data(SIZE, 0x3C);
    // The client's id counter persists across the whole transfer. nextId() steps 1, 2, …, 15, 0
    // and then wraps.
    BareClient<Port> client(port);
    run(
        state,
        [&](auto&) {
            for (uint32_t sector = 0; sector < SIZE; sector += SECTOR) {
                core::VoidResult result = client.exchange(
                    TCSIPacket::createFlashBurstStartRequest(client.nextId(), FLASH + sector, SECTOR / 4), 8);
                for (uint32_t offset = 0; result.isOk() && offset < SECTOR; offset += PACKET) {
                    const uint32_t size = std::min(PACKET, SECTOR - offset);
                    result = client.exchange(
                        TCSIPacket::createWriteRequest(client.nextId(), FLASH + sector + offset,
                                                       std::span(data).subspan(sector + offset, size)),
                        8);
                }
                if (result.isOk()) {
                    result = client.exchange(TCSIPacket::createFlashBurstEndRequest(client.nextId(), FLASH + sector), 8);
                }
                if (!result.isOk()) {
                    return result;
                }
            }
            return core::VoidResult::createOk();
        },
        protocolCeiling(8, 8));
}

template <typename Port>
void bareFlashRead(benchmark::State& state, Port& port) {
    using core::connection::TCSIPacket;
    BareClient<Port> client(port);
    run(
        state,
        [&](auto&) {
            for (uint32_t offset = 0; offset < SIZE; offset += PACKET) {
                // The size fits in uint8_t because it never exceeds 252.
                const auto size = static_cast<uint8_t>(std::min<uint32_t>(PACKET, SIZE - offset));
                core::VoidResult result =
                    client.exchange(TCSIPacket::createReadRequest(client.nextId(), FLASH + offset, size), 8 + size);
                if (!result.isOk()) {
                    return result;
                }
            }
            return core::VoidResult::createOk();
        },
        protocolCeiling(9, 8));
}

void linkFlashWrite(benchmark::State& state) {
    if (auto* link = uartOrSkip(state)) {
        bareFlashWrite(state, *link);
    }
}

void linkFlashRead(benchmark::State& state) {
    if (auto* link = uartOrSkip(state)) {
        bareFlashRead(state, *link);
    }
}

BareRawPort* rawOrSkip(benchmark::State& state) {
    // A separate simulated camera of its own, created on the first call and shared by
    // rawFlashWrite and rawFlashRead.
    static BareRawPort port(BAUD_RATE);
    if (!port.isOpen()) {
        state.SkipWithError("raw port not open");
        return nullptr;
    }
    return &port;
}

void rawFlashWrite(benchmark::State& state) {
    if (auto* port = rawOrSkip(state)) {
        bareFlashWrite(state, *port);
    }
}

void rawFlashRead(benchmark::State& state) {
    if (auto* port = rawOrSkip(state)) {
        bareFlashRead(state, *port);
    }
}

// Where the time of one exchange goes, beyond the wire time of its bytes: from the host's
// write to the camera holding the whole request, and from there to the host holding the
// answer, and the whole exchange. Percentiles over one sector of flash writes or as many
// reads, in microseconds; medians hold up better than totals on a busy machine.
void exchangeTimes(benchmark::State& state, bool reading, bool paced) {
    using namespace std::chrono;
    Rig& r = rig();
    if (!r.started || !r.engine->getDataLinkInterface()) {
        state.SkipWithError("simulated camera not reachable");
        return;
    }
    // The unpaced engine uses the same link and camera, so the recorded frames serve both cases.
    auto& engine = paced ? *r.engine : *r.unpacedEngine;
    // 65536/252 gives 260, so the 16-byte tail of the sector is never sent and every exchange
    // carries 252 bytes.
    constexpr uint32_t COUNT = SECTOR / PACKET;
    std::vector<uint8_t> data(PACKET, 0x66);
    std::vector<double> toCamera, toHost, whole;
    for (auto _ : state) {
        // Writes need an open burst and reads do not. The burst start precedes clearFrames, so it
        // is not recorded as frame 0.
        if (!reading && !engine.writeFlashBurstStart(FLASH, SECTOR / 4, seconds(5)).isOk()) {
            state.SkipWithError("burst start failed");
            return;
        }
        // Clearing here lets frames[i] pair with exchange i, with starts[i] and with ends[i].
        r.camera.clearFrames();
        std::vector<steady_clock::time_point> starts, ends;
        for (uint32_t i = 0; i < COUNT; ++i) {
            const uint32_t address = FLASH + i * PACKET;
            starts.push_back(steady_clock::now());
            const core::VoidResult result = reading ? engine.readData(data, address, seconds(1))
                                                    : engine.writeData(data, address, seconds(5));
            ends.push_back(steady_clock::now());
            if (!result.isOk()) {
                state.SkipWithError(result.getDetailErrorMessage().c_str());
                return;
            }
        }
        const auto frames = r.camera.frames();
        // Bounded by the frame count too, in case the camera recorded fewer frames than exchanges.
        for (uint32_t i = 0; i < COUNT && i < frames.size(); ++i) {
            const auto wire = nanoseconds(static_cast<int64_t>(frames[i].raw.size() + frames[i].answer.size()) *
                                          10'000'000'000LL / BAUD_RATE);
            toCamera.push_back(duration<double, std::micro>(frames[i].receivedAt - starts[i]).count());
            // Host time after the camera received the request, less the wire time of both frames.
            toHost.push_back(duration<double, std::micro>(ends[i] - frames[i].receivedAt - wire).count());
            whole.push_back(duration<double, std::micro>(ends[i] - starts[i]).count());
        }
        if (!reading) {
            // Closes the sector's burst; its result is not checked.
            engine.writeFlashBurstEnd(FLASH, seconds(5));
        }
    }
    // Takes its values by copy, so sorting leaves the caller's vectors as they were. With 260
    // values, p50 takes index 129 and p90 takes floor(0.9 × 259) = 233. An empty set gives 0.
    const auto percentile = [](std::vector<double> values, double share) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
    };
    state.counters["to_camera_p50_us"] = percentile(toCamera, 0.5);
    state.counters["to_camera_p90_us"] = percentile(toCamera, 0.9);
    state.counters["to_host_p50_us"] = percentile(toHost, 0.5);
    state.counters["to_host_p90_us"] = percentile(toHost, 0.9);
    state.counters["exchange_p50_us"] = percentile(whole, 0.5);
}

} // namespace

// Benchmarks run in registration order: the exchange breakdowns first, then the floors, then the
// engine and device-interface transfers. Every one runs a single iteration on wall-clock time.
BENCHMARK_CAPTURE(exchangeTimes, write_unpaced, false, false)->Name("Exchanges/FlashWrite/unpaced")->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(exchangeTimes, write, false, true)->Name("Exchanges/FlashWrite")->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(exchangeTimes, read_unpaced, true, false)->Name("Exchanges/FlashRead/unpaced")->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(exchangeTimes, read, true, true)->Name("Exchanges/FlashRead")->Iterations(1)->UseRealTime();
BENCHMARK(rawFlashWrite)->Name("RawDescriptor/FlashWrite1MiB")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rawFlashRead)->Name("RawDescriptor/FlashRead1MiB")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(linkFlashWrite)->Name("BareClient/FlashWrite1MiB")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(linkFlashRead)->Name("BareClient/FlashRead1MiB")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(engineFlashWrite)->Name("Engine/FlashWrite1MiB")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(flashWrite, unpaced, false)->Name("DeviceInterface/FlashWrite1MiB/unpaced")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(flashWrite, paced, true)->Name("DeviceInterface/FlashWrite1MiB")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(engineFlashRead)->Name("Engine/FlashRead1MiB")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(flashRead, unpaced, false)->Name("DeviceInterface/FlashRead1MiB/unpaced")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(flashRead, paced, true)->Name("DeviceInterface/FlashRead1MiB")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Supplies main(), which parses the benchmark flags and runs the registered benchmarks.
BENCHMARK_MAIN();

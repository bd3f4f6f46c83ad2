/*
 * Times UART connects to a simulated ZNT640 camera on a pseudo-terminal in three ways: the ZNT640
 * property set on its own, the same core reached through the target properties, and an automatic
 * search over a port that never answers. Each benchmark starts the camera at the line rate and
 * builds its connect closure outside the timed loop. Before each iteration it clears the camera's
 * frame record, and afterwards it adds up the frames recorded. The total is reported per iteration
 * as a counter.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/Logging.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/target/ThermalCoreTargetProperties.h"
#include "tests/sim/SilentPort.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"

namespace {

using core::Baudrate;

// The simulated camera's line rate, matching the Baudrate::B_3000000 that every connect asks for.
constexpr uint32_t LINE_RATE = 3000000;

// Runs initLogging once during static initialisation, before any benchmark. This deliverable's own
// filter object starts every channel at level 5, so the connect code's records are gated off and
// nothing prints.
const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

// Describes the camera's device path as a serial port under a fixed name.
core::connection::SerialPortInfo portOf(const sim::SimulatedCamera& camera) {
    core::connection::SerialPortInfo port;
    port.systemLocation = camera.devicePath();
    port.portName = "sim0";
    return port;
}

// Connects `attempts` times to a ZNT640 paced at the core's rate; `connect` is
// made once, before the clock runs, and gives whether the ZNT640 connected.
template <typename MakeConnect>
void connectAtCoreRate(benchmark::State& state, MakeConnect makeConnect) {
    sim::SimulatedCamera camera(sim::znt640Personality());
    camera.setBaudRate(LINE_RATE);
    if (!camera.start()) {
        state.SkipWithError("no pty");
        return;
    }
    // makeConnect runs once here, outside the timed loop, so creating the property set is not
    // timed; the closure it returns runs once per iteration.
    auto connect = makeConnect(portOf(camera));
    size_t exchanges = 0;
    for (auto _ : state) {
        // Clearing first makes frameCount cover only this iteration's exchanges.
        camera.clearFrames();
        // A failed connect skips the benchmark and returns before the counter is set.
        if (!connect()) {
            state.SkipWithError("connect failed");
            return;
        }
        exchanges += camera.frameCount();
    }
    // Average frames per connect, e.g. 30 frames over 10 iterations reports 3.
    state.counters["exchanges"] =
        benchmark::Counter(static_cast<double>(exchanges) / static_cast<double>(state.iterations()));
}

// The baseline: the ZNT640 set alone, connected and identified.
void modelConnectUart(benchmark::State& state) {
    connectAtCoreRate(state, [](const core::connection::SerialPortInfo& port) {
        auto set = core::PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
        // The closure captures the set and the port, so every iteration reconnects the same set.
        return [set, port] {
            auto transaction = set->createConnectionStateTransaction();
            return transaction.connectUart(port, Baudrate::B_3000000, {}).isOk();
        };
    });
}

// The same core through the target: the PLV1280 probe is refused first.
void targetConnectUart(benchmark::State& state) {
    connectAtCoreRate(state, [](const core::connection::SerialPortInfo& port) {
        auto target =
            ThermalCoreTargetProperties::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
        return [target, port] {
            // Success needs both a good connect and the target settling on the ZNT640.
            return target->connectUart(port, Baudrate::B_3000000, {}).isOk() &&
                   target->getActiveTarget() == ThermalCoreTargetProperties::ZNT640;
        };
    });
}

// One port where nothing answers: three rates times three models, all failing.
void targetConnectUartAutoSilentPort(benchmark::State& state) {
    sim::SimulatedCamera camera(sim::znt640Personality());
    camera.setBaudRate(LINE_RATE);
    // Made silent before start, so the search meets a port with no answers from its first frame.
    sim::makeSilent(camera);
    if (!camera.start()) {
        state.SkipWithError("no pty");
        return;
    }
    auto target = ThermalCoreTargetProperties::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
    size_t frames = 0;
    for (auto _ : state) {
        camera.clearFrames();
        // Here success is the error case: a silent port must never connect.
        if (target->connectUartAuto({portOf(camera)}, core::ProgressController()).isOk()) {
            state.SkipWithError("a silent port connected");
            return;
        }
        frames += camera.frameCount();
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}

} // namespace

BENCHMARK(modelConnectUart)->Name("Znt640/ConnectUart")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(targetConnectUart)->Name("Target/ConnectUart")->Unit(benchmark::kMillisecond)->UseRealTime();
// A single iteration reported in seconds of wall-clock time; as with the other two, real time
// counts the time spent waiting on the simulated port, not only this thread's CPU time.
BENCHMARK(targetConnectUartAutoSilentPort)
    ->Name("Target/ConnectUartAutoSilentPort")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();

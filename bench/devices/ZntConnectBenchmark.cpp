/*
 * Measures ZNT640 UART connects against simulated cores. connectUart connects to one core paced at
 * the benchmark argument, then refreshes STATUS and LOGIN_ROLE, and reports the average number of
 * frames exchanged per iteration. connectUartAuto hands three ports to the auto-connect: two cores
 * that never answer, then one powered on at 115200 bit/s. Each benchmark skips with an error when
 * a pty cannot start or a connect fails.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/Logging.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/PropertyIdList.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"

namespace {

using core::Baudrate;
using core::PropertiesZnt640;

// Runs once during static initialisation, so logging is set up before any benchmark body.
const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

// Only systemLocation reaches the camera; the name is a label copied into the port description.
core::connection::SerialPortInfo portOf(const sim::SimulatedCamera& camera, const char* name) {
    core::connection::SerialPortInfo port;
    port.systemLocation = camera.devicePath();
    port.portName = name;
    return port;
}

// Connect, identify, then read what a caller reads first (STATUS and the role).
void connectUart(benchmark::State& state) {
    sim::SimulatedCamera camera(sim::znt640Personality());
    camera.setBaudRate(static_cast<uint32_t>(state.range(0)));
    if (!camera.start()) {
        state.SkipWithError("no pty");
        return;
    }
    auto set = PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
    size_t exchanges = 0;
    for (auto _ : state) {
        // Clearing the frames first makes frameCount cover only this iteration's connect and
        // refresh; two iterations of 20 frames each give exchanges 40 and a counter of 20.
        camera.clearFrames();
        {
            auto transaction = set->createConnectionStateTransaction();
            if (!transaction.connectUart(portOf(camera, "sim0"), Baudrate::B_3000000, {}).isOk()) {
                state.SkipWithError("connect failed");
                return;
            }
        }
        // Held in an optional so the transaction can end before the frames are counted, instead of
        // at the end of the loop body.
        std::optional<core::Properties::PropertiesTransaction> transaction = set->createPropertiesTransaction();
        set->refreshProperties({core::PropertyIdList::STATUS, core::PropertyIdList::LOGIN_ROLE}, transaction);
        // Keeps the compiler from dropping the role read as unused.
        benchmark::DoNotOptimize(transaction->getValue<core::LoginRole::Item>(core::PropertyIdList::LOGIN_ROLE));
        transaction.reset();
        exchanges += camera.frameCount();
    }
    // Average frames per iteration, not a rate.
    state.counters["exchanges"] =
        benchmark::Counter(static_cast<double>(exchanges) / static_cast<double>(state.iterations()));
}

// Three ports, the core on the last at 115200 bit/s: mostly the engine's time-outs.
void connectUartAuto(benchmark::State& state) {
    // Both silent cores power on at 921600 bit/s and the third at 115200; the silencing below
    // makes the rate of the first two irrelevant.
    sim::ZntCoreOptions silent;
    silent.powerOnRate = 921600;
    sim::ZntCoreOptions slow;
    slow.powerOnRate = 115200;
    std::vector<std::unique_ptr<sim::SimulatedCamera>> cameras;
    cameras.push_back(std::make_unique<sim::SimulatedCamera>(sim::znt640Personality(silent)));
    cameras.push_back(std::make_unique<sim::SimulatedCamera>(sim::znt640Personality(silent)));
    cameras.push_back(std::make_unique<sim::SimulatedCamera>(sim::znt640Personality(slow)));
    std::vector<core::connection::SerialPortInfo> ports;
    for (auto& camera : cameras) {
        if (!camera->start()) {
            state.SkipWithError("no pty");
            return;
        }
        ports.push_back(portOf(*camera, "sim"));
    }
    // The two silent cores answer nothing at all.
    cameras[0]->silence(sim::Duration::forever());
    cameras[1]->silence(sim::Duration::forever());
    auto set = PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        auto transaction = set->createConnectionStateTransaction();
        // Each iteration scans all three ports, so the first two must time out before the third is
        // tried.
        if (!transaction.connectUartAuto(ports, core::ProgressController()).isOk()) {
            state.SkipWithError("no core found");
            return;
        }
    }
}

} // namespace

// The argument goes to setBaudRate, so this runs once per registered rate, 0 and 3000000.
BENCHMARK(connectUart)->Name("Znt640/ConnectUart")->Arg(0)->Arg(3000000)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration only, since each scan spends its time waiting out time-outs.
BENCHMARK(connectUartAuto)->Name("Znt640/ConnectUartAuto3Ports")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();

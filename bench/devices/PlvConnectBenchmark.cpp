/*
 * Measures the time from a UART connect to the simulated PLV1280 core until STATUS and the login
 * role have been read, once unpaced and once paced at 3000000 bit/s. Each iteration clears the
 * simulator's recorded frames, connects inside a scoped connection-state transaction, refreshes
 * the two properties through a properties transaction, and then sums the recorded frames and their
 * request and answer bytes. Counters give exchanges and wire bytes per iteration and, when paced,
 * the wire share of the time.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "core/Logging.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/properties/PropertyIdList.h"
#include "tests/sim/PlvCore.h"
#include "tests/sim/SimulatedCamera.h"

namespace {

using core::Baudrate;
using core::PropertiesPlv1280;

// Runs during static initialisation, before any benchmark starts.
const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

// Connect, identify, then read what a caller reads first (STATUS and the role).
// Argument: the simulator's pacing in bit/s, 0 for none. With pacing, "wire" is
// the share of the time the bytes themselves need on the line (10 bits a byte).
void connectUart(benchmark::State& state) {
    const auto rate = static_cast<uint32_t>(state.range(0));
    sim::SimulatedCamera camera(sim::plv1280Personality());
    camera.setBaudRate(rate);
    if (!camera.start()) {
        state.SkipWithError("no pty");
        return;
    }
    core::connection::SerialPortInfo port;
    port.systemLocation = camera.devicePath();
    port.portName = "sim0";
    auto set = PropertiesPlv1280::createInstance(core::Properties::DIRECT, nullptr, nullptr);
    size_t exchanges = 0;
    size_t bytes = 0;
    std::chrono::nanoseconds spent{0};
    for (auto _ : state) {
        // Cleared before timing starts, so the frame counts cover only this iteration.
        camera.clearFrames();
        const auto start = std::chrono::steady_clock::now();
        {
            // The braces end the connection-state transaction before the properties transaction is
            // created.
            auto transaction = set->createConnectionStateTransaction();
            if (!transaction.connectUart(port, Baudrate::B_3000000, {}).isOk()) {
                state.SkipWithError("connect failed");
                return;
            }
        }
        std::optional<core::Properties::PropertiesTransaction> transaction = set->createPropertiesTransaction();
        set->refreshProperties({core::PropertyIdList::STATUS, core::PropertyIdList::LOGIN_ROLE}, transaction);
        benchmark::DoNotOptimize(transaction->getValue<core::LoginRole::Item>(core::PropertyIdList::LOGIN_ROLE));
        // Reset inside the timed span, so ending the transaction is counted in `spent`.
        transaction.reset();
        spent += std::chrono::steady_clock::now() - start;
        exchanges += camera.frameCount();
        for (const sim::ReceivedFrame& frame : camera.frames()) {
            bytes += frame.raw.size() + frame.answer.size();
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["exchanges"] = benchmark::Counter(static_cast<double>(exchanges) / iterations);
    state.counters["wireBytes"] = benchmark::Counter(static_cast<double>(bytes) / iterations);
    // The `spent` guard keeps the division defined; with 10000 wire bytes at 3000000 bit/s the
    // wire time is 0.033 s.
    if (rate != 0 && spent.count() > 0) {
        const double wireSeconds = static_cast<double>(bytes) * 10.0 / rate;
        state.counters["wire"] = benchmark::Counter(wireSeconds / std::chrono::duration<double>(spent).count());
    }
}

} // namespace

BENCHMARK(connectUart)->Name("Plv1280/ConnectUart")->Arg(0)->Arg(3000000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

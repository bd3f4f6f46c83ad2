/*
 * Times a firmware update of one 1 MiB member sent to a simulated camera over a pty at 3,000,000
 * bits per second. Both benchmarks build the same setup: a camera started in its loader, a
 * property set with a virtual wait clock and the old-loader flag, and a one-member package. Each
 * iteration puts the core back in Loader mode, connects over UART in a transaction that closes
 * before the update, then runs updateFirmware. The first benchmark times the whole update in real
 * time with the setup paused. The second reports only the span between two progress signals as
 * manual time. Both report a "wire" rate and bytes counted in both directions.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/Logging.h"
#include "core/WaitClock.h"
#include "core/devices/znt/PropertiesZnt640Update.h"
#include "core/progress/ProgressNotifier.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"

namespace {

using core::Baudrate;
using core::PropertiesZnt640;

// Runs logging initialisation once, during static initialisation and before any benchmark; the
// bool exists only so that the lambda gets called.
const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

// Package holding only what the benchmarks hand to updateFirmware: an ordered list of address and
// data members, and a firmware type that is always USB.
struct Package {
    struct Member {
        uint32_t address = 0;
        std::vector<uint8_t> data;
    };
    std::vector<Member> members;
    const std::vector<Member>& getUpdateData() const { return members; }
    core::FirmwareType::Item getFirmwareType() const { return core::FirmwareType::USB; }
};

// One 1 MiB member written and read back, on a core already in its loader with the
// old-loader flag: besides the member phase only the final restart runs, its pauses in
// virtual time. "wire" is the share of the time that the member's bytes (both ways, 10
// bits each) take on the paced line alone.
void updateOneMebibyteMember(benchmark::State& state) {
    // The camera's pacing uses this rate and the divisor of the wire time below uses it too, so it
    // must agree with the B_3000000 used to connect.
    constexpr uint32_t RATE = 3000000;
    sim::ZntCoreOptions options;
    options.startInLoader = true;
    sim::SimulatedCamera camera(sim::znt640Personality(options));
    camera.setBaudRate(RATE);
    if (!camera.start()) {
        state.SkipWithError("no pty");
        return;
    }
    auto set = PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
    // On the virtual clock the update's waits cost no real time, so the timed part is mainly line
    // transfer and processing.
    set->setWaitClock(std::make_shared<core::VirtualWaitClock>());
    set->setOldLoaderUpdateInProgress(true);
    core::connection::SerialPortInfo port;
    port.systemLocation = camera.devicePath();
    port.portName = "sim0";
    Package package;
    package.members.push_back({0xD0000000, std::vector<uint8_t>(1 << 20)});
    // Fills each byte with the low 8 bits of i * 13, so the data varies from byte to byte: i = 19
    // gives 247 and i = 20 gives 260 mod 256 = 4.
    for (size_t i = 0; i < package.members[0].data.size(); ++i) {
        package.members[0].data[i] = static_cast<uint8_t>(i * 13);
    }
    for (auto _ : state) {
        // The mode reset and the reconnect run with the timer paused, so only updateFirmware is
        // timed and every iteration starts from the loader state.
        state.PauseTiming();
        camera.with<sim::ZntCore>(
            [](sim::ZntCore& core, sim::CameraControl& control) { core.setMode(control, sim::ZntMode::Loader); });
        {
            // Scoped so that the connection-state transaction ends before updateFirmware runs.
            auto transaction = set->createConnectionStateTransaction();
            if (!transaction.connectUart(port, Baudrate::B_3000000, {}).isOk()) {
                state.SkipWithError("connect failed");
                return;
            }
        }
        state.ResumeTiming();
        if (!set->updateFirmware(package, core::ProgressController()).isOk()) {
            state.SkipWithError("update failed");
            return;
        }
    }
    // Line time of one update: 2 directions × 1,048,576 bytes × 10 bits ÷ 3,000,000 ≈ 6.99 s.
    const double wireSeconds = 2.0 * static_cast<double>(package.members[0].data.size()) * 10.0 / RATE;
    // A kIsRate counter divides this total by the measured time, so the value is the share spent
    // on the line alone; 6.99 s within a 10 s update reads 0.70.
    state.counters["wire"] = benchmark::Counter(wireSeconds * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    // Counts the member twice, once written and once read back: 2 MiB per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * (1 << 20));
}

// The same update timed from the start of the member's write task to the first task after
// its read-back: the member phase alone, without the final restart.
void updateMemberPhaseOnly(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr uint32_t RATE = 3000000;
    sim::ZntCoreOptions options;
    options.startInLoader = true;
    sim::SimulatedCamera camera(sim::znt640Personality(options));
    camera.setBaudRate(RATE);
    if (!camera.start()) {
        state.SkipWithError("no pty");
        return;
    }
    auto set = PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
    set->setWaitClock(std::make_shared<core::VirtualWaitClock>());
    set->setOldLoaderUpdateInProgress(true);
    core::connection::SerialPortInfo port;
    port.systemLocation = camera.devicePath();
    port.portName = "sim0";
    Package package;
    package.members.push_back({0xD0000000, std::vector<uint8_t>(1 << 20)});
    for (size_t i = 0; i < package.members[0].data.size(); ++i) {
        package.members[0].data[i] = static_cast<uint8_t>(i * 13);
    }
    // The notifier's two signals bound the member phase, and the progress controller passed to
    // updateFirmware is what raises them.
    auto notifier = core::ProgressNotifier::createProgressNotifier();
    std::optional<Clock::time_point> begin;
    std::optional<Clock::time_point> end;
    notifier->boundTaskStarted.connect([&](const std::string& name, int32_t, bool) {
        // rfind at position 0 matches only at the start, so this is a prefix test; !begin keeps
        // the first matching task only.
        if (!begin && name.rfind("Updating part of firmware", 0) == 0) {
            begin = Clock::now();
        }
    });
    notifier->unboundTaskStarted.connect([&](const std::string&, bool) {
        // Only the first unbound task after begin sets end; every later one is ignored.
        if (begin && !end) {
            end = Clock::now();
        }
    });
    // No pause is needed here: under UseManualTime only the value given to SetIterationTime
    // counts, so setup time is never recorded.
    for (auto _ : state) {
        camera.with<sim::ZntCore>(
            [](sim::ZntCore& core, sim::CameraControl& control) { core.setMode(control, sim::ZntMode::Loader); });
        {
            auto transaction = set->createConnectionStateTransaction();
            if (!transaction.connectUart(port, Baudrate::B_3000000, {}).isOk()) {
                state.SkipWithError("connect failed");
                return;
            }
        }
        // Cleared for each update, because the callbacks capture both by reference; if either
        // stays unset, the run is marked as failed.
        begin.reset();
        end.reset();
        if (!set->updateFirmware(package, notifier->getOrCreateProgressController()).isOk() || !begin || !end) {
            state.SkipWithError("update failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*end - *begin).count());
    }
    const double wireSeconds = 2.0 * static_cast<double>(package.members[0].data.size()) * 10.0 / RATE;
    state.counters["wire"] = benchmark::Counter(wireSeconds * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * (1 << 20));
}

} // namespace

// Two full updates. Wall-clock time is used because most of the update waits on the line rather
// than using CPU.
BENCHMARK(updateOneMebibyteMember)->Name("Znt640/UpdateOneMebibyteMember")->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// UseManualTime reports the durations passed to SetIterationTime instead of the loop's own clock.
BENCHMARK(updateMemberPhaseOnly)->Name("Znt640/UpdateMemberPhaseOneMebibyte")->Unit(benchmark::kSecond)->Iterations(2)->UseManualTime();

BENCHMARK_MAIN();

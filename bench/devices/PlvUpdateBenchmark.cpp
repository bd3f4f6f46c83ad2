// A PLV1280 firmware update of an 8 MiB package through updateFirmware, over the UART
// link to the simulated core paced at 3000000 bit/s: update mode, the upload to
// "/update.utesk", a short apply and the final restart, the waits in virtual time.
// "upload_wire_fraction" is the package's bytes on the wire (10 bits each) over the
// upload's own time, from the upload task's start to the apply task's; "wire_fraction"
// of the plain writeFile of the same bytes in the same program is the figure to set it
// against (and the file-transfer benchmark's 2.5 MiB write). The update adds only its
// few register exchanges, so the two should match within a percent or two.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/Logging.h"
#include "core/WaitClock.h"
#include "core/devices/plv1280/PropertiesPlv1280Update.h"
#include "core/progress/ProgressNotifier.h"
#include "tests/sim/PlvCore.h"
#include "tests/sim/SimulatedCamera.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t PACKAGE_SIZE = 8u << 20;
constexpr uint32_t WIRE_BITS_PER_SECOND = 3'000'000;

const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

struct Package {
    std::vector<uint8_t> data;
    const std::vector<uint8_t>& getData() const { return data; }
};

struct Setup {
    Setup() {
        camera.setBaudRate(WIRE_BITS_PER_SECOND);
        if (!camera.start()) {
            error = camera.lastError();
            return;
        }
        set->setWaitClock(std::make_shared<core::VirtualWaitClock>());
        core::connection::SerialPortInfo port;
        port.systemLocation = camera.devicePath();
        port.portName = "sim0";
        const core::VoidResult connected =
            set->createConnectionStateTransaction().connectUart(port, core::Baudrate::B_3000000, core::ProgressTask());
        if (!connected.isOk()) {
            error = connected.getGeneralErrorMessage() + " " + connected.getDetailErrorMessage();
        }
        package.data.resize(PACKAGE_SIZE);
        for (size_t i = 0; i < package.data.size(); ++i) {
            package.data[i] = static_cast<uint8_t>(i * 13 + 1);
        }
    }

    sim::SimulatedCamera camera{sim::plv1280Personality()};
    std::shared_ptr<core::PropertiesPlv1280> set =
        core::PropertiesPlv1280::createInstance(core::Properties::DIRECT, nullptr, nullptr);
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    Package package;
    std::string error;
};

// Runs `transfer` once per iteration and gives the seconds it took in all, or nothing
// when one failed (the benchmark is then skipped with its error).
template <typename Transfer>
std::optional<double> timed(benchmark::State& state, Transfer&& transfer) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const core::VoidResult result = transfer();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!result.isOk()) {
            state.SkipWithError((result.getGeneralErrorMessage() + " " + result.getDetailErrorMessage()).c_str());
            return std::nullopt;
        }
    }
    return seconds;
}

// The package's bytes of all iterations on the wire, 10 bits each, over `seconds`.
double wireFraction(const benchmark::State& state, double seconds) {
    const double bytes = static_cast<double>(PACKAGE_SIZE) * static_cast<double>(state.iterations());
    return bytes * 10.0 / WIRE_BITS_PER_SECOND / seconds;
}

void BM_UpdateFirmware8MiBPaced3M(benchmark::State& state) {
    Setup setup;
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    std::optional<Clock::time_point> uploadStart;
    double uploadSeconds = 0;
    setup.notifier->boundTaskStarted.connect([&](const std::string&, int32_t, bool) { uploadStart = Clock::now(); });
    setup.notifier->unboundTaskStarted.connect([&](const std::string& name, bool) {
        if (uploadStart && name.rfind("Applying firmware update", 0) == 0) {
            uploadSeconds += std::chrono::duration<double>(Clock::now() - *uploadStart).count();
            uploadStart.reset();
        }
    });
    const std::optional<double> seconds = timed(state, [&] {
        return setup.set->updateFirmware(setup.package, setup.notifier->getOrCreateProgressController());
    });
    if (!seconds) {
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(PACKAGE_SIZE * state.iterations()));
    state.counters["upload_s"] = uploadSeconds / static_cast<double>(state.iterations());
    state.counters["upload_wire_fraction"] = wireFraction(state, uploadSeconds);
    state.counters["wire_fraction"] = wireFraction(state, *seconds);
}

// The same bytes with the file layer alone, on the same kind of connected set.
void BM_WriteFile8MiBPaced3M(benchmark::State& state) {
    Setup setup;
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    const std::optional<double> seconds = timed(state, [&] {
        return setup.set->getDeviceInterfacePlv1280().writeFile("/update.utesk", setup.package.data,
                                                                core::ProgressTask());
    });
    if (!seconds) {
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(PACKAGE_SIZE * state.iterations()));
    state.counters["wire_fraction"] = wireFraction(state, *seconds);
}

} // namespace

BENCHMARK(BM_WriteFile8MiBPaced3M)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UpdateFirmware8MiBPaced3M)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();

#include <benchmark/benchmark.h>

#include <memory>

#include "core/Logging.h"
#include "core/WaitClock.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/PropertyIdList.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCapture.h"
#include "tests/sim/ZntCore.h"

namespace {

using core::Baudrate;
using core::PropertiesZnt640;

const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

// Five 640x480 frames read from the core's RAM after the capture trigger. "wire" is the
// share of the time that the frames' bytes (10 bits each, answers only) take on the
// paced line alone; the rest is request frames, packet headers and turnarounds.
void captureFiveFrames(benchmark::State& state) {
    constexpr uint32_t RATE = 3000000;
    constexpr int FRAMES = 5;
    sim::SimulatedCamera camera(sim::znt640Personality());
    camera.setBaudRate(RATE);
    if (!camera.start()) {
        state.SkipWithError("no pty");
        return;
    }
    auto set = PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
    set->setWaitClock(std::make_shared<core::VirtualWaitClock>());
    core::connection::SerialPortInfo port;
    port.systemLocation = camera.devicePath();
    port.portName = "sim0";
    {
        auto transaction = set->createConnectionStateTransaction();
        if (!transaction.connectUart(port, Baudrate::B_3000000, {}).isOk()) {
            state.SkipWithError("connect failed");
            return;
        }
    }
    {
        // The capture takes these from the value store only.
        auto transaction = set->createPropertiesTransaction();
        using Ids = core::PropertyIdList;
        for (const auto& id : {Ids::CURRENT_C_INT, Ids::FRAMERATE_CURRENT, Ids::MAIN_FIRMWARE_VERSION,
                               Ids::ARTICLE_NUMBER_CURRENT}) {
            transaction.touch(id);
        }
    }
    for (auto _ : state) {
        auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
        const auto images = exclusive.captureImages(FRAMES, core::ProgressController());
        if (!images.isOk() || images.getValue().size() != FRAMES) {
            state.SkipWithError("capture failed");
            return;
        }
        benchmark::DoNotOptimize(images.getValue().back()->pixels.data());
    }
    const double wireSeconds = FRAMES * double{sim::znt_capture::FRAME_BYTES} * 10.0 / RATE;
    state.counters["wire"] =
        benchmark::Counter(wireSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FRAMES * sim::znt_capture::FRAME_BYTES);
}

} // namespace

BENCHMARK(captureFiveFrames)->Name("Znt640/CaptureFiveFrames")->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();

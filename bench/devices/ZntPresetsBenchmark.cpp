// A preset's gain matrix (614400 bytes in flash) written and read through its
// property against the simulated core paced at 3000000 bit/s, as a fraction of the
// wire's byte rate, beside 1 MiB through the same set's device interface; and a
// connect to a core that announces 16 presets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/Logging.h"
#include "core/devices/znt/PresetIdZnt640.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/PropertyIdList.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"

namespace {

using core::PropertiesZnt640;
using core::PropertyIdList;
using sim::ZntPresetTable;

// Paces the simulated line; at ten bits per byte the wire carries 300000 bytes each second.
constexpr uint32_t BAUD_RATE = 3000000;
// 8N1: ten bits on the wire per byte.
constexpr double WIRE_BYTES_PER_SECOND = BAUD_RATE / 10.0;
// 1048576 bytes, about 3.5 s of pure wire time at 300000 bytes/s.
constexpr size_t RAW_SIZE = 1 << 20;
// Flash beyond the presets that laidOut places.
constexpr uint32_t RAW_FLASH = 0xD4000000;

// The id written into every laid-out preset before the connect.
const core::PresetId ONUC_25{core::Lens::ZNT_25, core::LensVariant::A,
                             core::PresetVersion::PRESET_VERSION_WITH_ONUC, core::Range::R1};

// Owns one simulated camera whose preset table has the given number of entries, and a set
// connected to it. If the camera cannot start, connected stays false, and every user skips on
// that.
struct Rig {
    explicit Rig(uint8_t presets) {
        // This file has no static logging initialiser, so each rig sets it up.
        logging::initLogging(nullptr);
        sim::ZntCoreOptions options;
        options.presets = ZntPresetTable::laidOut(15, presets);
        camera = std::make_unique<sim::SimulatedCamera>(sim::znt640Personality(options));
        camera->setBaudRate(BAUD_RATE);
        if (!camera->start()) {
            return;
        }
        // Encoded once; memcpy copies the word in host byte order, and the same four bytes are
        // poked into each preset.
        const uint32_t word = core::encodePresetIdZnt640(ONUC_25).getValue();
        uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        for (uint8_t i = 0; i < presets; ++i) {
            camera->poke(ZntPresetTable::laidOutAddress(i, 2), bytes);
        }
        // The connect runs after the pokes, so it sees the poked preset ids.
        connected = connect().isOk();
    }

    // Can be called again on a connected rig; connectSixteenPresets reconnects this way on every
    // iteration.
    core::VoidResult connect() {
        core::connection::SerialPortInfo port;
        port.systemLocation = camera->devicePath();
        port.portName = "sim0";
        auto state = set->createConnectionStateTransaction();
        return state.connectUart(port, core::Baudrate::B_3000000, core::ProgressTask());
    }

    std::unique_ptr<sim::SimulatedCamera> camera;
    std::shared_ptr<PropertiesZnt640> set =
        PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
    bool connected = false;
};

// Function-local static, so all four transfer benchmarks share one camera and one connection,
// built on first use and kept until the program exits.
Rig& onePreset() {
    static Rig rig(1);
    return rig;
}

// Times only the transfer calls and stops at the first failure. fraction_of_wire is bytes times
// iterations over seconds over 300000: 614400 bytes twice in 5 s gives 0.8192.
template <typename Transfer>
void measure(benchmark::State& state, size_t bytes, Transfer transfer) {
    Rig& rig = onePreset();
    if (!rig.connected) {
        state.SkipWithError("simulated camera not reachable");
        return;
    }
    std::chrono::steady_clock::duration elapsed{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const core::VoidResult result = transfer(*rig.set);
        elapsed += std::chrono::steady_clock::now() - start;
        if (!result.isOk()) {
            state.SkipWithError(result.getGeneralErrorMessage().c_str());
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    state.counters["fraction_of_wire"] =
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) / seconds / WIRE_BYTES_PER_SECOND;
}

void gainMatrixWrite(benchmark::State& state) {
    const core::PropertyId id = PropertyIdList::getPresetGainMatrixPropertyId(0);
    float factor = 1.0f;
    measure(state, core::presets::MATRIX_BYTES, [&](PropertiesZnt640& set) {
        // A value equal to the held one is not written again.
        factor = factor == 1.0f ? 0.5f : 1.0f;
        // Every one of the MATRIX_SIZE elements gets the same factor.
        const core::NucMatrix matrix{std::vector<float>(core::presets::MATRIX_SIZE, factor)};
        auto transaction = set.createPropertiesTransaction();
        const core::VoidResult queued = transaction.setValue(id, matrix);
        // If queueing failed, its error is returned; otherwise the result of the write itself.
        return queued.isOk() ? transaction.getLastWriteResult(id) : queued;
    });
}

void gainMatrixRead(benchmark::State& state) {
    const core::PropertyId id = PropertyIdList::getPresetGainMatrixPropertyId(0);
    measure(state, core::presets::MATRIX_BYTES, [&](PropertiesZnt640& set) {
        auto transaction = set.createPropertiesTransaction();
        // Emptying the held value makes getValue fetch the matrix from the core rather than from
        // the store.
        transaction.resetValue(id);
        const auto value = transaction.getValue<core::NucMatrix>(id);
        return value.has_value() ? value->toVoidResult() : core::VoidResult::createError("No value!", "");
    });
}

void rawFlashWrite(benchmark::State& state) {
    uint8_t fill = 0;
    measure(state, RAW_SIZE, [&](PropertiesZnt640& set) {
        // The pre-increment gives each write a new fill byte, starting at 1.
        const std::vector<uint8_t> data(RAW_SIZE, ++fill);
        return set.getDeviceInterfaceZnt640().writeData(data, RAW_FLASH, core::ProgressTask());
    });
}

void rawFlashRead(benchmark::State& state) {
    measure(state, RAW_SIZE, [&](PropertiesZnt640& set) {
        // The end address is RAW_FLASH + 1048575, computed as start plus RAW_SIZE minus one.
        return set.getDeviceInterfaceZnt640()
            .readAddressRange({RAW_FLASH, RAW_FLASH + static_cast<uint32_t>(RAW_SIZE) - 1}, core::ProgressTask())
            .toVoidResult();
    });
}

// 1 descriptor read and 16 x 15 query pairs, on top of identification.
void connectSixteenPresets(benchmark::State& state) {
    // A rig of its own with 16 presets, not the shared one-preset rig; its constructor has already
    // connected once, so the loop times reconnects.
    Rig rig(16);
    if (!rig.connected) {
        state.SkipWithError("simulated camera not reachable");
        return;
    }
    size_t exchanges = 0;
    for (auto _ : state) {
        // Reset so that frameCount counts only this connect.
        rig.camera->clearFrames();
        if (!rig.connect().isOk()) {
            state.SkipWithError("connect failed");
            return;
        }
        exchanges += rig.camera->frameCount();
    }
    state.counters["exchanges"] =
        benchmark::Counter(static_cast<double>(exchanges) / static_cast<double>(state.iterations()));
}

} // namespace

// Two fixed iterations per benchmark, each moving a full buffer over the paced line.
BENCHMARK(rawFlashWrite)->Name("Znt640/DeviceFlashWrite1MiB")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rawFlashRead)->Name("Znt640/DeviceFlashRead1MiB")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gainMatrixWrite)->Name("Znt640/PresetGainMatrixWrite")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gainMatrixRead)->Name("Znt640/PresetGainMatrixRead")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(connectSixteenPresets)->Name("Znt640/Connect16Presets")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

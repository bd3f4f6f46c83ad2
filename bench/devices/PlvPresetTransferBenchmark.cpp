// Uploads one whole PLV1280 lens-range preset (gain and SNUC matrices of 2621440
// bytes each, the GSK and SNUC scale tables, the metadata document) to the simulated
// core, which paces its answers at 3000000 bit/s, and reads it back the same way.
// wire_fraction is the payload bytes over the wire limit (10 bits per byte); the
// framing alone keeps it below about 0.94. convert_ms is the time the table
// conversions take on their own (encode before an upload, decode after a read),
// measured on the same tables in the same iteration, next to the transfer's total_ms.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/devices/PacedPlvDevice.h"
#include "core/Logging.h"
#include "core/devices/plv1280/PlvPresetMetadata.h"
#include "core/devices/plv1280/PlvPresetTables.h"

namespace {

// Shared with the device rig so pacing and wire_fraction use the same rate.
constexpr uint32_t WIRE_BITS_PER_SECOND = bench::PacedPlvDevice::WIRE_BITS_PER_SECOND;
constexpr unsigned PRESET = 0;

struct Setup : bench::PacedPlvDevice {
    // Parents come first: "/presets" must exist before "/presets/0" is made.
    Setup() : PacedPlvDevice(sim::plv1280Personality(), {"/presets", "/presets/0"}) {}
};

// A preset whose values all lie in range and differ from pixel to pixel.
struct Preset {
    // Gain runs from 1.0 to 1 + 4095/16384 ≈ 1.2499, repeating every 4096 elements; SNUC runs from
    // 0 to 1.0 in steps of 1/16384, repeating every 16385.
    Preset() {
        gain.data.resize(core::PLV_PRESET_MATRIX_ELEMENT_COUNT);
        snuc.data.resize(core::PLV_PRESET_MATRIX_ELEMENT_COUNT);
        for (size_t i = 0; i < gain.data.size(); ++i) {
            gain.data[i] = 1.0f + static_cast<float>(i % 4096) / 16384.0f;
            snuc.data[i] = static_cast<float>(i % 16385) / 16384.0f;
        }
        for (size_t i = 0; i < core::PLV_PRESET_TABLE_ELEMENT_COUNT; ++i) {
            gsk.data.push_back(static_cast<unsigned short>(i * 4));
            const float lower = static_cast<float>(i) - 128.0f;
            // Each table entry is a pair a quarter apart: entry 0 is (-128, -127.75).
            table.data.emplace_back(lower, lower + 0.25f);
        }
        const core::PresetId id{core::Lens::PLV_35, core::LensVariant::A,
                                core::PresetVersion::PRESET_VERSION_WITH_SNUC, core::Range::R1};
        metadata = core::createPlvPresetMetadata(id, "HE25").getValue();
    }

    core::NucMatrix gain;
    core::SnucMatrix snuc;
    core::GskTable gsk;
    core::SnucTable table;
    boost::json::object metadata;
};

// Payload bytes of one whole preset: two matrices, 256 GSK words, 512 SNUC scale
// words and the document as stored.
size_t presetBytes(Setup& setup) {
    size_t bytes = 0;
    for (const char* file : {core::PLV_PRESET_GAIN_MATRIX_FILENAME, core::PLV_PRESET_SNUC_MATRIX_FILENAME,
                             core::PLV_PRESET_GSK_TABLE_FILENAME, core::PLV_PRESET_SNUC_TABLE_FILENAME}) {
        bytes += setup.camera.readFile(core::getPlvPresetFilePath(PRESET, file)).value_or(std::vector<uint8_t>{}).size();
    }
    return bytes + setup.camera.readFile(core::getPlvPresetMetadataPath(PRESET)).value_or(std::vector<uint8_t>{}).size();
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// All five writes run while the list is built, before any result is checked; the loop then returns
// the first failure in write order.
core::VoidResult upload(Setup& setup, const Preset& preset) {
    for (const core::VoidResult& result :
         {core::writePlvPresetGainMatrix(&setup.device, PRESET, preset.gain, {}),
          core::writePlvPresetSnucMatrix(&setup.device, PRESET, preset.snuc, {}),
          core::writePlvPresetGskTable(&setup.device, PRESET, preset.gsk, {}),
          core::writePlvPresetSnucTable(&setup.device, PRESET, preset.table, {}),
          core::writePlvPresetMetadata(&setup.device, PRESET, preset.metadata)}) {
        if (!result.isOk()) {
            return result;
        }
    }
    return core::VoidResult::createOk();
}

// The four encodings alone, as the upload runs them.
core::VoidResult encodeAll(const Preset& preset) {
    // The encoded data is discarded; only success or failure is kept.
    for (const core::VoidResult& result :
         {core::encodePlvGainMatrix(preset.gain).toVoidResult(), core::encodePlvSnucMatrix(preset.snuc).toVoidResult(),
          core::encodePlvGskTable(preset.gsk).toVoidResult(), core::encodePlvSnucTable(preset.table).toVoidResult()}) {
        if (!result.isOk()) {
            return result;
        }
    }
    return core::VoidResult::createOk();
}

// All five reads run before any check. Metadata is only checked for success, while the four tables
// are also compared with the preset.
core::VoidResult readBack(Setup& setup, const Preset& preset) {
    const auto gain = core::readPlvPresetGainMatrix(&setup.device, PRESET, {});
    const auto snuc = core::readPlvPresetSnucMatrix(&setup.device, PRESET, {});
    const auto gsk = core::readPlvPresetGskTable(&setup.device, PRESET, {});
    const auto table = core::readPlvPresetSnucTable(&setup.device, PRESET, {});
    const auto metadata = core::readPlvPresetMetadata(&setup.device, PRESET);
    // Base pointers let one loop report the first failed read, in read order.
    for (const core::Result* result : std::initializer_list<const core::Result*>{&gain, &snuc, &gsk, &table, &metadata}) {
        if (!result->isOk()) {
            return core::VoidResult::createError(result->getGeneralErrorMessage(), result->getDetailErrorMessage());
        }
    }
    if (gain.getValue() != preset.gain || snuc.getValue() != preset.snuc || gsk.getValue() != preset.gsk ||
        table.getValue() != preset.table) {
        return core::VoidResult::createError("Read back differs!", "");
    }
    return core::VoidResult::createOk();
}

// The decodings alone, on the words the files hold.
double decodeMilliseconds(Setup& setup) {
    const auto words = [&](const char* file) {
        const std::vector<uint8_t> bytes =
            setup.camera.readFile(core::getPlvPresetFilePath(PRESET, file)).value_or(std::vector<uint8_t>{});
        std::vector<uint16_t> out(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) {
            // Words are little-endian, so bytes 0x34, 0x12 give 0x1234; an odd last byte is
            // dropped.
            out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        return out;
    };
    const std::vector<uint16_t> gain = words(core::PLV_PRESET_GAIN_MATRIX_FILENAME);
    const std::vector<uint16_t> snuc = words(core::PLV_PRESET_SNUC_MATRIX_FILENAME);
    const std::vector<uint16_t> table = words(core::PLV_PRESET_SNUC_TABLE_FILENAME);
    // The clock starts after the files are read, so only decoding is timed. The GSK table is not
    // decoded here.
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(core::decodePlvGainMatrix(gain));
    benchmark::DoNotOptimize(core::decodePlvSnucMatrix(snuc));
    benchmark::DoNotOptimize(core::decodePlvSnucTable(table));
    return millisecondsSince(start);
}

// The static makes the logging call happen once, however many benchmarks call this.
void quietLogging() {
    static const bool quiet = [] {
        logging::initLogging(nullptr);
        return true;
    }();
    (void)quiet;
}

void report(benchmark::State& state, size_t bytes, double totalMs, double convertMs) {
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(bytes) * iterations));
    // Bytes over wire time: one pass of both matrices alone, 5242880 bytes, needs about 17.5 s at
    // 10 bits per byte.
    state.counters["wire_fraction"] = static_cast<double>(bytes) * iterations * 10.0 / WIRE_BITS_PER_SECOND /
                                      (totalMs / 1000.0);
    // Both are averages per iteration.
    state.counters["total_ms"] = totalMs / iterations;
    state.counters["convert_ms"] = convertMs / iterations;
}

void BM_UploadPresetPaced3M(benchmark::State& state) {
    quietLogging();
    Setup setup;
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    const Preset preset;
    double totalMs = 0;
    double convertMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const core::VoidResult result = upload(setup, preset);
        totalMs += millisecondsSince(start);
        // The encodings run again after the upload, outside `totalMs`, so convert_ms is timed
        // apart from the transfer.
        start = std::chrono::steady_clock::now();
        const core::VoidResult encoded = encodeAll(preset);
        convertMs += millisecondsSince(start);
        if (!result.isOk() || !encoded.isOk()) {
            // An upload failure is reported first, then an encoding failure.
            const core::VoidResult& failed = result.isOk() ? encoded : result;
            state.SkipWithError((failed.getGeneralErrorMessage() + " " + failed.getDetailErrorMessage()).c_str());
            return;
        }
    }
    report(state, presetBytes(setup), totalMs, convertMs);
}

void BM_ReadPresetPaced3M(benchmark::State& state) {
    quietLogging();
    Setup setup;
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    const Preset preset;
    // The preset is stored once, untimed, so each iteration only reads.
    if (const core::VoidResult stored = upload(setup, preset); !stored.isOk()) {
        state.SkipWithError(stored.getDetailErrorMessage().c_str());
        return;
    }
    double totalMs = 0;
    double convertMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const core::VoidResult result = readBack(setup, preset);
        totalMs += millisecondsSince(start);
        // Decoding is timed after readBack's span has ended, so it is kept out of `totalMs`.
        convertMs += decodeMilliseconds(setup);
        if (!result.isOk()) {
            state.SkipWithError((result.getGeneralErrorMessage() + " " + result.getDetailErrorMessage()).c_str());
            return;
        }
    }
    report(state, presetBytes(setup), totalMs, convertMs);
}

} // namespace

// One iteration each, since a single pass already takes many seconds on the paced wire.
BENCHMARK(BM_UploadPresetPaced3M)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadPresetPaced3M)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();

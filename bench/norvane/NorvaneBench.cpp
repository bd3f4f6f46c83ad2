// The GigE plug-in's own costs, against baselines measured in the same run:
// - one TCSI exchange (a 4-byte register read) over the serial bridge of the scripted SDK
//   layer against the same exchange over the UART link, both to the simulated camera on a
//   pty; the bridge pauses 10 ms after every read that leaves bytes missing;
// - frames through readImageData from the scripted pipeline at 640 x 480, 16-bit, against
//   one copy of the frame, which is what the plug-in adds to the SDK's delivery.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ScriptedEbus.h>

#include "core/Logging.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "plugins/norvane/DataLinkEbus.h"
#include "plugins/norvane/EbusStream.h"
#include "plugins/norvane/Norvane.h"
#include "tests/sim/SimulatedCamera.h"

namespace cc = core::connection;
using namespace std::chrono_literals;

namespace {

constexpr size_t FRAME_BYTES = 640 * 480 * 2;

const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

// A scratch folder with the SDK layer's script and the stream's files.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/norvane-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        ::setenv("TESKPY_EBUS_SCRIPT", (folder / "script.txt").c_str(), 1);
        std::ofstream(folder / "ebus_mono14.pvcfg") << "pvcfg\ndevice Mono14\n";
        std::vector<char> frame(FRAME_BYTES, 0x33);
        std::ofstream(folder / "frame.raw", std::ios::binary).write(frame.data(), static_cast<std::streamsize>(frame.size()));
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void script(const std::string& text) const {
        std::ofstream(folder / "script.txt") << text;
        ebusscript::reload();
    }
    std::filesystem::path folder;
};

cc::EbusDevice cameraRecord() {
    cc::EbusDevice record;
    record.connectionID = "cam";
    return record;
}

// 4-byte register reads through the engine over the link.
template <typename Link>
void runExchanges(benchmark::State& state, const core::ValueResult<std::shared_ptr<Link>>& link) {
    if (!link.isOk()) {
        state.SkipWithError(link.getDetailErrorMessage().c_str());
        return;
    }
    cc::ProtocolInterfaceTCSI engine(std::make_shared<cc::Status>());
    engine.setDataLinkInterface(link.getValue());
    std::vector<uint8_t> word(4);
    for (auto _ : state) {
        const auto result = engine.readData(word, 0x10, 1s);
        if (!result.isOk()) {
            state.SkipWithError(result.getDetailErrorMessage().c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The argument paces the camera's answers (bits per second; 0: as fast as it can).
void BM_TcsiExchangeUart(benchmark::State& state) {
    sim::SimulatedCamera camera(sim::flatTestPersonality());
    camera.setBaudRate(static_cast<uint32_t>(state.range(0)));
    if (!camera.start()) {
        state.SkipWithError(camera.lastError().c_str());
        return;
    }
    const cc::SerialPortInfo port{camera.devicePath(), "sim", "", 0, 0};
    runExchanges(state, cc::DataLinkUart::createConnection(port, core::Baudrate::B_921600, {640, 480}, 30));
}
BENCHMARK(BM_TcsiExchangeUart)->Arg(0)->Arg(921600)->Unit(benchmark::kMicrosecond);

void BM_TcsiExchangeBridge(benchmark::State& state) {
    Scratch scratch;
    sim::SimulatedCamera camera(sim::flatTestPersonality());
    camera.setBaudRate(static_cast<uint32_t>(state.range(0)));
    if (!camera.start()) {
        state.SkipWithError(camera.lastError().c_str());
        return;
    }
    // The second argument splits every serial read into pieces of that many bytes (0: off),
    // as a bridge that hands out bytes as they trickle in would.
    scratch.script("device id=cam mac=aa:bb ip=10.0.0.5 chunk=" + std::to_string(state.range(1)) +
                   " serial=" + camera.devicePath() + "\n");
    auto plugin = cc::Norvane::create(logging::channelFilters);
    runExchanges(state,
                 plugin->createConnection(cameraRecord(), core::Baudrate::B_921600, cc::EBUS_SERIAL_PORT_3, {640, 480}, 60));
}
BENCHMARK(BM_TcsiExchangeBridge)
    ->Args({0, 0})
    ->Args({921600, 0})
    ->Args({921600, 4})
    ->Unit(benchmark::kMicrosecond);

void BM_ReadImageData(benchmark::State& state) {
    Scratch scratch;
    scratch.script("device id=cam mac=aa:bb ip=10.0.0.5 frames=" + (scratch.folder / "frame.raw").string() + "\n");
    auto link = cc::DataLinkEbus::createConnection(cameraRecord(), core::Baudrate::B_921600, PvDeviceSerial2, {640, 480}, 60);
    if (!link.isOk()) {
        state.SkipWithError(link.getDetailErrorMessage().c_str());
        return;
    }
    auto stream = link.getValue()->getOrCreateStream().getValue();
    stream->setPathToExecutableFolder(scratch.folder.string());
    if (!stream->startStream(core::ImageData::PRE_IGC).isOk()) {
        state.SkipWithError("start failed");
        return;
    }
    core::ImageData frame;
    for (auto _ : state) {
        if (!stream->readImageData(frame).isOk()) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(frame.data.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FRAME_BYTES));
    stream->stopStream();
}
BENCHMARK(BM_ReadImageData);

// The baseline: one copy of the frame into a reused vector.
void BM_FrameCopy(benchmark::State& state) {
    const std::vector<uint8_t> source(FRAME_BYTES, 0x33);
    std::vector<uint8_t> target;
    for (auto _ : state) {
        target.resize(source.size());
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FRAME_BYTES));
}
BENCHMARK(BM_FrameCopy);

} // namespace

BENCHMARK_MAIN();

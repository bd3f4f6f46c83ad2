#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/Logging.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "tests/sim/PlvCore.h"
#include "tests/sim/SimulatedCamera.h"

namespace {

using core::PropertiesPlv1280;
using core::PropertyId;

const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

// Register-backed: the adapter has registers of its own, or every property it is
// computed from that has no source of its own does. Device files (palettes, dead
// pixels, presets) and the USB strings are left out.
bool isRegisterProperty(const std::map<PropertyId, std::shared_ptr<core::PropertyAdapterBase>>& adapters,
                        const core::PropertyAdapterBase& adapter) {
    if (!adapter.getAddressRanges().empty()) {
        return true;
    }
    const std::set<PropertyId> sources = adapter.getSourcePropertyIds();
    if (sources.empty()) {
        return false;
    }
    for (const PropertyId& id : sources) {
        const auto& source = *adapters.at(id);
        if (source.getSourcePropertyIds().empty() && source.getAddressRanges().empty()) {
            return false;
        }
    }
    return true;
}

// Every readable fixed register property of a connected PLV1280 read once from a
// cold value store, one property at a time as a caller asks for them. Works over
// whatever the set registers before the connect, so later groups count as they land.
void refreshAllProperties(benchmark::State& state) {
    sim::SimulatedCamera camera(sim::plv1280Personality());
    camera.setBaudRate(static_cast<uint32_t>(state.range(0)));
    if (!camera.start()) {
        state.SkipWithError("no pty");
        return;
    }
    auto set = PropertiesPlv1280::createInstance(core::Properties::DIRECT, nullptr, nullptr);
    std::vector<PropertyId> fixed;
    for (const auto& [id, adapter] : set->getPropertyAdapters()) {
        if (isRegisterProperty(set->getPropertyAdapters(), *adapter)) {
            fixed.push_back(id);
        }
    }
    {
        core::connection::SerialPortInfo port;
        port.systemLocation = camera.devicePath();
        auto connection = set->createConnectionStateTransaction();
        if (!connection.connectUart(port, core::Baudrate::B_3000000, {}).isOk()) {
            state.SkipWithError("connect failed");
            return;
        }
    }
    size_t exchanges = 0;
    size_t properties = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto transaction = set->createPropertiesTransaction();
            for (const PropertyId& id : fixed) {
                transaction.resetValue(id);
            }
        }
        camera.clearFrames();
        state.ResumeTiming();
        auto transaction = set->createPropertiesTransaction();
        for (const PropertyId& id : fixed) {
            if (transaction.isPropertyReadable(id)) {
                transaction.touch(id);
                ++properties;
            }
        }
        state.PauseTiming();
        exchanges += camera.frameCount();
        state.ResumeTiming();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["properties"] = benchmark::Counter(static_cast<double>(properties) / iterations);
    state.counters["exchanges"] = benchmark::Counter(static_cast<double>(exchanges) / iterations);
    state.counters["exchanges_per_property"] =
        benchmark::Counter(properties == 0 ? 0.0 : static_cast<double>(exchanges) / static_cast<double>(properties));
}

} // namespace

BENCHMARK(refreshAllProperties)
    ->Name("Plv1280/FullPropertyRefresh")
    ->Arg(0)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();

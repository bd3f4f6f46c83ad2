#include <benchmark/benchmark.h>

#include <set>
#include <vector>

#include "core/Logging.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/PropertyIdList.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"

namespace {

using core::PropertiesZnt640;
using core::PropertyId;
using core::PropertyIdList;

// The bulk tables (palettes and dead-pixel lists) are not register reads.
std::set<PropertyId> bulkIds() {
    std::set<PropertyId> ids{PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT, PropertyIdList::DEAD_PIXELS_FACTORY_IN_FLASH,
                             PropertyIdList::DEAD_PIXELS_USER_CURRENT, PropertyIdList::DEAD_PIXELS_USER_IN_FLASH};
    for (uint32_t n = 0; n < PropertyIdList::getPalettesCount(); ++n) {
        ids.insert(PropertyIdList::getPaletteCurrentId(n));
        ids.insert(PropertyIdList::getPaletteInFlashId(n));
    }
    return ids;
}

const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

// Every fixed property of a connected core read once from a cold value store, one
// property at a time as a caller asks for them (no bulk tables). Works over whatever
// the set registers, so each new register group is counted as it lands.
void refreshAllProperties(benchmark::State& state) {
    sim::SimulatedCamera camera(sim::znt640Personality());
    camera.setBaudRate(static_cast<uint32_t>(state.range(0)));
    if (!camera.start()) {
        state.SkipWithError("no pty");
        return;
    }
    auto set = PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
    // Before the connect: the dynamic adapters are not there yet.
    std::vector<PropertyId> fixed;
    const std::set<PropertyId> bulk = bulkIds();
    for (const auto& [id, adapter] : set->getPropertyAdapters()) {
        if (bulk.count(id) == 0) {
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
    ->Name("Znt640/FullPropertyRefresh")
    ->Arg(0)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();

/*
 * Measures three costs of the property layer. The first is a plain value read through a store
 * transaction. The second is the same read through an adapter with its status and cache rule on
 * top. The third is the lookup of which properties overlap a written address range. Each read
 * opens a fresh transaction per iteration, and each value is stored once before the loop so that
 * every read finds one.
 */
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/properties/AddressRangeMap.h"
#include "core/properties/PropertyAdapterValue.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValueArithmetic.h"

namespace {

using core::PropertyAdapterBase;
using core::PropertyValues;

// Reads once from its slot's scripted value; the cache rule keeps later reads off it.
class CachedAdapter : public core::PropertyAdapterValue<unsigned int> {
public:
    // The status callback returns READABLE for any device type, including none, so reads through
    // the adapter are allowed.
    explicit CachedAdapter(core::PropertyId id)
        : PropertyAdapterValue(id, [](const std::optional<core::DeviceType>&) { return READABLE; }) {}
    void refreshValue(const PropertyValues::Transaction& transaction) override {
        findSlot(transaction)->setCurrentValue(core::ValueResult<unsigned int>(7u));
    }
    // Writes are accepted and discarded; only reads are measured.
    core::VoidResult setValue(const unsigned int&, const PropertyValues::Transaction&) override {
        return core::VoidResult::createOk();
    }
    core::VoidResult getLastWriteResult() const override { return core::VoidResult::createOk(); }
};

// Baseline: a store transaction and a slot read without an adapter.
void slotRead(benchmark::State& state) {
    auto values = PropertyValues::createInstance();
    const core::PropertyId id = core::PropertyIdList::TEST_PATTERN;
    auto slot = std::make_shared<core::PropertyValueArithmetic<unsigned int>>(id, 0u, 100u, nullptr);
    values->addProperty(slot);
    {
        auto transaction = values->createTransaction();
        slot->setCurrentValue(core::ValueResult<unsigned int>(7u));
    }
    for (auto _ : state) {
        auto transaction = values->createTransaction();
        benchmark::DoNotOptimize(transaction.getValue<unsigned int>(id));
    }
}
BENCHMARK(slotRead);

// The same read through the adapter: type test, status and cache rule on top.
void cachedAdapterRead(benchmark::State& state) {
    auto values = PropertyValues::createInstance();
    const core::PropertyId id = core::PropertyIdList::TEST_PATTERN;
    values->addProperty(std::make_shared<core::PropertyValueArithmetic<unsigned int>>(id, 0u, 100u, nullptr));
    CachedAdapter adapter(id);
    {
        auto transaction = values->createTransaction();
        // Updating the status once before the loop makes the adapter readable, so the loop times
        // getValue with its status already settled.
        adapter.updateStatusDeviceChanged(std::nullopt, transaction);
    }
    for (auto _ : state) {
        auto transaction = values->createTransaction();
        benchmark::DoNotOptimize(adapter.getValue(transaction));
    }
}
BENCHMARK(cachedAdapterRead);

// Raw-write invalidation lookup over a map of one key per property.
void addressRangeOverlap(benchmark::State& state) {
    core::connection::AddressRangeMap<core::PropertyId> map;
    // One 4-byte range per property id: id n covers n*4 to n*4+3, so id 256 covers 0x400 to 0x403.
    for (uint64_t n = 0; n < core::PropertyId::getPropertyIdCount(); ++n) {
        const auto first = static_cast<uint32_t>(n * 4);
        map.addRanges(core::connection::AddressRange{first, first + 3}, *core::PropertyId::getPropertyIdByInternalId(n));
    }
    // Covers 0x400 to 0x40F, 16 bytes, which overlaps the ranges of ids 256 to 259: four
    // properties, provided that many ids exist.
    const core::connection::AddressRanges written(core::connection::AddressRange{0x400, 0x40F});
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.getOverlap(written));
    }
}
BENCHMARK(addressRangeOverlap);

} // namespace

BENCHMARK_MAIN();

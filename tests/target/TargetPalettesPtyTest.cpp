#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/properties/PropertyIdList.h"
#include "core/target/ThermalCoreTargetPalettesManager.h"
#include "tests/devices/znt/ZntTestSupport.h"
#include "tests/target/PalettesTestSupport.h"

namespace core {
namespace {

using Target = ThermalCoreTargetProperties;

// A connected simulated ZNT640 behind a camera target.
class TargetPalettes : public testutil::ZntFixture {
protected:
    void SetUp() override {
        ZntFixture::SetUp();
        act([](sim::ZntCore& znt, sim::CameraControl& control) { znt.setMode(control, sim::ZntMode::MainUser); });
        ASSERT_TRUE(target->getZnt640Properties()
                        ->createConnectionStateTransaction()
                        .connectUart(port(), Baudrate::B_3000000, ProgressTask())
                        .isOk());
    }

    // Blocks until the bundle has announced `count` palette changes in all.
    void waitForPaletteChanges(int count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return paletteChanges >= count; }))
            << "no palette change";
    }
    void watch(ThermalCoreTargetPalettesManager& bundle) {
        connection = bundle.palettesChangedSignal.connect([this] {
            std::lock_guard lock(mutex);
            ++paletteChanges;
            changed.notify_all();
        });
    }

    std::shared_ptr<Target> target = Target::createInstance(Properties::DIRECT, nullptr, nullptr, nullptr);
    std::mutex mutex;
    std::condition_variable changed;
    int paletteChanges = 0;
    boost::signals2::scoped_connection connection;
};

TEST_F(TargetPalettes, EachModelAnswersFromItsOwnCache) {
    const auto bundle = ThermalCoreTargetPalettesManager::createInstance(target);
    watch(*bundle);
    EXPECT_TRUE(bundle->getPalettes().empty());
    waitForPaletteChanges(1);
    ASSERT_EQ(bundle->getPalettes().size(), 16u);
    EXPECT_EQ(bundle->getPalettes()[0].getName(), "FACTORY 1");

    // The PLV1280 set is not connected: its own load finds nothing.
    target->setActiveTarget(Target::Target::PLV1280);
    EXPECT_TRUE(bundle->getPalettes().empty());
    waitForPaletteChanges(2);
    EXPECT_TRUE(bundle->getPalettes().empty());
    EXPECT_EQ(bundle->getSelectedPalette(), ThermalCoreTargetPalettesManager::getDefaultGrayPalette());

    target->setActiveTarget(Target::Target::ZNT640);
    EXPECT_EQ(bundle->getPalettes().size(), 16u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(paletteChanges, 2);
}

// The model sets outlive the target and the bundle while a palettes manager or a
// worker still holds them; their signals must then reach neither.
TEST_F(TargetPalettes, SetsOutlivingTheTargetAndTheBundleSignalNobody) {
    const std::shared_ptr<PropertiesZnt640> znt640 = target->getZnt640Properties();
    const auto manager = PalettesManagerZnt<PropertiesZnt640>::createInstance(znt640);
    testutil::SignalCounts counts(*manager);
    int targetLost = 0;
    int targetFinished = 0;
    target->connectionLostSignal.connect([&] { ++targetLost; });
    target->transactionFinished.connect([&](const TransactionSummary&) { ++targetFinished; });
    {
        // A bundle dropped while its loader waits for the set.
        const auto held = znt640->createPropertiesTransaction();
        ThermalCoreTargetPalettesManager::createInstance(target)->getPalettes();
        std::weak_ptr<Target> watched = target;
        target.reset();
        EXPECT_TRUE(watched.expired());
    }

    // A status change of the user palettes and a lost connection.
    znt640->createConnectionStateTransaction().disconnectCore();
    EXPECT_EQ(counts.palettes, 1);
    ASSERT_TRUE(znt640->createConnectionStateTransaction()
                    .connectUart(port(), Baudrate::B_3000000, ProgressTask())
                    .isOk());
    act([](sim::ZntCore& znt, sim::CameraControl&) { znt.setNotReady(true); });
    int lost = 0;
    znt640->connectionLost.connect([&] { ++lost; });
    std::optional<Properties::PropertiesTransaction> transaction = znt640->createPropertiesTransaction();
    znt640->refreshProperties({PropertyIdList::PALETTE_INDEX_CURRENT}, transaction);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(targetLost, 0);
    EXPECT_EQ(targetFinished, 0);
    testutil::waitForWorkers(manager);
    // The dropped bundle's loader ends too, letting its model manager and its hold on the set go.
    for (int round = 0; round < 60000 && znt640.use_count() > 2; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(znt640.use_count(), 2);
}

} // namespace
} // namespace core

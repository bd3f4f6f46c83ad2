#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "core/properties/PropertyIdList.h"
#include "core/target/PalettesManagerZnt.h"
#include "tests/devices/znt/ZntTestSupport.h"
#include "tests/sim/ZntBulkTables.h"
#include "tests/target/PalettesTestSupport.h"

namespace core {
namespace {

namespace tables = sim::znt_tables;
using Manager = PalettesManagerZnt<PropertiesZnt640>;

// What the simulated core holds in palette n: 14 factory palettes, then two erased slots.
std::string paletteName(uint32_t n) {
    return n < tables::FACTORY_PALETTE_COUNT ? tables::factoryPaletteName(n + 1) : std::string(16, '\xFF');
}
std::vector<std::string> paletteNames(std::optional<uint32_t> without = {}) {
    std::vector<std::string> names;
    for (uint32_t n = 0; n < tables::PALETTE_COUNT; ++n) {
        if (n != without) {
            names.push_back(paletteName(n));
        }
    }
    return names;
}

class ZntPalettesManager : public testutil::ZntFixture {
protected:
    void SetUp() override {
        ZntFixture::SetUp();
        act([](sim::ZntCore& znt, sim::CameraControl& control) { znt.setMode(control, sim::ZntMode::MainUser); });
        ASSERT_TRUE(connect().isOk());
        // Made once connected: the connect's own status changes are not what the tests count.
        manager = Manager::createInstance(set);
        counts.emplace(*manager);
    }
    void TearDown() override { testutil::waitForWorkers(manager); }

    // The palettes once the load that this call starts has ended.
    std::vector<std::string> loadedNames() {
        manager->getPalettes();
        testutil::waitForWorkers(manager);
        return testutil::namesOf(manager->getPalettes());
    }
    // The selection once the palettes are in and the index read this call starts has ended.
    std::string selectedName() {
        loadedNames();
        manager->getSelectedPalette();
        testutil::waitForWorkers(manager);
        return manager->getSelectedPalette().getName();
    }
    void setDeviceIndex(uint32_t word) {
        uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        ASSERT_TRUE(camera->poke(0x200, bytes));
        set->createPropertiesTransaction().resetValue(PropertyIdList::PALETTE_INDEX_CURRENT);
    }
    template <typename T>
    void write(PropertyId id, const T& value) {
        auto transaction = set->createPropertiesTransaction();
        ASSERT_TRUE(transaction.setValue(id, value).isOk());
        ASSERT_TRUE(transaction.getLastWriteResult(id).isOk());
    }
    void disconnect() { set->createConnectionStateTransaction().disconnectCore(); }

    std::shared_ptr<Manager> manager;
    std::optional<testutil::SignalCounts> counts;
};

TEST_F(ZntPalettesManager, OneLoaderBringsTheSixteenPalettesInOrder) {
    {
        // The loader waits for the set, so both calls come before it has read anything.
        const auto held = set->createPropertiesTransaction();
        EXPECT_TRUE(manager->getPalettes().empty());
        EXPECT_TRUE(manager->getPalettes().empty());
    }
    testutil::waitForWorkers(manager);
    EXPECT_EQ(counts->palettes, 1);
    EXPECT_EQ(testutil::namesOf(manager->getPalettes()), paletteNames());
    EXPECT_EQ(manager->getPalettes()[2].getYCbCr()[7], (rkilib::Palette::Color{7, 131, 125}));
    // Loaded: nothing more goes to the device.
    camera->clearFrames();
    manager->getPalettes();
    EXPECT_EQ(manager.use_count(), 1);
    EXPECT_TRUE(camera->frames().empty());
}

TEST_F(ZntPalettesManager, StatusChangesOfTheUserPalettesDropTheListValueChangesDoNot) {
    ASSERT_EQ(loadedNames(), paletteNames());
    rkilib::Palette renamed = manager->getPalettes()[14];
    renamed.setName("RENAMED");
    write(PropertyIdList::getPaletteCurrentId(14), renamed);
    EXPECT_EQ(counts->palettes, 1);
    EXPECT_EQ(testutil::namesOf(manager->getPalettes()), paletteNames());

    // A disconnected camera reads nothing, and that empty list stays until the next status change.
    disconnect();
    EXPECT_EQ(counts->palettes, 2);
    EXPECT_TRUE(loadedNames().empty());
    EXPECT_TRUE(manager->getPalettes().empty());
    EXPECT_EQ(manager.use_count(), 1);
    EXPECT_EQ(counts->palettes, 3);

    ASSERT_TRUE(connect().isOk());
    EXPECT_EQ(counts->palettes, 4);
    std::vector<std::string> expected = paletteNames();
    expected[14] = "RENAMED";
    EXPECT_EQ(loadedNames(), expected);
}

TEST_F(ZntPalettesManager, SelectionIsGreyUntilKnown) {
    setDeviceIndex(5);
    const rkilib::Palette first = manager->getSelectedPalette();
    EXPECT_EQ(first, Manager::getDefaultGrayPalette());
    EXPECT_EQ(first.getName(), "gray");
    EXPECT_EQ(first.getRgb()[200], (rkilib::Palette::Color{200, 200, 200}));
    testutil::waitForWorkers(manager);
    // Both the index reader and the loader were started; the reader may have met the
    // loader's transaction and given up, so the next call asks again.
    EXPECT_EQ(counts->palettes, 1);
    EXPECT_EQ(selectedName(), paletteName(5));
}

TEST_F(ZntPalettesManager, AChangedIndexIsDroppedAndReadAgain) {
    setDeviceIndex(258); // the core keeps four bits
    ASSERT_EQ(selectedName(), paletteName(2));
    const int before = counts->index;
    write(PropertyIdList::PALETTE_INDEX_CURRENT, uint32_t{7});
    EXPECT_GT(counts->index, before);
    EXPECT_EQ(manager->getSelectedPalette().getName(), "gray");
    testutil::waitForWorkers(manager);
    EXPECT_EQ(manager->getSelectedPalette().getName(), paletteName(7));
    // Neither the index nor a palette change drops the other cache.
    EXPECT_EQ(counts->palettes, 1);
}

TEST_F(ZntPalettesManager, APaletteThatFailsToLoadLeavesAGapNotAShift) {
    sim::FaultRule refuse;
    refuse.fault = sim::Fault::errorStatus(4);
    refuse.command = testutil::READ_COMMAND;
    refuse.firstAddress = tables::paletteNameAddress(4, false); // palette 3
    refuse.lastAddress = *refuse.firstAddress + tables::PALETTE_NAME_SIZE - 1;
    camera->addRule(refuse);
    ASSERT_EQ(loadedNames(), paletteNames(3));
    struct Row {
        uint32_t index;
        std::string selected;
    };
    for (const Row& row : {Row{5, paletteName(5)}, Row{3, "gray"}, Row{2, paletteName(2)}, Row{15, paletteName(15)}}) {
        SCOPED_TRACE(row.index);
        write(PropertyIdList::PALETTE_INDEX_CURRENT, row.index);
        EXPECT_EQ(selectedName(), row.selected);
    }
}

// The set is shared with other owners; a manager that is gone must hear nothing of it.
TEST_F(ZntPalettesManager, ASetOutlivingItsManagerSignalsNobody) {
    const size_t slotsWith = set->transactionFinished.num_slots();
    {
        // Its loader keeps the manager alive past the caller's last reference.
        const auto held = set->createPropertiesTransaction();
        manager->getPalettes();
        std::weak_ptr<Manager> watched = manager;
        manager.reset();
        EXPECT_FALSE(watched.expired());
    }
    // The loader's own transaction is the last one the manager sees.
    for (int round = 0; round < 60000 && set->transactionFinished.num_slots() == slotsWith; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(set->transactionFinished.num_slots(), slotsWith - 1);
    // A status change of the user palettes and an index change, with nobody to drop them.
    write(PropertyIdList::PALETTE_INDEX_CURRENT, uint32_t{4});
    disconnect();
    ASSERT_TRUE(connect().isOk());
    manager = Manager::createInstance(set);
}

} // namespace
} // namespace core

/*
 * Checks how PalettesManagerZnt picks its selected palette from the current-index property. It
 * uses a properties set whose adapters read the fixture's memory instead of a device. The index
 * adapter returns indexWord and counts each read in indexReads; when gate is set, it blocks until
 * the test releases it. Each palette adapter returns a palette named after its slot. A manager
 * first loads its palettes; getSelectedPalette then answers "gray" while a worker reads the index,
 * and waitForWorkers lets that worker end before the answer is checked again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include "core/Format.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/target/PalettesManagerZnt.h"
#include "tests/properties/DeviceAdapterFixture.h"
#include "tests/target/PalettesTestSupport.h"

namespace core {
namespace {

using Manager = PalettesManagerZnt<testing::TestProperties>;

// A set whose index property passes the whole word on, which no camera model does,
// and whose palette n is named "P<n>".
class MemoryPalettes : public ::testing::Test {
protected:
    MemoryPalettes() {
        set = std::make_shared<testing::TestProperties>(std::make_shared<testing::NullDevice>(), Properties::DIRECT,
                                                        nullptr);
        set->setSelf(set);
        const auto readable = [](const auto&) { return PropertyAdapterBase::READABLE; };
        set->addValueAdapter(
            std::make_shared<PropertyValue<uint32_t>>(PropertyIdList::PALETTE_INDEX_CURRENT, nullptr),
            std::make_shared<PropertyAdapterValueDeviceSimple<uint32_t>>(
                PropertyIdList::PALETTE_INDEX_CURRENT, readable, Properties::AdapterTaskCreator(set),
                connection::AddressRanges(),
                [this](auto*) {
                    // Counted before the gate, so a read held at the gate already shows in
                    // indexReads.
                    ++indexReads;
                    // Holds the reader on its worker while the test keeps calling the manager, so
                    // overlapping requests can be observed.
                    if (gate) {
                        gate->wait();
                    }
                    // The whole 32-bit word is returned; the rows of the first test show that only
                    // its low byte selects.
                    return ValueResult<uint32_t>(indexWord.load());
                },
                nullptr));
        // One adapter per palette slot, each under the id getPaletteCurrentId gives for that slot.
        for (uint32_t n = 0; n < PropertyIdList::getPalettesCount(); ++n) {
            const PropertyId id = PropertyIdList::getPaletteCurrentId(n);
            set->addValueAdapter(std::make_shared<PropertyValue<rkilib::Palette>>(id, nullptr),
                                 std::make_shared<PropertyAdapterValueDeviceSimple<rkilib::Palette>>(
                                     id, readable, Properties::AdapterTaskCreator(set), connection::AddressRanges(),
                                     [n](auto*) {
                                         rkilib::Palette palette;
                                         palette.setName(utils::format("P{}", n));
                                         return ValueResult<rkilib::Palette>(palette);
                                     },
                                     nullptr));
        }
        set->createConnectionStateTransactionData()->setCurrentDeviceType(DeviceType::createDeviceType());
    }

    // A fresh manager's selection once its palettes are in and its index is read.
    std::string selectedFor(uint32_t word) {
        indexWord = word;
        // Drops the value read for the previous row, so this row's manager reads the new word
        // instead of a kept one.
        set->createPropertiesTransaction().resetValue(PropertyIdList::PALETTE_INDEX_CURRENT);
        auto manager = Manager::createInstance(set);
        manager->getPalettes();
        testutil::waitForWorkers(manager);
        // The index is not read yet, so the first call falls back to "gray" and leaves a read
        // running.
        EXPECT_EQ(manager->getSelectedPalette().getName(), "gray");
        testutil::waitForWorkers(manager);
        return manager->getSelectedPalette().getName();
    }

    std::shared_ptr<testing::TestProperties> set;
    std::atomic<uint32_t> indexWord = 0;
    std::atomic<int> indexReads = 0;
    std::optional<std::shared_future<void>> gate;
};

TEST_F(MemoryPalettes, TheIndexIsTheWordsLowByteAndBeyondTheLastPaletteIsGrey) {
    struct Row {
        uint32_t word;
        std::string selected;
    };
    // Worked rows: 258 is 0x102 with low byte 2, so "P2"; 0x10F has low byte 15, so "P15". 16 and
    // 20 lie past the last slot these rows accept, and 0x1FF has low byte 255, so all three give
    // "gray".
    const Row rows[] = {{0, "P0"}, {15, "P15"}, {258, "P2"}, {0x10F, "P15"}, {16, "gray"}, {20, "gray"}, {0x1FF, "gray"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(selectedFor(row.word), row.selected);
    }
}

TEST_F(MemoryPalettes, OneIndexReaderAtATime) {
    auto manager = Manager::createInstance(set);
    manager->getPalettes();
    testutil::waitForWorkers(manager);
    indexWord = 9;
    std::promise<void> release;
    gate = release.get_future().share();
    // All three calls come while the one read is held at the gate, and none of them starts a
    // second read.
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(manager->getSelectedPalette().getName(), "gray");
    }
    release.set_value();
    testutil::waitForWorkers(manager);
    EXPECT_EQ(indexReads, 1);
    EXPECT_EQ(manager->getSelectedPalette().getName(), "P9");
    testutil::waitForWorkers(manager);
    // Once read, the index is kept: asking again after the workers end reads nothing more.
    EXPECT_EQ(indexReads, 1);
}

} // namespace
} // namespace core

/*
 * Checks the bulk tables of the Znt640 set: dead-pixel lists, palettes, the palette selection, the
 * correction switch, and who may write them, all against a simulated core. ZntBulk connects in a
 * chosen mode, wraps property reads and writes in short-lived transactions, and counts the frames
 * the camera recorded. The common pattern is to write through a property, drop the cached value
 * with forget, read again so the device is asked, and compare the result with peeked memory and
 * frame counts. Most counts rely on each access moving one 32-bit word and on status polls being
 * left out.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Format.h"
#include "core/imaging/DeadPixels.h"
#include "core/progress/ProgressNotifier.h"
#include "core/properties/PropertyIdList.h"
#include "rkilib/Palette.h"
#include "tests/devices/znt/ZntTestSupport.h"
#include "tests/sim/ZntBulkTables.h"

namespace core {
namespace {

using sim::ZntCore;
namespace tables = sim::znt_tables;

// Comparing address - first with size, after checking address >= first, never forms first + size,
// which could overflow. For example, first 0x300040F0 with size 16 accepts 0x300040F0 to
// 0x300040FF.
bool inRange(uint32_t address, uint32_t first, uint32_t size) { return address >= first && address - first < size; }

// `count` dead pixels two columns apart, each replaced by its right-hand neighbour.
DeadPixels makeDeadPixels(size_t count) {
    DeadPixels pixels;
    for (size_t k = 0; k < count; ++k) {
        // Pixel k sits at row k / 320 and column 2 * (k % 320); for example, k = 321 gives row 1,
        // column 2. Replacements take the odd column next to it, so no replacement is itself a
        // dead pixel. The 2048 pixels used below span rows 0 to 6.
        const auto row = static_cast<uint32_t>(k / 320);
        const auto column = static_cast<uint32_t>(2 * (k % 320));
        DeadPixel pixel({row, column});
        pixel.addReplacement({row, column + 1});
        const VoidResult inserted = pixels.insertPixel(pixel);
        EXPECT_TRUE(inserted.isOk()) << inserted.toString();
    }
    return pixels;
}

class ZntBulk : public testutil::ZntFixture {
protected:
    void connectAs(sim::ZntMode mode) {
        // The mode is set before connect so that identification sees it. Frames are cleared
        // afterwards, so the counts cover only what the test does.
        act([mode](ZntCore& znt, sim::CameraControl& control) { znt.setMode(control, mode); });
        ASSERT_TRUE(connect().isOk());
        camera->clearFrames();
    }

    template <typename T>
    OptionalResult<T> read(PropertyId id) {
        auto transaction = set->createPropertiesTransaction();
        return transaction.getValue<T>(id);
    }
    // The write's own outcome, or the refusal before any task.
    template <typename T>
    VoidResult write(PropertyId id, const T& value) {
        auto transaction = set->createPropertiesTransaction();
        const VoidResult accepted = transaction.setValue(id, value);
        // A refused setValue is returned as it is. Otherwise the result is the write task's
        // outcome, stored per property id.
        return accepted.isOk() ? transaction.getLastWriteResult(id) : accepted;
    }
    // Dropping the cached value makes the next read go to the device.
    void forget(PropertyId id) { set->createPropertiesTransaction().resetValue(id); }

    // Device accesses with this command whose address lies in [first, first + size).
    size_t accesses(uint8_t command, uint32_t first, uint32_t size) const {
        size_t count = 0;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            count += frame.command == command && inRange(frame.address, first, size) ? 1 : 0;
        }
        return count;
    }
    // Every access but the status polls the set makes on its own.
    size_t tableFrames() const {
        size_t count = 0;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            // Frames are filtered by address only: any command at STATUS is skipped, and every
            // other frame counts.
            count += frame.address == sim::ZntCore::STATUS ? 0 : 1;
        }
        return count;
    }
    // Counts write frames at any address, status included.
    size_t writesTotal() const {
        size_t count = 0;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            count += frame.command == testutil::WRITE_COMMAND ? 1 : 0;
        }
        return count;
    }
};

// ---- dead pixels ----

class ZntDeadPixels : public ZntBulk {
protected:
    // Every dead-pixel test starts connected as user, with an empty frame log.
    void SetUp() override {
        ZntBulk::SetUp();
        connectAs(sim::ZntMode::MainUser);
    }
};

TEST_F(ZntDeadPixels, ReadStopsAtTheTerminatingRecords) {
    // Stale records behind the terminators must never be decoded.
    ASSERT_TRUE(camera->poke(tables::USER_DEAD_PIXELS, std::vector<uint8_t>(tables::DEAD_PIXEL_TABLE_SIZE, 0x5A)));
    ASSERT_TRUE(camera->poke(tables::USER_REPLACEMENTS, std::vector<uint8_t>(tables::REPLACEMENT_TABLE_SIZE, 0x5A)));
    const DeadPixels pixels = makeDeadPixels(3);
    ASSERT_TRUE(write(PropertyIdList::DEAD_PIXELS_USER_CURRENT, pixels).isOk());
    const std::vector<uint8_t> deadBytes = pixels.serializeDeadPixels();
    const std::vector<uint8_t> replacementBytes = pixels.serializeReplacements().getValue();
    EXPECT_EQ(camera->peek(tables::USER_DEAD_PIXELS, static_cast<uint32_t>(deadBytes.size())), deadBytes);
    EXPECT_EQ(camera->peek(tables::USER_REPLACEMENTS, static_cast<uint32_t>(replacementBytes.size())),
              replacementBytes);

    forget(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
    camera->clearFrames();
    const auto back = read<DeadPixels>(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
    ASSERT_TRUE(back && back->isOk()) << (back ? back->toString() : "no value");
    EXPECT_EQ(back->getValue(), pixels);
    // One word per access: three records and the terminator, then the replacement records.
    EXPECT_EQ(accesses(testutil::READ_COMMAND, tables::USER_DEAD_PIXELS, tables::DEAD_PIXEL_TABLE_SIZE), 4u);
    // The replacement table is read word by word, one access per four serialized bytes.
    EXPECT_EQ(accesses(testutil::READ_COMMAND, tables::USER_REPLACEMENTS, tables::REPLACEMENT_TABLE_SIZE),
              replacementBytes.size() / 4);
    // The total proves that no other address was touched apart from status polls.
    EXPECT_EQ(tableFrames(), 4u + replacementBytes.size() / 4);
}

TEST_F(ZntDeadPixels, TableWithoutTerminatorFailsAtItsEnd) {
    std::vector<uint8_t> records;
    // Numbering starts at 1, so no record is the all-zero word written as the terminator in
    // EmptySetWritesOnlyTheTerminators. The whole table is filled, and the reader walks all 2048
    // words before failing.
    for (uint32_t pixel = 1; pixel <= tables::DEAD_PIXEL_TABLE_SIZE / 4; ++pixel) {
        records.insert(records.end(), {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8), 0, 0});
    }
    ASSERT_TRUE(camera->poke(tables::USER_DEAD_PIXELS, records));
    const auto failed = read<DeadPixels>(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(failed->getDetailErrorMessage(), "Unexpected end of memory");
    EXPECT_EQ(accesses(testutil::READ_COMMAND, tables::USER_DEAD_PIXELS, tables::DEAD_PIXEL_TABLE_SIZE), 2048u);
    EXPECT_EQ(tableFrames(), 2048u);
}

TEST_F(ZntDeadPixels, CancelledReadEndsWithTheDecodersError) {
    ASSERT_TRUE(write(PropertyIdList::DEAD_PIXELS_USER_CURRENT, makeDeadPixels(3)).isOk());
    forget(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
    const auto& notifier = set->getCommunicationProgressNotifier();
    // Cancelling as soon as the unbound read task starts ends the read before any table frame. The
    // error then comes from the decoder.
    notifier->unboundTaskStarted.connect([&](const std::string&, bool) { notifier->cancelProgress(); });
    camera->clearFrames();
    const auto cancelled = read<DeadPixels>(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->getDetailErrorMessage(), "User cancelled");
    EXPECT_EQ(tableFrames(), 0u);
}

TEST_F(ZntDeadPixels, EveryListRoundTrips) {
    // Factory lists are writable only as administrator, so this test reconnects in that mode.
    connectAs(sim::ZntMode::MainAdmin);
    const DeadPixels pixels = makeDeadPixels(5);
    for (const PropertyId& id : {PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT, PropertyIdList::DEAD_PIXELS_FACTORY_IN_FLASH,
                                 PropertyIdList::DEAD_PIXELS_USER_CURRENT, PropertyIdList::DEAD_PIXELS_USER_IN_FLASH}) {
        SCOPED_TRACE(id.getIdString());
        const VoidResult written = write(id, pixels);
        ASSERT_TRUE(written.isOk()) << written.toString();
        forget(id);
        const auto back = read<DeadPixels>(id);
        ASSERT_TRUE(back && back->isOk()) << (back ? back->toString() : "no value");
        EXPECT_EQ(back->getValue(), pixels);
        EXPECT_EQ(set->createPropertiesTransaction().getValueAsString(id), "Dead pixels size: 5");
        // Written back unchanged: nothing goes to the device.
        camera->clearFrames();
        // A second write of an equal list sends no table frames.
        EXPECT_TRUE(write(id, pixels).isOk());
        EXPECT_EQ(tableFrames(), 0u);
    }
}

TEST_F(ZntDeadPixels, TheMostPixelsAreWrittenOneMoreIsRefusedBeforeTheDevice) {
    // MAX_DEADPIXELS_COUNT is the largest accepted size; the refusal below gives it as 2047.
    const DeadPixels most = makeDeadPixels(connection::MemorySpaceZnt640::MAX_DEADPIXELS_COUNT);
    ASSERT_TRUE(write(PropertyIdList::DEAD_PIXELS_USER_CURRENT, most).isOk());
    // 2047 records and the terminator fill the table exactly.
    EXPECT_EQ(accesses(testutil::WRITE_COMMAND, tables::USER_DEAD_PIXELS, tables::DEAD_PIXEL_TABLE_SIZE), 2048u);
    EXPECT_EQ(camera->peek(tables::USER_DEAD_PIXELS, tables::DEAD_PIXEL_TABLE_SIZE), most.serializeDeadPixels());

    camera->clearFrames();
    // 2048 pixels are refused before any frame: writesTotal counts writes everywhere, status
    // included.
    const VoidResult refused = write(PropertyIdList::DEAD_PIXELS_USER_CURRENT, makeDeadPixels(2048));
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Unable to write dead pixels");
    EXPECT_EQ(refused.getDetailErrorMessage(), "Too many dead pixels! pixels size: 2048 max size: 2047");
    EXPECT_EQ(writesTotal(), 0u);
    // The list still shows what the device holds.
    EXPECT_EQ(read<DeadPixels>(PropertyIdList::DEAD_PIXELS_USER_CURRENT)->getValue(), most);
}

// The 0x5A bytes make it visible that exactly one zero word goes to the dead-pixel table and two
// to the replacement table, at offsets 0 and 4.
TEST_F(ZntDeadPixels, EmptySetWritesOnlyTheTerminators) {
    ASSERT_TRUE(camera->poke(tables::USER_DEAD_PIXELS, std::vector<uint8_t>(16, 0x5A)));
    ASSERT_TRUE(camera->poke(tables::USER_REPLACEMENTS, std::vector<uint8_t>(16, 0x5A)));
    ASSERT_TRUE(write(PropertyIdList::DEAD_PIXELS_USER_CURRENT, DeadPixels()).isOk());
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes;
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        if (frame.command == testutil::WRITE_COMMAND) {
            writes.emplace_back(frame.address, frame.payload);
        }
    }
    const std::vector<uint8_t> zero(4, 0x00);
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected = {
        {tables::USER_DEAD_PIXELS, zero}, {tables::USER_REPLACEMENTS, zero}, {tables::USER_REPLACEMENTS + 4, zero}};
    EXPECT_EQ(writes, expected);
    forget(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
    EXPECT_EQ(read<DeadPixels>(PropertyIdList::DEAD_PIXELS_USER_CURRENT)->getValue().getSize(), 0u);
    EXPECT_EQ(set->createPropertiesTransaction().getValueAsString(PropertyIdList::DEAD_PIXELS_USER_CURRENT),
              "Dead pixels size: 0");
}

TEST_F(ZntDeadPixels, FailedReplacementWriteKeepsTheDeviceDetailOnly) {
    // The fault answers every write into the replacement table with error status 4. The direct
    // writeData below gives the device's own detail for comparison, and the property write must
    // report that same detail under its own general message.
    sim::FaultRule refuse;
    refuse.fault = sim::Fault::errorStatus(4);
    refuse.command = testutil::WRITE_COMMAND;
    refuse.firstAddress = tables::USER_REPLACEMENTS;
    refuse.lastAddress = tables::USER_REPLACEMENTS + tables::REPLACEMENT_TABLE_SIZE - 1;
    camera->addRule(refuse);
    const VoidResult failed = write(PropertyIdList::DEAD_PIXELS_USER_CURRENT, makeDeadPixels(2));
    const std::vector<uint32_t> word{0};
    const VoidResult device = set->createConnectionExclusiveTransactionZnt640(false)
                                  .getConnectionExclusiveTransaction()
                                  .writeData<uint32_t>(word, tables::USER_REPLACEMENTS);
    ASSERT_FALSE(device.isOk());
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Unable to write dead pixels");
    EXPECT_EQ(failed.getDetailErrorMessage(), device.getDetailErrorMessage());
    EXPECT_EQ(failed.getSpecificInfo(), nullptr);
}

// The trigger drops the cached list, so the read after it sees the cleared device list.
TEST_F(ZntDeadPixels, ClearingTriggerSendsTheNextReadToTheDeviceEvenWhenItsWaitFails) {
    struct Case {
        const char* name;
        CommonTrigger::Item trigger;
        uint32_t address;
        uint32_t value;
        PropertyId list;
        uint32_t table;
    };
    // The factory case uses the raw trigger item 4. Each case holds its clearing trigger forever,
    // so the wait ends as "Trigger unfinished!". Even so, the next read goes to the device and
    // finds the list emptied.
    const Case cases[] = {
        {"user list", CommonTrigger::CLEAN_DP, tables::CLEAN_USER_LIST_ADDRESS, tables::CLEAN_USER_LIST_VALUE,
         PropertyIdList::DEAD_PIXELS_USER_CURRENT, tables::USER_DEAD_PIXELS},
        {"factory list", static_cast<CommonTrigger::Item>(4), tables::CLEAN_FACTORY_LIST_ADDRESS,
         tables::CLEAN_FACTORY_LIST_VALUE, PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT, tables::FACTORY_DEAD_PIXELS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        act([&](ZntCore& znt, sim::CameraControl&) {
            // The hold is set before connectAs, which connects again as administrator for each
            // case.
            znt.options().triggerHolds[{c.address, c.value}] = sim::Duration::forever();
        });
        connectAs(sim::ZntMode::MainAdmin);
        ASSERT_TRUE(write(c.list, makeDeadPixels(4)).isOk());
        ASSERT_EQ(read<DeadPixels>(c.list)->getValue().getSize(), 4u);
        {
            auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
            EXPECT_EQ(exclusive.activateCommonTriggerAndWaitTillFinished(c.trigger).getGeneralErrorMessage(),
                      "Trigger unfinished!");
        }
        camera->clearFrames();
        EXPECT_EQ(read<DeadPixels>(c.list)->getValue().getSize(), 0u);
        EXPECT_GE(accesses(testutil::READ_COMMAND, c.table, tables::DEAD_PIXEL_TABLE_SIZE), 1u);
    }
}

// ---- palettes ----

rkilib::Palette makePalette(const std::string& name) {
    // The colours are built so their bytes are easy to check: entry 0 gives (255, 60, 0x5A) and
    // entry 1 gives (254, 60, 0x5B), as YCbCrRoundTripsThroughBothCopies checks in memory.
    rkilib::Palette::Table yCbCr{};
    for (size_t i = 0; i < yCbCr.size(); ++i) {
        yCbCr[i] = {static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2 + 60), static_cast<uint8_t>(i ^ 0x5A)};
    }
    rkilib::Palette palette;
    palette.setName(name);
    palette.setYCbCr(yCbCr);
    return palette;
}

class ZntPalettes : public ZntBulk {
protected:
    void SetUp() override {
        ZntBulk::SetUp();
        connectAs(sim::ZntMode::MainUser);
    }
};

TEST_F(ZntPalettes, SlotSixteenTouchesOnlyItsOwnRanges) {
    for (const bool flash : {false, true}) {
        SCOPED_TRACE(flash ? "flash copy" : "working copy");
        // Property index 15 is table slot 16, since the table helpers count slots from 1.
        const PropertyId id = flash ? PropertyIdList::getPaletteInFlashId(15) : PropertyIdList::getPaletteCurrentId(15);
        const uint32_t name = tables::paletteNameAddress(16, flash);
        const uint32_t table = tables::paletteTableAddress(16, flash);
        EXPECT_EQ(name, flash ? 0xD09450F0u : 0x300040F0u);
        EXPECT_EQ(table, flash ? 0xD0944C00u : 0x30003C00u);
        camera->clearFrames();
        ASSERT_TRUE(write(id, makePalette("SLOT 16")).isOk());
        forget(id);
        ASSERT_TRUE(read<rkilib::Palette>(id)->isOk());
        // Every frame must hit status, the slot's 16 name bytes or its 1024 table bytes.
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            EXPECT_TRUE(frame.address == sim::ZntCore::STATUS || inRange(frame.address, name, 16) ||
                        inRange(frame.address, table, 1024))
                << std::hex << "command 0x" << int(frame.command) << " at 0x" << frame.address;
        }
    }
    // The working copy moves a word per access: 4 for the name, 256 for the table.
    camera->clearFrames();
    forget(PropertyIdList::getPaletteCurrentId(15));
    read<rkilib::Palette>(PropertyIdList::getPaletteCurrentId(15));
    // 4 name words plus 256 table words make the 260 frames. Their 1040 bytes match the task size
    // in ProgressTasksAreNamedAfterTheirData.
    EXPECT_EQ(accesses(testutil::READ_COMMAND, 0x300040F0, 16), 4u);
    EXPECT_EQ(accesses(testutil::READ_COMMAND, 0x30003C00, 1024), 256u);
    EXPECT_EQ(tableFrames(), 260u);
}

TEST_F(ZntPalettes, NamesAreZeroFilledOrCutToSixteenBytes) {
    struct Case {
        std::string written;
        std::vector<uint8_t> stored;
        std::string readBack;
    };
    // Returns the text bytes followed by the given number of zero bytes.
    auto bytes = [](const std::string& text, size_t zeros) {
        std::vector<uint8_t> out(text.begin(), text.end());
        out.resize(out.size() + zeros, 0x00);
        return out;
    };
    // A short name is padded with zeros to 16 bytes, a 16-byte name is stored as it is, and a
    // longer one keeps only its first 16 bytes, both in memory and when read back.
    const Case cases[] = {
        {"abc", bytes("abc", 13), "abc"},
        {"EXACTLY 16 BYTES", bytes("EXACTLY 16 BYTES", 0), "EXACTLY 16 BYTES"},
        {"A NAME OF TWENTY-ONE", bytes("A NAME OF TWENTY", 0), "A NAME OF TWENTY"},
    };
    const PropertyId id = PropertyIdList::getPaletteCurrentId(14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        ASSERT_TRUE(write(id, makePalette(c.written)).isOk());
        EXPECT_EQ(camera->peek(tables::paletteNameAddress(15, false), 16), c.stored);
        forget(id);
        EXPECT_EQ(read<rkilib::Palette>(id)->getValue().getName(), c.readBack);
    }
    // Control characters read back dropped, the rest joined.
    ASSERT_TRUE(camera->poke(tables::paletteNameAddress(15, false), bytes("AB\x01" "CD\x7F" "E", 10)));
    forget(id);
    EXPECT_EQ(read<rkilib::Palette>(id)->getValue().getName(), "ABCDE");
    EXPECT_EQ(set->createPropertiesTransaction().getValueAsString(id), "Palette: ABCDE");
}

TEST_F(ZntPalettes, EmptyNameIsRefusedBeforeTheDevice) {
    // An empty name is refused, and no table frame is sent.
    const VoidResult refused = write(PropertyIdList::getPaletteCurrentId(14), makePalette(""));
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Invalid name!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "name is empty");
    EXPECT_EQ(tableFrames(), 0u);
}

TEST_F(ZntPalettes, ErasedSlotReadsAllOnes) {
    // Slot 16 has never been written in either copy. Its name comes back as sixteen 0xFF
    // characters, which are not dropped the way 0x01 and 0x7F are, and every colour reads 0xFF in
    // all three components.
    for (const PropertyId& id : {PropertyIdList::getPaletteCurrentId(15), PropertyIdList::getPaletteInFlashId(15)}) {
        SCOPED_TRACE(id.getIdString());
        const auto palette = read<rkilib::Palette>(id);
        ASSERT_TRUE(palette && palette->isOk());
        EXPECT_EQ(palette->getValue().getName(), std::string(16, '\xFF'));
        for (const auto& entry : palette->getValue().getYCbCr()) {
            ASSERT_EQ(entry, (rkilib::Palette::Color{0xFF, 0xFF, 0xFF}));
        }
    }
}

TEST_F(ZntPalettes, YCbCrRoundTripsThroughBothCopies) {
    const rkilib::Palette palette = makePalette("ROUND TRIP");
    for (const bool flash : {false, true}) {
        SCOPED_TRACE(flash ? "flash copy" : "working copy");
        const PropertyId id = flash ? PropertyIdList::getPaletteInFlashId(14) : PropertyIdList::getPaletteCurrentId(14);
        ASSERT_TRUE(write(id, palette).isOk());
        const auto table = camera->peek(tables::paletteTableAddress(15, flash), 8);
        // In memory, each colour takes four bytes: a zero byte, then the three components in table
        // order.
        EXPECT_EQ(table, (std::vector<uint8_t>{0x00, 255, 60, 0x5A, 0x00, 254, 60, 0x5B}));
        forget(id);
        const auto back = read<rkilib::Palette>(id);
        ASSERT_TRUE(back && back->isOk());
        EXPECT_EQ(back->getValue().getYCbCr(), palette.getYCbCr());
        EXPECT_EQ(back->getValue(), palette);
    }
    // A factory slot as the core holds it.
    const auto factory = read<rkilib::Palette>(PropertyIdList::getPaletteCurrentId(2));
    ASSERT_TRUE(factory && factory->isOk());
    EXPECT_EQ(factory->getValue().getName(), "FACTORY 3");
    EXPECT_EQ(factory->getValue().getYCbCr()[7], (rkilib::Palette::Color{7, 131, 125}));
}

TEST_F(ZntPalettes, SelectionKeepsToItsFourBits) {
    // 0x3C is stored at the selection word, and only its low four bits (0x3C & 0xF = 12) are read
    // back. 15 is the largest value written, and 16 is refused as out of range.
    ASSERT_TRUE(camera->poke(0x200, std::vector<uint8_t>{0x3C, 0, 0, 0}));
    EXPECT_EQ(read<uint32_t>(PropertyIdList::PALETTE_INDEX_CURRENT)->getValue(), 12u);
    ASSERT_TRUE(write(PropertyIdList::PALETTE_INDEX_IN_FLASH, uint32_t{15}).isOk());
    EXPECT_EQ(camera->peek(0xD0800200, 4), (std::vector<uint8_t>{15, 0, 0, 0}));
    EXPECT_EQ(write(PropertyIdList::PALETTE_INDEX_CURRENT, uint32_t{16}).getGeneralErrorMessage(),
              "Value out of range!");
}

// ---- who may write what ----

TEST_F(ZntBulk, FactoryDataIsWritableOnlyAsAdministrator) {
    // Nothing is readable in loader mode. An administrator may write every row, and a user only
    // the rows marked userWritable.
    struct Row {
        PropertyId id;
        bool userWritable;
    };
    const Row rows[] = {
        {PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT, false},
        {PropertyIdList::DEAD_PIXELS_FACTORY_IN_FLASH, false},
        {PropertyIdList::DEAD_PIXELS_USER_CURRENT, true},
        {PropertyIdList::DEAD_PIXELS_USER_IN_FLASH, true},
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, false},
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, true},
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH, true},
        {PropertyIdList::getPaletteCurrentId(0), false},
        {PropertyIdList::getPaletteInFlashId(13), false},
        {PropertyIdList::getPaletteCurrentId(14), true},
        {PropertyIdList::getPaletteInFlashId(15), true},
        {PropertyIdList::PALETTE_INDEX_CURRENT, true},
    };
    for (const sim::ZntMode mode : {sim::ZntMode::MainUser, sim::ZntMode::MainAdmin, sim::ZntMode::Loader}) {
        connectAs(mode);
        auto transaction = set->createPropertiesTransaction();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.id.getIdString() + " in mode " + std::to_string(static_cast<int>(mode)));
            const bool main = mode != sim::ZntMode::Loader;
            EXPECT_EQ(transaction.isPropertyReadable(row.id), main);
            EXPECT_EQ(transaction.isPropertyWritable(row.id),
                      mode == sim::ZntMode::MainAdmin || (mode == sim::ZntMode::MainUser && row.userWritable));
        }
    }
    connectAs(sim::ZntMode::MainUser);
    // The refused write reaches no address, status included.
    EXPECT_EQ(write(PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT, makeDeadPixels(1)).getGeneralErrorMessage(),
              "Unable to write!");
    EXPECT_EQ(writesTotal(), 0u);
}

TEST_F(ZntBulk, ProgressTasksAreNamedAfterTheirData) {
    std::vector<std::string> tasks;
    const auto& notifier = set->getCommunicationProgressNotifier();
    // Bound tasks report a byte total, and unbound ones do not.
    notifier->boundTaskStarted.connect([&](const std::string& name, int32_t total, bool readOnly) {
        tasks.push_back(utils::format("{} {} {}", name, total, readOnly ? "read" : "write"));
    });
    notifier->unboundTaskStarted.connect(
        [&](const std::string& name, bool readOnly) { tasks.push_back(name + (readOnly ? " read" : " write")); });
    connectAs(sim::ZntMode::MainUser);
    tasks.clear();
    read<rkilib::Palette>(PropertyIdList::getPaletteCurrentId(14));
    write(PropertyIdList::getPaletteInFlashId(14), makePalette("P"));
    const DeadPixels pixels = makeDeadPixels(2);
    write(PropertyIdList::DEAD_PIXELS_USER_CURRENT, pixels);
    forget(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
    read<DeadPixels>(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
    const size_t written = pixels.serializeDeadPixels().size() + pixels.serializeReplacements().getValue().size();
    // Palette transfers are bound tasks of 1040 bytes, named with the one-based slot 15 for index
    // 14. A dead-pixel write is bound by its serialized size, while a dead-pixel read is unbound,
    // because its length is known only at the terminator.
    EXPECT_EQ(tasks, (std::vector<std::string>{"reading palette 15 1040 read", "writing palette 15 in flash 1040 write",
                                               utils::format("writing dead pixels {} write", written),
                                               "reading dead pixels read"}));
}

TEST_F(ZntBulk, CorrectionSwitchReadsBitZeroAndWritesTheWholeWord) {
    connectAs(sim::ZntMode::MainUser);
    // The word has bit 0 set plus other bits (0x03 in the low byte, 0x80 in the top byte). The
    // read uses only bit 0.
    ASSERT_TRUE(camera->poke(0x800, std::vector<uint8_t>{0x03, 0, 0, 0x80}));
    EXPECT_TRUE(read<bool>(PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT)->getValue());
    ASSERT_TRUE(write(PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, false).isOk());
    // Writing false replaces the whole word with 0 and does not clear just bit 0.
    EXPECT_EQ(wordsWrittenAt(0x800), (std::vector<uint32_t>{0}));
    ASSERT_TRUE(write(PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH, true).isOk());
    EXPECT_EQ(camera->peek(0xD0800800, 4), (std::vector<uint8_t>{1, 0, 0, 0}));
}

} // namespace
} // namespace core

/*
 * Drives a simulated ZNT camera through the property set. Tests poke raw words into the
 * simulator's registers, then refresh or write properties through transactions. They check the
 * decoded values, the frames the core sent, and the status of each property. The fixture helpers
 * fold these steps together: reread pokes and refreshes in one call, and statusOf turns
 * readability and writability into a number from 0 to 3. The type field set before connecting
 * picks the mode: 2 in connectAdmin, 1 for user mode and 3 for the loader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

#include "core/devices/common/CompositeRegisterValues.h"
#include "core/properties/PropertyIdList.h"
#include "tests/devices/znt/ZntTestSupport.h"

namespace core {
namespace {

using Ids = PropertyIdList;
using sim::ZntCore;
using testutil::READ_COMMAND;
using testutil::WRITE_COMMAND;

// A stream whose running state the test sets.
class SwitchableStream : public testutil::StubStream {
public:
    // The core sees whatever running holds, so a test can present a running, stopped or absent
    // stream.
    bool isRunning() const override { return running; }
    bool running = true;
};

constexpr uint32_t PLUGIN_ADDRESS = 0x104;
constexpr uint32_t HDMI_CODE = 1;
constexpr uint32_t CVBS_CODE = 3;
constexpr uint32_t GIGE_CODE = 7;
constexpr uint32_t QOMB_CODE = 11;
constexpr uint32_t USB_CODE = 14;
constexpr uint32_t CMOS_CODE = 15;

class ZntRegisters : public testutil::ZntFixture {
protected:
    // Administrator mode over the UART; the article text names a motor-focus lens
    // with a bayonet, so the focus properties are there whoever reads it.
    void connectAdmin(const std::string& articleNumber = "ZNT640-R-S-B25-60") {
        // The type field and the article text are placed before connect, so the connection starts
        // in administrator mode.
        act([](ZntCore& znt, sim::CameraControl&) { znt.setTypeField(2); });
        pokeText(0x134, articleNumber, 32);
        ASSERT_TRUE(connect().isOk());
    }

    // The word is copied in host byte order; the payload checks expect the low byte first.
    void poke32(uint32_t address, uint32_t word) {
        std::array<uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &word, 4);
        ASSERT_TRUE(camera->poke(address, bytes));
    }
    uint32_t peek32(uint32_t address) const {
        const std::vector<uint8_t> bytes = camera->peek(address, 4);
        uint32_t word = 0;
        std::memcpy(&word, bytes.data(), 4);
        return word;
    }
    void pokeText(uint32_t address, const std::string& text, size_t size) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.resize(size, 0);
        ASSERT_TRUE(camera->poke(address, bytes));
    }

    // The register as the core now holds it, read again.
    template <typename T>
    OptionalResult<T> reread(PropertyId id, uint32_t address, uint32_t word) {
        poke32(address, word);
        auto transaction = set->createPropertiesTransaction();
        transaction.refreshValue(id);
        return transaction.getValue<T>(id);
    }

    // The refresh is needed because plugin-dependent availability follows the plugin value the
    // core holds, not the raw register.
    void setPlugin(uint32_t code) {
        poke32(PLUGIN_ADDRESS, code);
        auto transaction = set->createPropertiesTransaction();
        transaction.refreshValue(Ids::PLUGIN_TYPE);
    }

    // 1 for readable plus 2 for writable: 0 means unavailable, 1 read-only and 3 read-write.
    int statusOf(PropertyId id) {
        auto transaction = set->createPropertiesTransaction();
        return (transaction.isPropertyReadable(id) ? 1 : 0) + (transaction.isPropertyWritable(id) ? 2 : 0);
    }

    // Returns the raw bytes of the write frames at exactly this address, in the order sent, so
    // byte order can be checked.
    std::vector<std::vector<uint8_t>> payloadsWrittenAt(uint32_t address) const {
        std::vector<std::vector<uint8_t>> payloads;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            if (frame.command == WRITE_COMMAND && frame.address == address) {
                payloads.push_back(frame.payload);
            }
        }
        return payloads;
    }

    // Refuses every read of the range with an error status.
    void refuseReads(uint32_t first, uint32_t last) {
        sim::FaultRule rule;
        // Error status 4 is returned on every read from first to last, both ends included, until
        // clearFaults.
        rule.fault = sim::Fault::errorStatus(4);
        rule.command = READ_COMMAND;
        rule.firstAddress = first;
        rule.lastAddress = last;
        camera->addRule(rule);
    }
};

TEST_F(ZntRegisters, FixedPointWriteKeepsTheBitsAroundItsField) {
    connectAdmin();
    // 0xF000009F masked with 0x7C is 0x1C, which reads as 1.75.
    EXPECT_DOUBLE_EQ(reread<double>(Ids::GAMMA_CORRECTION_CURRENT, 0x634, 0xF000009F)->getValue(), 1.75);
    camera->clearFrames();
    {
        auto transaction = set->createPropertiesTransaction();
        // 1.3 becomes code 5, that is 1.25. The core reads the word again, clears the field of
        // 0xF000009F to 0xF0000083 and ORs in 0x14, giving 0xF0000097. The command list below
        // shows the read coming before the write.
        ASSERT_TRUE(transaction.setValue(Ids::GAMMA_CORRECTION_CURRENT, 1.3).isOk());
        EXPECT_DOUBLE_EQ(transaction.getValue<double>(Ids::GAMMA_CORRECTION_CURRENT)->getValue(), 1.25);
    }
    EXPECT_EQ(peek32(0x634), 0xF0000097u); // field 5 in bits 2-6, bits 0, 1 and 7-31 as read
    const std::vector<sim::ReceivedFrame> frames = camera->frames();
    std::vector<uint8_t> commands;
    for (const sim::ReceivedFrame& frame : frames) {
        if (frame.address == 0x634) {
            commands.push_back(frame.command);
        }
    }
    EXPECT_EQ(commands, (std::vector<uint8_t>{READ_COMMAND, WRITE_COMMAND}));
    // Read back out of the slot's range.
    EXPECT_EQ(reread<double>(Ids::MAX_AMPLIFICATION_CURRENT, 0x638, 0x25)->getGeneralErrorMessage(),
              "Value out of range!");
    // 0x25 decodes to 4.625, which this property refuses; 0x10 is 16 / 8 = 2.0.
    EXPECT_DOUBLE_EQ(reread<double>(Ids::MAX_AMPLIFICATION_CURRENT, 0x638, 0x10)->getValue(), 2.0);
}

TEST_F(ZntRegisters, QuantisersRefuseWhatTheirFieldCannotHold) {
    connectAdmin();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    struct Case {
        PropertyId id;
        uint32_t address;
        double value;
    };
    // 8.5, -5.0 and 8.25 have no code, and 256.25 would wrap. 4.2 (code 17) and 0.2 (0.1875) do
    // quantise, yet they are still refused as out of range. Every case is refused before a frame
    // is sent.
    std::vector<Case> cases = {
        {Ids::GAMMA_CORRECTION_CURRENT, 0x634, 8.5},        {Ids::GAMMA_CORRECTION_CURRENT, 0x634, -5.0},
        {Ids::GAMMA_CORRECTION_CURRENT, 0x634, 4.2},        {Ids::MAX_AMPLIFICATION_CURRENT, 0x638, 8.25},
        {Ids::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0x324, 256.25}, {Ids::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0x324, 0.2},
    };
    for (const auto& [id, address] : std::vector<std::pair<PropertyId, uint32_t>>{
             {Ids::GAMMA_CORRECTION_CURRENT, 0x634},
             {Ids::MAX_AMPLIFICATION_CURRENT, 0x638},
             {Ids::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0x324}}) {
        for (double odd : {NaN, INF, -INF}) {
            cases.push_back({id, address, odd});
        }
    }
    auto transaction = set->createPropertiesTransaction();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.getIdString() + " " + std::to_string(c.value));
        camera->clearFrames();
        const VoidResult result = transaction.setValue(c.id, c.value);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Value out of range!");
        EXPECT_EQ(result.getDetailErrorMessage().rfind("value: ", 0), 0u);
        EXPECT_EQ(writesAt(c.address), 0u);
    }
}

TEST_F(ZntRegisters, TemperatureWordsAndThresholdBytes) {
    connectAdmin();
    struct Case {
        uint32_t word;
        double value;
    };
    // The upper half 0xABCD is ignored; signbit separates -0.0 from 0.0, which DOUBLE_EQ treats as
    // equal.
    for (const Case& c : std::vector<Case>{{0xABCD0191, 25.0625}, {0x1FF0, -1.0}, {0x1000, -0.0}}) {
        SCOPED_TRACE(c.word);
        const double read = reread<double>(Ids::FPGA_BOARD_TEMPERATURE, 0x10C, c.word)->getValue();
        EXPECT_DOUBLE_EQ(read, c.value);
        EXPECT_EQ(std::signbit(read), std::signbit(c.value));
    }
    auto transaction = set->createPropertiesTransaction();
    EXPECT_FALSE(transaction.isPropertyWritable(Ids::FPGA_BOARD_TEMPERATURE));
    // Even with all bits set first, the write sends 0x28 (2.5 * 16) with the other bytes zero, so
    // unlike the gamma field the surrounding bits are not kept.
    poke32(0x324, 0xFFFFFFFF);
    ASSERT_TRUE(transaction.setValue(Ids::NUC_ADAPTIVE_THRESHOLD_CURRENT, 2.5).isOk());
    EXPECT_EQ(payloadsWrittenAt(0x324), (std::vector<std::vector<uint8_t>>{{0x28, 0x00, 0x00, 0x00}}));
    ASSERT_TRUE(transaction.setValue(Ids::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0.26).isOk());
    EXPECT_DOUBLE_EQ(transaction.getValue<double>(Ids::NUC_ADAPTIVE_THRESHOLD_CURRENT)->getValue(), 0.25);
}

TEST_F(ZntRegisters, VersionsAndBolometerTemperature) {
    connectAdmin();
    auto transaction = set->createPropertiesTransaction();
    // The simulator's version bytes decode to 3.1.13. The property is read-only, and a write is
    // refused.
    EXPECT_EQ(transaction.getValue<Version>(Ids::MAIN_FIRMWARE_VERSION)->getValue(), Version(3, 1, 13));
    EXPECT_EQ(transaction.getValueAsString(Ids::MAIN_FIRMWARE_VERSION), "3.1.13");
    EXPECT_FALSE(transaction.isPropertyWritable(Ids::MAIN_FIRMWARE_VERSION));
    EXPECT_EQ(transaction.setValue(Ids::MAIN_FIRMWARE_VERSION, Version(9, 9, 9)).getGeneralErrorMessage(),
              "Unable to write!");

    // The Celsius value depends on both CURRENT_VOFF_DAC and BOLOMETER_TEMPERATURE_ADC, so both
    // are refreshed. With VOFF 0 and ADC 8192 it is 473.04; refreshing only VOFF at 8192 moves it
    // to about 213.149.
    poke32(0x50C, 0);
    poke32(0x500, 0xFFFF2000); // the mask keeps 8192
    transaction.refreshValue(Ids::CURRENT_VOFF_DAC);
    transaction.refreshValue(Ids::BOLOMETER_TEMPERATURE_ADC);
    EXPECT_NEAR(transaction.getValue<double>(Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS)->getValue(), 473.04, 1e-9);
    poke32(0x50C, 8192);
    transaction.refreshValue(Ids::CURRENT_VOFF_DAC);
    EXPECT_NEAR(transaction.getValue<double>(Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS)->getValue(), 213.149, 1e-3);
}

TEST_F(ZntRegisters, ContrastAndBrightnessShareTheirWord) {
    connectAdmin();
    // Contrast comes from the low half (0x3FFF is 16383) and brightness from the high half (0x1FFF
    // is 8191). Both median members are read-only.
    poke32(0x60C, 0x1FFF3FFF);
    poke32(0x608, 0xC000C032);
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(transaction.getValue<uint32_t>(Ids::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT)->getValue(), 16383u);
    EXPECT_EQ(transaction.getValue<uint32_t>(Ids::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT)->getValue(), 8191u);
    EXPECT_EQ(transaction.getValueAsString(Ids::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT), "contrast OK\nbrightness OK");
    for (PropertyId id : {Ids::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT, Ids::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT}) {
        EXPECT_TRUE(transaction.isPropertyReadable(id));
        EXPECT_FALSE(transaction.isPropertyWritable(id));
    }

    // 0xC000C032 reads as contrast 50 and brightness 0, because the bits above 0x3FFF in each half
    // are masked away. Writing brightness 100 sends 0x00640032: 0x64 goes in the high half,
    // contrast 0x32 is kept, and the masked bits are cleared. 16384 is one past 0x3FFF, so it is
    // refused and nothing further is written.
    EXPECT_EQ(transaction.getValue<uint32_t>(Ids::MGC_CONTRAST_CURRENT)->getValue(), 50u);
    EXPECT_EQ(transaction.getValue<uint32_t>(Ids::MGC_BRIGHTNESS_CURRENT)->getValue(), 0u);
    ASSERT_TRUE(transaction.setValue(Ids::MGC_BRIGHTNESS_CURRENT, 100u).isOk());
    EXPECT_EQ(wordsWrittenAt(0x608), (std::vector<uint32_t>{0x00640032}));
    EXPECT_EQ(transaction.setValue(Ids::MGC_CONTRAST_CURRENT, 16384u).getGeneralErrorMessage(), "Value out of range!");
    EXPECT_EQ(wordsWrittenAt(0x608).size(), 1u);
}

TEST_F(ZntRegisters, ComponentWriteOverAFailedReadIsRefused) {
    // The refusal is in place before connecting, so the shared word is never read. A member write
    // then has nothing to merge into and is refused without a frame. The other half of 0x00070005
    // stays as poked, and the composite text is empty.
    refuseReads(0x608, 0x60B);
    connectAdmin();
    poke32(0x608, 0x00070005);
    auto transaction = set->createPropertiesTransaction();
    EXPECT_FALSE(transaction.getValue<uint32_t>(Ids::MGC_CONTRAST_CURRENT)->isOk());
    const VoidResult refused = transaction.setValue(Ids::MGC_BRIGHTNESS_CURRENT, 100u);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Unable to write");
    EXPECT_EQ(refused.getDetailErrorMessage(), "composite value not ready");
    EXPECT_EQ(writesAt(0x608), 0u);
    EXPECT_EQ(peek32(0x608), 0x00070005u); // the contrast is left alone
    EXPECT_EQ(transaction.getValueAsString(Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT), "");
}

TEST_F(ZntRegisters, ImageFlipBits) {
    connectAdmin();
    {
        // A component write starts from the composite as first read.
        poke32(0x208, 0xFFFFFFFC);
        // 0xFFFFFFFC has bits 0 and 1 clear, so both flips read false. Setting the vertical flip
        // sends just 1, and the other set bits are not carried along.
        auto transaction = set->createPropertiesTransaction();
        EXPECT_FALSE(transaction.getValue<bool>(Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT)->getValue());
        ASSERT_TRUE(transaction.setValue(Ids::FLIP_IMAGE_VERTICALLY_CURRENT, true).isOk());
        EXPECT_EQ(wordsWrittenAt(0x208), (std::vector<uint32_t>{1}));
    }
    struct Case {
        uint32_t word;
        bool vertical;
        bool horizontal;
    };
    // Bit 0 is the vertical flip and bit 1 the horizontal one; 0xFFFFFFFD shows that the remaining
    // bits are ignored.
    for (const Case& c : std::vector<Case>{{0x2, false, true}, {0xFFFFFFFD, true, false}}) {
        SCOPED_TRACE(c.word);
        poke32(0x208, c.word);
        auto transaction = set->createPropertiesTransaction();
        transaction.refreshValue(Ids::IMAGE_FLIP_CURRENT);
        EXPECT_EQ(transaction.getValue<bool>(Ids::FLIP_IMAGE_VERTICALLY_CURRENT)->getValue(), c.vertical);
        EXPECT_EQ(transaction.getValue<bool>(Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT)->getValue(), c.horizontal);
    }
}

// A member write the core refused is never sent along with a later write of the
// other member; writing a value already held sends nothing.
TEST_F(ZntRegisters, RefusedMemberNeverRidesWithTheNextComponentWrite) {
    // refusedWord is what the failing write sends. otherWord is what the later write of the other
    // member sends, built on held and not on the refused value.
    struct Case {
        const char* name;
        PropertyId composite;
        uint32_t address;
        uint32_t held; // the word as the core holds it
        std::function<VoidResult(const Properties::PropertiesTransaction&)> refused;
        std::function<VoidResult(const Properties::PropertiesTransaction&)> refusedAgainAsHeld;
        std::function<VoidResult(const Properties::PropertiesTransaction&)> otherAsHeld;
        std::function<VoidResult(const Properties::PropertiesTransaction&)> other;
        uint32_t refusedWord;
        uint32_t otherWord;
    };
    const auto write = [](PropertyId id, auto value) {
        return [id, value](const Properties::PropertiesTransaction& t) { return t.setValue(id, value); };
    };
    // Flip: refusing the horizontal flip sends 2, and the later vertical flip sends 1, not 3.
    // Contrast and brightness: held 0x00030007 is brightness 3 and contrast 7; the refused
    // contrast 100 sends 0x00030064, and brightness 5 then sends 0x00050007 with contrast still 7.
    // The flash cases use the same offsets above 0xD0800000.
    const std::vector<Case> cases = {
        {"flip", Ids::IMAGE_FLIP_CURRENT, 0x208, 0, write(Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT, true),
         write(Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT, false), write(Ids::FLIP_IMAGE_VERTICALLY_CURRENT, false),
         write(Ids::FLIP_IMAGE_VERTICALLY_CURRENT, true), 2, 1},
        {"flip in flash", Ids::IMAGE_FLIP_IN_FLASH, 0xD0800208, 0, write(Ids::FLIP_IMAGE_HORIZONTALLY_IN_FLASH, true),
         write(Ids::FLIP_IMAGE_HORIZONTALLY_IN_FLASH, false), write(Ids::FLIP_IMAGE_VERTICALLY_IN_FLASH, false),
         write(Ids::FLIP_IMAGE_VERTICALLY_IN_FLASH, true), 2, 1},
        {"contrast and brightness", Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT, 0x608, 0x00030007,
         write(Ids::MGC_CONTRAST_CURRENT, 100u), write(Ids::MGC_CONTRAST_CURRENT, 7u),
         write(Ids::MGC_BRIGHTNESS_CURRENT, 3u), write(Ids::MGC_BRIGHTNESS_CURRENT, 5u), 0x00030064, 0x00050007},
        {"contrast and brightness in flash", Ids::MGC_CONTRAST_BRIGHTNESS_IN_FLASH, 0xD0800608, 0x00030007,
         write(Ids::MGC_CONTRAST_IN_FLASH, 100u), write(Ids::MGC_CONTRAST_IN_FLASH, 7u),
         write(Ids::MGC_BRIGHTNESS_IN_FLASH, 3u), write(Ids::MGC_BRIGHTNESS_IN_FLASH, 5u), 0x00030064, 0x00050007},
    };
    connectAdmin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The held word is refreshed into the core before frames are cleared, so only the writes
        // below are counted.
        poke32(c.address, c.held);
        auto transaction = set->createPropertiesTransaction();
        transaction.refreshValue(c.composite);
        camera->clearFrames();
        sim::FaultRule rule;
        rule.fault = sim::Fault::errorStatus(4);
        rule.command = WRITE_COMMAND;
        rule.firstAddress = c.address;
        rule.lastAddress = c.address;
        camera->addRule(rule);

        // setValue still reports success; the failure shows only in getLastWriteResult of the
        // composite, and the register keeps the held word.
        ASSERT_TRUE(c.refused(transaction).isOk());
        camera->clearFaults();
        const VoidResult outcome = transaction.getLastWriteResult(c.composite);
        EXPECT_EQ(outcome.getGeneralErrorMessage(), "Write error!");
        EXPECT_NE(outcome.getDetailErrorMessage(), "");
        EXPECT_EQ(wordsWrittenAt(c.address).at(0), c.refusedWord);
        EXPECT_EQ(peek32(c.address), c.held);
        camera->clearFrames();
        // Both writes equal the held word rather than the refused one, so neither is sent.
        ASSERT_TRUE(c.refusedAgainAsHeld(transaction).isOk());
        ASSERT_TRUE(c.otherAsHeld(transaction).isOk());
        EXPECT_EQ(writesAt(c.address), 0u);
        // Only the other member's new value goes out, merged into the held word.
        ASSERT_TRUE(c.other(transaction).isOk());
        EXPECT_TRUE(transaction.getLastWriteResult(c.composite).isOk());
        EXPECT_EQ(wordsWrittenAt(c.address), (std::vector<uint32_t>{c.otherWord}));
        EXPECT_EQ(peek32(c.address), c.otherWord);
    }
}

// Queued: a write queued behind one that fails was built on it and goes out as
// asked; a failed write that nothing was queued behind is forgotten.
TEST_F(ZntRegisters, QueuedFlipWritesBuildOnEachOtherUnlessTheLastFails) {
    struct Case {
        const char* name;
        uint32_t refusedWrite; // 0 the first, 1 the second
        std::vector<uint32_t> words;
    };
    // Two queued flips send 2 and then 3, the second already including the horizontal flip. If the
    // first write fails, the second still goes out, and clearing the horizontal flip later leaves
    // 1. If the second fails, its vertical flip is forgotten, and clearing the horizontal flip
    // gives 0.
    const Case cases[] = {
        {"first refused", 0, {2, 3, 1}},
        {"second refused", 1, {2, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A set of its own, released before the core it was connected to.
        set = PropertiesZnt640::createInstance(Properties::QUEUED, nullptr, &norvane, &hlx);
        set->setWaitClock(clock);
        startCore();
        connectAdmin();
        // Blocking new tasks and waiting lets every queued task finish; unblocking lets later
        // transactions queue again.
        const auto drain = [this] {
            set->getTaskManager()->blockAddingTasksAndWait();
            set->getTaskManager()->unblockAddingTasks();
        };
        poke32(0x208, 0);
        set->createPropertiesTransaction().refreshValue(Ids::IMAGE_FLIP_CURRENT);
        drain();
        camera->clearFrames();
        sim::FaultRule rule;
        rule.fault = sim::Fault::errorStatus(4);
        rule.command = WRITE_COMMAND;
        rule.firstAddress = 0x208;
        rule.lastAddress = 0x208;
        // skipFirst lets that many matching writes through and limit makes the rule fire once, so
        // exactly one of the two writes fails.
        rule.skipFirst = c.refusedWrite;
        rule.limit = 1;
        camera->addRule(rule);

        // With running blocked, both setValue calls queue before either write is sent, and the
        // second is built on the first.
        set->getTaskManager()->blockRunningTasksAndWait(false);
        {
            auto transaction = set->createPropertiesTransaction();
            ASSERT_TRUE(transaction.setValue(Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT, true).isOk());
            ASSERT_TRUE(transaction.setValue(Ids::FLIP_IMAGE_VERTICALLY_CURRENT, true).isOk());
        }
        set->getTaskManager()->unblockRunningTasks();
        drain();
        ASSERT_TRUE(set->createPropertiesTransaction().setValue(Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT, false).isOk());
        drain();
        EXPECT_EQ(wordsWrittenAt(0x208), c.words);
        EXPECT_EQ(peek32(0x208), c.words.back());
    }
}

TEST_F(ZntRegisters, BoolWritesReplaceTheWordAndStringsFitTheirField) {
    connectAdmin();
    // Word 3 reads as true. The writes send 0 and then 1, replacing the whole word.
    EXPECT_TRUE(reread<bool>(Ids::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, 0x614, 0x3)->getValue());
    auto transaction = set->createPropertiesTransaction();
    ASSERT_TRUE(transaction.setValue(Ids::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, false).isOk());
    ASSERT_TRUE(transaction.setValue(Ids::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, true).isOk());
    EXPECT_EQ(wordsWrittenAt(0x614), (std::vector<uint32_t>{0, 1}));

    // The serial number goes out as its characters, zero-padded to the 32-byte field at 0x910.
    ASSERT_TRUE(transaction.setValue(Ids::LENS_SERIAL_NUMBER, std::string("12345-678-2103")).isOk());
    std::vector<uint8_t> expected{'1', '2', '3', '4', '5', '-', '6', '7', '8', '-', '2', '1', '0', '3'};
    expected.resize(32, 0);
    EXPECT_EQ(camera->peek(0x910, 32), expected);

    // Control bytes are dropped wherever they stand; the text read is validated too.
    const std::string stored("L-ZNT-2\0" "5-KQ-12\x7F", 16);
    // The NUL at index 7 and the DEL at the end are dropped, joining the two halves into one text.
    ASSERT_TRUE(camera->poke(0x930, std::vector<uint8_t>(stored.begin(), stored.end())));
    transaction.refreshValue(Ids::LENS_ARTICLE_NUMBER);
    EXPECT_EQ(transaction.getValue<std::string>(Ids::LENS_ARTICLE_NUMBER)->getValue(), "L-ZNT-25-KQ-12");
    // With the NUL dropped, the text reads "ABCD", which fails the pattern; the read's detail
    // carries the text and the pattern.
    std::vector<uint8_t> abcd{0x41, 0x42, 0x00, 0x43, 0x44};
    abcd.resize(32, 0);
    ASSERT_TRUE(camera->poke(0x930, abcd));
    transaction.refreshValue(Ids::LENS_ARTICLE_NUMBER);
    EXPECT_EQ(transaction.getValue<std::string>(Ids::LENS_ARTICLE_NUMBER)->getDetailErrorMessage(),
              "ABCD\nExpected pattern: ^L-ZNT-(35|25|14|7)-KQ-(11|12)$");

    struct Refusal {
        PropertyId id;
        std::string text;
        std::string general;
        std::string detail;
    };
    const std::string longText(33, '1');
    // The 33-character text is over 32. "2113" matches the pattern but has month 13. "1234" has
    // four digits where five are needed. 50 is not among the alternatives the pattern lists.
    const std::vector<Refusal> refusals = {
        {Ids::LENS_SERIAL_NUMBER, longText, "Serial number too long", longText + "\nMax length: 32"},
        {Ids::LENS_SERIAL_NUMBER, "12345-678-2113", "Invalid date!", "month is out of range"},
        {Ids::LENS_SERIAL_NUMBER, "1234-678-2103", "Invalid format",
         "1234-678-2103\nExpected pattern: ^[0-9]{5}-[0-9]{3}-[0-9]{4}$"},
        {Ids::LENS_ARTICLE_NUMBER, "L-ZNT-50-KQ-12", "Invalid format",
         "L-ZNT-50-KQ-12\nExpected pattern: ^L-ZNT-(35|25|14|7)-KQ-(11|12)$"},
    };
    camera->clearFrames();
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        const VoidResult result = transaction.setValue(r.id, r.text);
        EXPECT_EQ(result.getGeneralErrorMessage(), r.general);
        EXPECT_EQ(result.getDetailErrorMessage(), r.detail);
    }
    EXPECT_EQ(camera->frameCount(), 0u);
    EXPECT_TRUE(transaction.setValue(Ids::LENS_ARTICLE_NUMBER, std::string("L-ZNT-25-KQ-12")).isOk());
}

// Every enumeration through one of its properties: the masked read, a code no item
// has, the text form and a write that replaces the whole word.
class ZntEnumRegisters : public ZntRegisters {
protected:
    // The plugin is set first, since some enumerations depend on it. Each item is read with every
    // bit outside DEVICE_VALUE_MASK set, which the read must mask away. Then the first code up to
    // the mask that no item uses must read as out of range, with empty text; only that first gap
    // is tried. Writing the last item sends its bare device value.
    template <typename E>
    void check(PropertyId id, uint32_t address, bool writable, uint32_t plugin = HDMI_CODE, bool tryWrite = true) {
        SCOPED_TRACE(id.getIdString());
        using Item = typename E::Item;
        setPlugin(plugin);
        std::set<uint32_t> codes;
        for (const auto& [item, description] : E::ALL_ITEMS) {
            codes.insert(description.deviceValue);
            const OptionalResult<Item> read = reread<Item>(id, address, description.deviceValue | ~E::DEVICE_VALUE_MASK);
            ASSERT_TRUE(read.hasOkValue()) << description.id << ": " << read->getGeneralErrorMessage();
            EXPECT_EQ(read->getValue(), item);
            EXPECT_EQ(set->createPropertiesTransaction().getValueAsString(id), description.displayText);
        }
        for (uint32_t code = 0; code <= E::DEVICE_VALUE_MASK; ++code) {
            if (codes.count(code) == 0) {
                const OptionalResult<Item> unknown = reread<Item>(id, address, code | ~E::DEVICE_VALUE_MASK);
                EXPECT_EQ(unknown->getGeneralErrorMessage(), "Value out of range!");
                EXPECT_EQ(unknown->getDetailErrorMessage(), utils::format("value: {}", code));
                EXPECT_EQ(set->createPropertiesTransaction().getValueAsString(id), "");
                break;
            }
        }
        EXPECT_EQ(statusOf(id) >= 2, writable);
        if (!writable || !tryWrite) {
            return;
        }
        // The first item is read so that writing the last item is a change and gets sent.
        const auto first = E::ALL_ITEMS.begin();
        const auto last = std::prev(E::ALL_ITEMS.end());
        ASSERT_TRUE(reread<Item>(id, address, first->second.deviceValue | ~E::DEVICE_VALUE_MASK).hasOkValue());
        camera->clearFrames();
        const VoidResult written = set->createPropertiesTransaction().setValue(id, last->first);
        ASSERT_TRUE(written.isOk()) << written.getGeneralErrorMessage() << " " << written.getDetailErrorMessage();
        EXPECT_EQ(wordsWrittenAt(address), (std::vector<uint32_t>{last->second.deviceValue}));
        EXPECT_EQ(peek32(address), last->second.deviceValue);
        if constexpr (std::is_same_v<E, SensorCintZnt640>) {
            return; // its transform makes any capacitance one of the six
        }
        // An item the property does not list is refused before anything is sent.
        const VoidResult refused = set->createPropertiesTransaction().setValue(id, static_cast<Item>(100));
        EXPECT_EQ(refused.getGeneralErrorMessage(), "Value is not valid for this property!");
        EXPECT_EQ(wordsWrittenAt(address).size(), 1u);
    }
};

TEST_F(ZntEnumRegisters, EveryEnumeration) {
    connectAdmin();
    check<Plugin>(Ids::PLUGIN_TYPE, PLUGIN_ADDRESS, false);
    check<FirmwareType>(Ids::MAIN_FIRMWARE_TYPE, 0x108, false);
    check<AuxilaryPinTriggerMode>(Ids::AUXILARY_TRIGGER_MODE_CURRENT, 0x174, true);
    check<AuxilaryPinTriggerState>(Ids::AUXILARY_TRIGGER_PIN_0_CURRENT, 0x178, true);
    check<Framerate>(Ids::FRAMERATE_CURRENT, 0x204, true);
    check<ImageGenerator>(Ids::TEST_PATTERN, 0x214, true);
    check<VideoFormat>(Ids::VIDEO_FORMAT_CURRENT, 0x210, true);
    check<VideoStandartHdmi>(Ids::VIDEO_STANDARD_HDMI_CURRENT, 0x240, true);
    // The CVBS standard needs the CVBS plugin to be available.
    check<VideoStandartCvbs>(Ids::VIDEO_STANDARD_CVBS_CURRENT, 0x244, true, CVBS_CODE);
    check<ReticleMode>(Ids::RETICLE_MODE_CURRENT, 0x234, true);
    check<ShutterUpdateMode>(Ids::NUC_UPDATE_MODE_CURRENT, 0x308, true);
    check<InternalShutterState>(Ids::INTERNAL_SHUTTER_POSITION, 0x314, true);
    check<OnucState>(Ids::SNUC_ENABLE, 0x318, true);
    // Writing the rate in use would move the link; the flash copy is only read here.
    check<BaudrateZnt640>(Ids::UART_BAUDRATE_IN_FLASH, 0xD0800400, true, CMOS_CODE, false);
    check<TimeDomainAveraging>(Ids::TIME_DOMAIN_AVERAGE_CURRENT, 0x600, true);
    check<ImageEqualizationTypeZnt640>(Ids::IMAGE_EQUALIZATION_TYPE_CURRENT, 0x604, true);
    check<MotorFocusMode>(Ids::MOTOR_FOCUS_MODE, 0x900, true);
    check<SensorCintZnt640>(Ids::MANUAL_C_INT_CURRENT, 0x528, true);
}

TEST_F(ZntEnumRegisters, CapacitanceOfAnotherModelIsWrittenAsItemZero) {
    connectAdmin();
    // The general SensorCint item is accepted and goes out as word 5; CURRENT_C_INT stays
    // read-only.
    ASSERT_TRUE(reread<SensorCint::Item>(Ids::MANUAL_C_INT_CURRENT, 0x528, 0).hasOkValue());
    ASSERT_TRUE(set->createPropertiesTransaction().setValue(Ids::MANUAL_C_INT_CURRENT, SensorCint::CINT_1_0_GAIN_6_00).isOk());
    EXPECT_EQ(wordsWrittenAt(0x528), (std::vector<uint32_t>{5}));
    EXPECT_EQ(statusOf(Ids::CURRENT_C_INT), 1);
}

TEST_F(ZntRegisters, PluginDecidesWhatIsAvailable) {
    connectAdmin();
    struct Case {
        const char* name;
        std::optional<uint32_t> plugin; // nothing: PLUGIN_TYPE cannot be read
        int baudrate, auxMode, pin2, hdmi, cvbs, formatCurrent, formatFlash;
    };
    // GigE hides the baud rate and aux trigger. QOMB shows the baud rate, CMOS adds the aux
    // trigger, and HDMI and CVBS also add pin 2 and their own standard. The format is read-write
    // unless behind USB with no running stream. If the plugin cannot be read, the baud rate is
    // hidden but aux trigger and pin 2 stay, and the format is read-only.
    const std::vector<Case> cases = {
        {"GigE", GIGE_CODE, 0, 0, 0, 0, 0, 3, 3},
        {"QOMB", QOMB_CODE, 3, 0, 0, 0, 0, 3, 3},
        {"CMOS", CMOS_CODE, 3, 3, 0, 0, 0, 3, 3},
        {"HDMI", HDMI_CODE, 3, 3, 3, 3, 0, 3, 3},
        {"CVBS", CVBS_CODE, 3, 3, 3, 0, 3, 3, 3},
        {"USB over the UART, no running stream", USB_CODE, 3, 3, 3, 0, 0, 1, 1},
        {"not readable", std::nullopt, 0, 3, 3, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the previous refusal first; the last case leaves one in place, hence
        // the clear after the loop.
        camera->clearFaults();
        if (c.plugin) {
            setPlugin(*c.plugin);
        } else {
            // Reads of the plugin word fail, so the refresh inside setPlugin leaves the core with
            // no plugin value.
            refuseReads(PLUGIN_ADDRESS, PLUGIN_ADDRESS + 3);
            setPlugin(HDMI_CODE);
        }
        EXPECT_EQ(statusOf(Ids::UART_BAUDRATE_CURRENT), c.baudrate);
        EXPECT_EQ(statusOf(Ids::UART_BAUDRATE_IN_FLASH), c.baudrate);
        EXPECT_EQ(statusOf(Ids::AUXILARY_TRIGGER_MODE_CURRENT), c.auxMode);
        EXPECT_EQ(statusOf(Ids::AUXILARY_TRIGGER_PIN_1_IN_FLASH), c.auxMode);
        EXPECT_EQ(statusOf(Ids::AUXILARY_TRIGGER_PIN_2_CURRENT), c.pin2);
        EXPECT_EQ(statusOf(Ids::VIDEO_STANDARD_HDMI_CURRENT), c.hdmi);
        EXPECT_EQ(statusOf(Ids::VIDEO_STANDARD_CVBS_IN_FLASH), c.cvbs);
        EXPECT_EQ(statusOf(Ids::VIDEO_FORMAT_CURRENT), c.formatCurrent);
        EXPECT_EQ(statusOf(Ids::VIDEO_FORMAT_IN_FLASH), c.formatFlash);
    }
    camera->clearFaults();
    setPlugin(GIGE_CODE);
    EXPECT_EQ(set->createPropertiesTransaction().getValueAsString(Ids::PLUGIN_TYPE), "GigE");
}

TEST_F(ZntRegisters, ImageFreezeAndTheFocalPlaneTemperature) {
    connectAdmin();
    // A frozen image makes the test pattern and drift compensation read-only; unfreezing makes
    // them read-write again.
    EXPECT_EQ(reread<bool>(Ids::IMAGE_FREEZE, 0x20C, 1)->getValue(), true);
    EXPECT_EQ(statusOf(Ids::TEST_PATTERN), 1);
    EXPECT_EQ(statusOf(Ids::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT), 1);
    EXPECT_EQ(reread<bool>(Ids::IMAGE_FREEZE, 0x20C, 0)->getValue(), false);
    EXPECT_EQ(statusOf(Ids::TEST_PATTERN), 3);
    EXPECT_EQ(statusOf(Ids::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT), 3);

    EXPECT_EQ(statusOf(Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS), 1);
    // Once the simulator marks the focal-plane temperature invalid and STATUS is refreshed, the
    // bolometer temperature is unreadable and holds no result.
    act([](ZntCore& znt, sim::CameraControl&) { znt.options().tfpaValid = false; });
    auto transaction = set->createPropertiesTransaction();
    transaction.refreshValue(Ids::STATUS);
    EXPECT_FALSE(transaction.isPropertyReadable(Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS));
    EXPECT_FALSE(transaction.hasValueResult(Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS));
}

TEST_F(ZntRegisters, UserModeKeepsAdministratorRegistersReadOnly) {
    // Type field 1 gives user mode. LED R refuses 0 as out of range while LED G accepts it, so the
    // two LEDs have different ranges.
    act([](ZntCore& znt, sim::CameraControl&) { znt.setTypeField(1); });
    ASSERT_TRUE(connect().isOk());
    for (PropertyId id : {Ids::MANUAL_GSK_DAC_CURRENT, Ids::MANUAL_T_INT_IN_FLASH, Ids::MANUAL_C_INT_CURRENT,
                          Ids::NUC_ENABLE, Ids::NUC_UPDATE_MODE_ENABLE, Ids::SNUC_ENABLE,
                          Ids::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT}) {
        SCOPED_TRACE(id.getIdString());
        EXPECT_EQ(statusOf(id), 1);
    }
    EXPECT_EQ(statusOf(Ids::LED_G_BRIGHTNESS_CURRENT), 3);
    EXPECT_EQ(statusOf(Ids::BOOT_TO_LOADER_IN_FLASH), 0);
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(transaction.setValue(Ids::LED_R_BRIGHTNESS_CURRENT, 0u).getGeneralErrorMessage(), "Value out of range!");
    EXPECT_TRUE(transaction.setValue(Ids::LED_G_BRIGHTNESS_CURRENT, 0u).isOk());
    // The test pattern in user mode: every item the property lists passes.
    EXPECT_TRUE(transaction.setValue(Ids::TEST_PATTERN, ImageGenerator::TEST_PATTERN_DYNAMIC).isOk());
}

TEST_F(ZntRegisters, LoaderOffersTheVersionsAndTheBaudRate) {
    // Type field 3: the versions are read-only, boot-to-loader is read-write, and gamma and
    // firmware type are absent.
    act([](ZntCore& znt, sim::CameraControl&) { znt.setTypeField(3); });
    ASSERT_TRUE(connect().isOk());
    EXPECT_EQ(statusOf(Ids::MAIN_FIRMWARE_VERSION), 1);
    EXPECT_EQ(statusOf(Ids::LOADER_FIRMWARE_VERSION), 1);
    EXPECT_EQ(statusOf(Ids::BOOT_TO_LOADER_IN_FLASH), 3);
    EXPECT_EQ(statusOf(Ids::GAMMA_CORRECTION_CURRENT), 0);
    EXPECT_EQ(statusOf(Ids::MAIN_FIRMWARE_TYPE), 0);
}

TEST_F(ZntRegisters, VideoFormatMustSuitThePlugin) {
    connectAdmin();
    setPlugin(GIGE_CODE);
    // A valid format is held first so that PRE_IGC is a change. GIGE refuses POST_COLORING, and
    // PRE_IGC goes out as 0.
    ASSERT_TRUE(reread<VideoFormat::Item>(Ids::VIDEO_FORMAT_CURRENT, 0x210, 1).hasOkValue());
    auto transaction = set->createPropertiesTransaction();
    const VoidResult refused = transaction.setValue(Ids::VIDEO_FORMAT_CURRENT, VideoFormat::POST_COLORING);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Invalid video format!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "video format: 2 firmware type: 4");
    EXPECT_TRUE(transaction.setValue(Ids::VIDEO_FORMAT_CURRENT, VideoFormat::PRE_IGC).isOk());
    EXPECT_EQ(wordsWrittenAt(0x210), (std::vector<uint32_t>{0}));
}

// Behind a USB plug-in the format belongs to the host's stream.
class ZntUsbVideoFormat : public ZntRegisters {
protected:
    // Administrator mode, the USB plugin and format 0 are in place, and the stream (or null) is
    // handed over before connectEbus.
    void connectUsb(std::shared_ptr<SwitchableStream> stream) {
        act([](ZntCore& znt, sim::CameraControl&) { znt.setTypeField(2); });
        poke32(PLUGIN_ADDRESS, USB_CODE);
        poke32(0x210, 0); // PRE_IGC
        norvane.stream = std::move(stream);
        auto state = set->createConnectionStateTransaction();
        ASSERT_TRUE(state.connectEbus({}).isOk());
    }
};

TEST_F(ZntUsbVideoFormat, WritableOnlyWhileTheStreamRuns) {
    struct Case {
        const char* name;
        bool present;
        bool running;
        int status;
    };
    // The current format is writable only with a stream present and running; the flash copy is
    // read-only in every case.
    for (const Case& c : std::vector<Case>{{"running", true, true, 3}, {"stopped", true, false, 1}, {"absent", false, false, 1}}) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_shared<SwitchableStream>();
        stream->running = c.running;
        connectUsb(c.present ? stream : nullptr);
        set->createPropertiesTransaction().refreshValue(Ids::PLUGIN_TYPE);
        EXPECT_EQ(statusOf(Ids::VIDEO_FORMAT_CURRENT), c.status);
        EXPECT_EQ(statusOf(Ids::VIDEO_FORMAT_IN_FLASH), 1);
    }
}

TEST_F(ZntUsbVideoFormat, WriteStopsTheStreamAndLeavesTheRegister) {
    // Stopping the stream fails, yet the write reports success. Stop is called once, no frame
    // reaches 0x210, and the core holds POST_COLORING.
    auto stream = std::make_shared<SwitchableStream>();
    stream->stopResult = VoidResult::createError("Stream error", "will not stop");
    connectUsb(stream);
    auto transaction = set->createPropertiesTransaction();
    transaction.refreshValue(Ids::PLUGIN_TYPE);
    ASSERT_EQ(transaction.getValue<VideoFormat::Item>(Ids::VIDEO_FORMAT_CURRENT)->getValue(), VideoFormat::PRE_IGC);
    camera->clearFrames();
    ASSERT_TRUE(transaction.setValue(Ids::VIDEO_FORMAT_CURRENT, VideoFormat::POST_COLORING).isOk());
    EXPECT_EQ(stream->stopCalls, 1);
    EXPECT_EQ(writesAt(0x210), 0u);
    EXPECT_EQ(transaction.getValue<VideoFormat::Item>(Ids::VIDEO_FORMAT_CURRENT)->getValue(),
              VideoFormat::POST_COLORING);
    EXPECT_TRUE(transaction.getLastWriteResult(Ids::VIDEO_FORMAT_CURRENT).isOk());
    // The same value again queues nothing: the stream is not stopped twice.
    ASSERT_TRUE(transaction.setValue(Ids::VIDEO_FORMAT_CURRENT, VideoFormat::POST_COLORING).isOk());
    EXPECT_EQ(stream->stopCalls, 1);
    // A refresh reads the register again, which still holds PRE_IGC because nothing was written.
    transaction.refreshValue(Ids::VIDEO_FORMAT_CURRENT);
    EXPECT_EQ(transaction.getValue<VideoFormat::Item>(Ids::VIDEO_FORMAT_CURRENT)->getValue(), VideoFormat::PRE_IGC);
}

// The maximum frame rate and the focus kind are components of the article number;
// these run where the article-number adapters are registered.
class ZntArticleRules : public ZntRegisters {
protected:
    // False when the article-number adapters did not register the property; the tests then skip.
    bool has(PropertyId id) { return set->createPropertiesTransaction().hasProperty(id); }
};

TEST_F(ZntArticleRules, FramerateAgainstTheArticleMaximum) {
    // With this article the maximum is 30, so FPS_60 is refused while FPS_30 and FPS_8_57 pass.
    connectAdmin("ZNT640-R-S-B25-30");
    if (!has(Ids::MAX_FRAMERATE_CURRENT)) {
        GTEST_SKIP() << "no article-number adapters";
    }
    auto transaction = set->createPropertiesTransaction();
    const VoidResult refused = transaction.setValue(Ids::FRAMERATE_CURRENT, Framerate::FPS_60);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Invalid framerate!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "value: 60 max: 30");
    EXPECT_TRUE(transaction.setValue(Ids::FRAMERATE_CURRENT, Framerate::FPS_8_57).isOk());
    EXPECT_TRUE(transaction.setValue(Ids::FRAMERATE_CURRENT, Framerate::FPS_30).isOk());
}

TEST_F(ZntArticleRules, FocusKindGivesTheFocusProperties) {
    connectAdmin();
    if (!has(Ids::FOCUS_TYPE_CURRENT)) {
        GTEST_SKIP() << "no article-number adapters";
    }
    struct Case {
        const char* article;
        int motor;
        int lens;
    };
    // H25 leaves the motor and lens properties unavailable, E25 makes only the motor ones
    // available, and B34 makes both available.
    for (const Case& c : std::vector<Case>{{"ZNT640-R-S-H25-30", 0, 0},
                                           {"ZNT640-R-S-E25-30", 3, 0},
                                           {"ZNT640-R-S-B34-30", 3, 3}}) {
        SCOPED_TRACE(c.article);
        pokeText(0x134, c.article, 32);
        // Refreshing the focus kind after poking the new article text makes the new kind take
        // effect.
        set->createPropertiesTransaction().refreshValue(Ids::FOCUS_TYPE_CURRENT);
        for (PropertyId id : {Ids::MOTOR_FOCUS_MODE, Ids::CURRENT_MF_POSITION, Ids::TARGET_MF_POSITION}) {
            EXPECT_EQ(statusOf(id) != 0, c.motor != 0) << id.getIdString();
        }
        EXPECT_EQ(statusOf(Ids::LENS_SERIAL_NUMBER) != 0, c.lens != 0);
        EXPECT_EQ(statusOf(Ids::LENS_ARTICLE_NUMBER) != 0, c.lens != 0);
    }
}

} // namespace
} // namespace core

/*
 * Tests the PLV1280 register-backed properties against the simulated camera: conversions, access
 * by user and admin mode, limits, enum decoding, the composite article-number and
 * contrast-brightness values, and rules tied to the plug-in and the host stream. The fixture sets
 * the admin flag in the simulator before connecting and pokes words or 32-byte texts straight into
 * simulator memory. It then rereads a property through refreshValue, so a poke is seen only after
 * a reread. statusOf folds readability and writability into one number, and refuseReads answers
 * reads in an address range with an error status.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/devices/common/CompositeRegisterValues.h"
#include "core/devices/plv1280/EnumerationsPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/properties/PropertyIdList.h"
#include "tests/devices/plv1280/PlvTestSupport.h"
#include "tests/sim/Fault.h"
#include "tests/sim/PlvRegisters.h"

namespace core {
namespace {

using Ids = PropertyIdList;
using plvtest::PlvFixture;
using plvtest::READ_COMMAND;
using plvtest::WRITE_COMMAND;
using sim::PlvCore;

// Plug-in type word the USB tests poke into PlvCore::PLUGIN_TYPE.
constexpr uint32_t USB_CODE = 14;

// A stream whose running state the test sets.
class SwitchableStream : public testutil::StubStream {
public:
    bool isRunning() const override { return running; }
    // Starts running; a case may stop it before connecting.
    bool running = true;
};

class PlvRegisters : public PlvFixture {
protected:
    // The admin flag is set in the simulator first, then the set connects; a failed ASSERT ends
    // only this helper.
    void connectAs(bool admin) {
        act([admin](PlvCore& core, sim::CameraControl& control) { core.setAdmin(control, admin); });
        ASSERT_TRUE(connect().isOk());
    }

    void poke32(uint32_t address, uint32_t word) { ASSERT_TRUE(camera->poke(address, sim::wordBytes(word))); }
    // sim::plvText lays the text out as 32 bytes, the size of the article-number area from 0x130
    // to 0x14F.
    void pokeText(uint32_t address, const std::string& text) {
        ASSERT_TRUE(camera->poke(address, sim::plvText(text, 32)));
    }

    // refreshValue makes the register be read again before getValue, within the same transaction.
    template <typename T>
    OptionalResult<T> reread(PropertyId id) {
        auto transaction = set->createPropertiesTransaction();
        transaction.refreshValue(id);
        return transaction.getValue<T>(id);
    }
    // Pokes first, so the reread sees the new word.
    template <typename T>
    OptionalResult<T> reread(PropertyId id, uint32_t address, uint32_t word) {
        poke32(address, word);
        return reread<T>(id);
    }

    // 0 neither, 1 readable, 2 writable only, 3 both; the access tables below use these numbers.
    int statusOf(PropertyId id) {
        auto transaction = set->createPropertiesTransaction();
        return (transaction.isPropertyReadable(id) ? 1 : 0) + (transaction.isPropertyWritable(id) ? 2 : 0);
    }

    // Both ends are included, as four-byte words use first to first + 3; status 4 is the error the
    // simulator sends back.
    void refuseReads(uint32_t first, uint32_t last) {
        sim::FaultRule rule;
        rule.fault = sim::Fault::errorStatus(4);
        rule.command = READ_COMMAND;
        rule.firstAddress = first;
        rule.lastAddress = last;
        camera->addRule(rule);
    }
};

TEST_F(PlvRegisters, TemperaturesVersionAndSerialNumbers) {
    connectAs(false);
    // Only the read of the simulator's board temperature is checked here.
    EXPECT_NEAR(reread<double>(Ids::FPGA_BOARD_TEMPERATURE)->getValue(), 35.0, 1e-9);
    // 29315 centikelvin is 20 °C; 200000 would be 1726.85 °C and is refused as out of range.
    EXPECT_NEAR(reread<double>(Ids::SHUTTER_TEMPERATURE, 0x10C, 29315)->getValue(), 20.0, 1e-9);
    const auto hot = reread<double>(Ids::SHUTTER_TEMPERATURE, 0x10C, 200000);
    EXPECT_EQ(hot->getGeneralErrorMessage(), "Value out of range!");
    // 0x0301000D reads as 3.1.13.
    EXPECT_EQ(reread<Version>(Ids::MAIN_FIRMWARE_VERSION, 0x100, 0x0301000D)->getValue(), Version(3, 1, 13));
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.touch(Ids::BOLOMETER_SERIAL_NUMBER);
        transaction.touch(Ids::SERIAL_NUMBER_CURRENT);
        // The bolometer serial parts are padded, so 14, 5 and 7 give "14-05-007".
        EXPECT_EQ(transaction.getValueAsString(Ids::BOLOMETER_SERIAL_NUMBER), "14-05-007");
        EXPECT_EQ(transaction.getValue<std::string>(Ids::SERIAL_NUMBER_CURRENT)->getValue(), "PLV1280-SIM-0001");
    }
    // Read-only whatever the mode.
    for (PropertyId id : {Ids::FPGA_BOARD_TEMPERATURE, Ids::FPS_LOCK, Ids::PLUGIN_TYPE, Ids::MAIN_FIRMWARE_VERSION,
                          Ids::BOLOMETER_SERIAL_NUMBER, Ids::SHUTTER_COUNTER}) {
        SCOPED_TRACE(id.getIdString());
        // Read-only even on this user connection.
        EXPECT_EQ(statusOf(id), 1);
    }
}

TEST_F(PlvRegisters, AccessByMode) {
    struct Case {
        PropertyId id;
        int user, admin;
    };
    // Each row gives the status as user and as admin: CURRENT_C_INT and
    // FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT stay read-only for both, while LED, MGC brightness and
    // baud rate are writable for both.
    const Case cases[] = {
        {Ids::USE_INTERNAL_SHUTTER, 0, 3},      {Ids::NUC_ENABLE, 1, 3},
        {Ids::ADMIN_PUBLIC_KEY, 0, 3},          {Ids::SERIAL_NUMBER_CURRENT, 1, 3},
        {Ids::ARTICLE_NUMBER_CURRENT, 1, 3},    {Ids::MAX_FRAMERATE_CURRENT, 1, 3},
        {Ids::MANUAL_C_INT_CURRENT, 1, 3},      {Ids::CURRENT_C_INT, 1, 1},
        {Ids::LED_R_BRIGHTNESS_CURRENT, 3, 3},  {Ids::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT, 1, 1},
        {Ids::MGC_BRIGHTNESS_CURRENT, 3, 3},    {Ids::UART_BAUDRATE_CURRENT, 3, 3},
    };
    // connectAs reconnects for the second mode with the admin flag flipped.
    for (const bool admin : {false, true}) {
        connectAs(admin);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id.getIdString() + (admin ? " admin" : " user"));
            EXPECT_EQ(statusOf(c.id), admin ? c.admin : c.user);
        }
    }
}

TEST_F(PlvRegisters, LimitsAndConversionsOnWrite) {
    connectAs(true);
    camera->clearFrames();
    struct Case {
        PropertyId id;
        double value;
        std::string general;    // empty: accepted
        uint32_t address = 0;   // and this word written there
        uint32_t word = 0;
    };
    // 1.0 for the adaptive threshold is written as 27415, as celsiusToCentiKelvin(1.0) gives, and
    // 1.0 for the amplification as float bits 0x3F800000; 4.5 and 0.2 fall outside their limits.
    const Case doubles[] = {
        {Ids::NUC_ADAPTIVE_THRESHOLD_CURRENT, 1.0, "", 0x314, 27415},
        {Ids::MAX_AMPLIFICATION_CURRENT, 1.0, "", 0x724, 0x3F800000},
        {Ids::MAX_AMPLIFICATION_CURRENT, 4.5, "Value out of range!"},
        {Ids::GAMMA_CORRECTION_CURRENT, 0.2, "Value out of range!"},
    };
    auto transaction = set->createPropertiesTransaction();
    for (const Case& c : doubles) {
        SCOPED_TRACE(c.id.getIdString() + " " + std::to_string(c.value));
        const VoidResult result = transaction.setValue(c.id, c.value);
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        if (c.general.empty()) {
            EXPECT_EQ(wordsWrittenAt(c.address), (std::vector<uint32_t>{c.word}));
        }
    }
    struct UnsignedCase {
        PropertyId id;
        unsigned int value;
        bool accepted;
    };
    // The rows probe the limits: NUC max period takes 7200 but not 119 or 7201, and red brightness
    // refuses 0 while green takes it.
    const UnsignedCase unsignedCases[] = {
        {Ids::LED_R_BRIGHTNESS_CURRENT, 0, false}, {Ids::LED_G_BRIGHTNESS_CURRENT, 0, true},
        {Ids::LED_B_BRIGHTNESS_CURRENT, 8, false}, {Ids::NUC_MAX_PERIOD_CURRENT, 119, false},
        {Ids::NUC_MAX_PERIOD_CURRENT, 7201, false}, {Ids::NUC_MAX_PERIOD_CURRENT, 7200, true},
        {Ids::CLIP_LIMIT_CURRENT, 0, false},       {Ids::PLATEAU_TAIL_REJECTION_CURRENT, 50, false},
    };
    for (const UnsignedCase& c : unsignedCases) {
        SCOPED_TRACE(c.id.getIdString() + " " + std::to_string(c.value));
        EXPECT_EQ(transaction.setValue(c.id, c.value).isOk(), c.accepted);
    }
    // Only the low 16 bits are the period.
    poke32(0x310, 0xABCD0258);
    transaction.refreshValue(Ids::NUC_MAX_PERIOD_CURRENT);
    ASSERT_TRUE(transaction.setValue(Ids::NUC_MAX_PERIOD_CURRENT, 120u).isOk());
    EXPECT_EQ(wordsWrittenAt(0x310).back(), 0xABCD0078u);
}

TEST_F(PlvRegisters, AdminPublicKey) {
    connectAs(true);
    struct Case {
        std::string key;
        std::string general, detail;
    };
    // The empty key is accepted; otherwise only 64 lowercase hexadecimal characters pass.
    const Case cases[] = {
        {"", "", ""},
        {std::string(64, 'b'), "", ""},
        {std::string(63, 'b'), "Invalid admin public key!", "size: 63 expected: 64"},
        {std::string(63, 'b') + "A", "Invalid admin public key!", "expected lowercase hexadecimal characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.size());
        // Cleared per case, so framesAt counts only this key's write.
        camera->clearFrames();
        auto transaction = set->createPropertiesTransaction();
        const VoidResult result = transaction.setValue(Ids::ADMIN_PUBLIC_KEY, c.key);
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        // A refused key never reaches the core, and is never quoted back.
        EXPECT_EQ(framesAt(WRITE_COMMAND, 0xC00) != 0, c.general.empty());
        // find("") would match at 0, so for the empty key "\x01" is searched instead, which these
        // details do not contain.
        EXPECT_EQ(result.getDetailErrorMessage().find(c.key.empty() ? "\x01" : c.key), std::string::npos);
    }
    // The last accepted key, 64 'b's, stays at 0xC00; the two refused keys after it left it alone.
    EXPECT_EQ(camera->peek(0xC00, 64), sim::plvText(std::string(64, 'b'), 64));
}

TEST_F(PlvRegisters, EnumeratedRegistersThroughTheirProperties) {
    connectAs(true);
    // 0xF3 masks to 3, CVBS; 6 has no item and is reported as "6".
    EXPECT_EQ(reread<Plugin::Item>(Ids::PLUGIN_TYPE, 0x104, 0xF3)->getValue(), Plugin::CVBS);
    const auto unknown = reread<Plugin::Item>(Ids::PLUGIN_TYPE, 0x104, 6);
    EXPECT_EQ(unknown->getGeneralErrorMessage(), "Unknown enum value!");
    EXPECT_EQ(unknown->getDetailErrorMessage(), "6");
    EXPECT_EQ(reread<Baudrate::Item>(Ids::UART_BAUDRATE_CURRENT, 0x400, 3)->getDetailErrorMessage(), "3");
    // Bit 0 set reads as AUTO_GAIN_CONTROL whatever the other bits are.
    EXPECT_EQ(reread<ImageEqualizationType::Item>(Ids::IMAGE_EQUALIZATION_TYPE_CURRENT, 0x700, 0x101)->getValue(),
              ImageEqualizationType::AUTO_GAIN_CONTROL);
    camera->clearFrames();
    {
        auto transaction = set->createPropertiesTransaction();
        ASSERT_TRUE(
            transaction.setValue(Ids::IMAGE_EQUALIZATION_TYPE_CURRENT, ImageEqualizationType::MANUAL_GAIN_CONTROL).isOk());
        // Every bit but bit 0 set: CLOSED sets that one too.
        transaction.refreshValue(Ids::INTERNAL_SHUTTER_POSITION);
    }
    // MANUAL_GAIN_CONTROL clears bit 0 of the read 0x101 and keeps bit 8.
    EXPECT_EQ(wordsWrittenAt(0x700), (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(reread<InternalShutterState::Item>(Ids::INTERNAL_SHUTTER_POSITION, 0x318, 0xFFFFFFFE)->getValue(),
              InternalShutterState::OPEN);
    ASSERT_TRUE(set->createPropertiesTransaction().setValue(Ids::INTERNAL_SHUTTER_POSITION, InternalShutterState::CLOSED).isOk());
    EXPECT_EQ(wordsWrittenAt(0x318), (std::vector<uint32_t>{0xFFFFFFFF}));
    EXPECT_EQ(reread<BolometerConfigurationSelectPlv1280::Item>(Ids::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT)
                  ->getValue(),
              BolometerConfigurationSelectPlv1280::PRESET);
    // The current capacitance with its gain factor, as text.
    EXPECT_EQ(set->createPropertiesTransaction().getValueAsString(Ids::CURRENT_C_INT), "6.0 pF (1.0x)");
    // A missing answer keeps its kind, so the framework can retry.
    refuseReads(0x204, 0x207);
    const auto failed = reread<Framerate::Item>(Ids::FRAMERATE_CURRENT);
    ASSERT_FALSE(failed->isOk());
    // Unlike an unknown enum code, a refused read carries specific info.
    EXPECT_NE(failed->getSpecificInfo(), nullptr);
}

// Kept as built: the property moves only the core's register; setCoreBaudrate moves both ends.
TEST_F(PlvRegisters, BaudRatePropertyLeavesTheHostRate) {
    connectAs(false);
    camera->clearFrames();
    auto transaction = set->createPropertiesTransaction();
    // B_921600 is code 1 in the baud-rate register at 0x400.
    ASSERT_TRUE(transaction.setValue(Ids::UART_BAUDRATE_CURRENT, Baudrate::B_921600).isOk());
    EXPECT_EQ(wordsWrittenAt(0x400), (std::vector<uint32_t>{1}));
    // The host side still reports 3000000.
    EXPECT_EQ(set->getCurrentBaudrate(transaction), Baudrate::B_3000000);
    EXPECT_EQ(transaction.getValueAsString(Ids::UART_BAUDRATE_CURRENT), "921600");
}

class PlvArticleNumber : public PlvRegisters {};

TEST_F(PlvArticleNumber, OnlyAPlv1280WithItsOwnComponents) {
    connectAs(true);
    // Another sensor's article number fails the sensor-type check.
    pokeText(0x130, "ZNT640-N-P-H25-9");
    const auto other = reread<ArticleNumber>(Ids::ARTICLE_NUMBER_CURRENT);
    EXPECT_EQ(other->getGeneralErrorMessage(), "Invalid article number!");
    EXPECT_EQ(other->getDetailErrorMessage(), "sensor type: 0 expected: 1");

    // This text gives no readable detector sensitivity, yet still a radiometric core and a 30 fps
    // maximum.
    pokeText(0x130, "PLV1280-R-S-H34-30");
    auto transaction = set->createPropertiesTransaction();
    transaction.refreshValue(Ids::ARTICLE_NUMBER_CURRENT);
    EXPECT_FALSE(transaction.getValue<DetectorSensitivity::Item>(Ids::DETECTOR_SENSITIVITY_CURRENT)->isOk());
    EXPECT_EQ(transaction.getValue<Core::Item>(Ids::CORE_TYPE_CURRENT)->getValue(), Core::RADIOMETRIC);
    EXPECT_EQ(transaction.getValue<Framerate::Item>(Ids::MAX_FRAMERATE_CURRENT)->getValue(), Framerate::FPS_30);
    // A component write from a held error member starts that member from its default;
    // the maximum of 30 fps needs the lock known.
    transaction.refreshValue(Ids::FPS_LOCK);
    // Changing the core type rewrites the text: R-S becomes N-P and the rest stays.
    const VoidResult written = transaction.setValue(Ids::CORE_TYPE_CURRENT, Core::NON_RADIOMETRIC);
    ASSERT_TRUE(written.isOk()) << written.getGeneralErrorMessage() << " / " << written.getDetailErrorMessage();
    EXPECT_EQ(camera->peek(0x130, 32), sim::plvText("PLV1280-N-P-H34-30", 32));
}

TEST_F(PlvArticleNumber, FramerateRules) {
    connectAs(true);
    pokeText(0x130, "PLV1280-N-P-H34-9");
    // Word 0 at 0x204 is 8.57 fps, and 30 fps lies above this article's maximum.
    poke32(0x204, 0); // 8.57 fps
    auto transaction = set->createPropertiesTransaction();
    transaction.refreshValue(Ids::ARTICLE_NUMBER_CURRENT);
    transaction.refreshValue(Ids::FRAMERATE_CURRENT);
    const VoidResult tooFast = transaction.setValue(Ids::FRAMERATE_CURRENT, Framerate::FPS_30);
    EXPECT_EQ(tooFast.getGeneralErrorMessage(), "Invalid framerate!");
    EXPECT_EQ(tooFast.getDetailErrorMessage(), "Framerate exceeds the article-number maximum.");

    // The lock not read yet: nothing to judge a faster maximum by.
    EXPECT_FALSE(transaction.setValue(Ids::MAX_FRAMERATE_CURRENT, Framerate::FPS_30).isOk());
    // The lock word is 0x15C; 1 sets the lock.
    poke32(0x15C, 1);
    transaction.refreshValue(Ids::FPS_LOCK);
    const VoidResult locked = transaction.setValue(Ids::MAX_FRAMERATE_CURRENT, Framerate::FPS_30);
    EXPECT_EQ(locked.getGeneralErrorMessage(), "Cannot set higher framerate while lock is active!");
    EXPECT_EQ(locked.getDetailErrorMessage(), "FPS_LOCK is true but framerate value is 30");
    // 60 fps is no value this property takes at all.
    EXPECT_EQ(transaction.setValue(Ids::MAX_FRAMERATE_CURRENT, Framerate::FPS_60).getGeneralErrorMessage(),
              "Value is not valid for this property!");
    poke32(0x15C, 0);
    transaction.refreshValue(Ids::FPS_LOCK);
    // The maximum lives in the article text, which now ends in 30.
    ASSERT_TRUE(transaction.setValue(Ids::MAX_FRAMERATE_CURRENT, Framerate::FPS_30).isOk());
    EXPECT_EQ(camera->peek(0x130, 32), sim::plvText("PLV1280-N-P-H34-30", 32));
    EXPECT_TRUE(transaction.setValue(Ids::FRAMERATE_CURRENT, Framerate::FPS_30).isOk());
    // Now the maximum cannot drop below the rate in use.
    EXPECT_EQ(transaction.setValue(Ids::MAX_FRAMERATE_CURRENT, Framerate::FPS_8_57).getGeneralErrorMessage(),
              "Invalid framerate!");
}

// A default article number would overwrite the maximum frame rate the write leaves alone.
TEST_F(PlvArticleNumber, AFailedReadRefusesComponentWrites) {
    // The whole 32-byte article area is refused before connecting, so its first read already
    // fails.
    refuseReads(0x130, 0x14F);
    connectAs(true);
    auto transaction = set->createPropertiesTransaction();
    transaction.refreshValue(Ids::ARTICLE_NUMBER_CURRENT);
    ASSERT_FALSE(transaction.getValue<ArticleNumber>(Ids::ARTICLE_NUMBER_CURRENT)->isOk());
    camera->clearFrames();
    // The component write is refused before anything goes out, rather than starting from a default
    // article number.
    const VoidResult refused = transaction.setValue(Ids::CORE_TYPE_CURRENT, Core::RADIOMETRIC);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Unable to write");
    EXPECT_EQ(refused.getDetailErrorMessage(), "composite value not ready");
    EXPECT_EQ(framesAt(WRITE_COMMAND, 0x130), 0u);
}

TEST_F(PlvRegisters, LoginRoleFollowsTheStatusWord) {
    connectAs(false);
    {
        auto transaction = set->createPropertiesTransaction();
        // The role is derived from the status word at 0x8.
        transaction.refreshValue(Ids::STATUS);
        EXPECT_EQ(transaction.getValue<LoginRole::Item>(Ids::LOGIN_ROLE)->getValue(), LoginRole::USER);
    }
    // 0x8 to 0xB is the status word.
    refuseReads(0x8, 0xB);
    auto transaction = set->createPropertiesTransaction();
    transaction.refreshValue(Ids::STATUS);
    const auto role = transaction.getValue<LoginRole::Item>(Ids::LOGIN_ROLE);
    EXPECT_EQ(role->getGeneralErrorMessage(), "Status error!");
    // A status failure gives its own general text and no detail.
    EXPECT_EQ(role->getDetailErrorMessage(), "");
}

class PlvConbright : public PlvRegisters {};

TEST_F(PlvConbright, ComponentWritesKeepTheOtherMember) {
    connectAs(false);
    auto transaction = set->createPropertiesTransaction();
    transaction.refreshValue(Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT);
    EXPECT_EQ(transaction.getValueAsString(Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT), "contrast: OK, brightness: OK");
    EXPECT_EQ(transaction.getValue<unsigned int>(Ids::MGC_BRIGHTNESS_CURRENT)->getValue(), 500u);
    camera->clearFrames();
    // A single contrast write sends the whole pair: contrast 100 at 0x704 and the held brightness
    // 500 at 0x708.
    ASSERT_TRUE(transaction.setValue(Ids::MGC_CONTRAST_CURRENT, 100u).isOk());
    EXPECT_EQ(wordsWrittenAt(0x704), (std::vector<uint32_t>{100}));
    EXPECT_EQ(wordsWrittenAt(0x708), (std::vector<uint32_t>{500}));
    // 65536 is refused.
    EXPECT_FALSE(transaction.setValue(Ids::MGC_CONTRAST_CURRENT, 65536u).isOk());

    Conbright both;
    both.contrast = ValueResult<uint32_t>(1000u);
    both.brightness = ValueResult<uint32_t>(250u);
    camera->clearFrames();
    ASSERT_TRUE(transaction.setValue(Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT, both).isOk());
    std::vector<uint32_t> order;
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        if (frame.command == WRITE_COMMAND) {
            order.push_back(frame.address);
        }
    }
    // The pair goes out contrast first, then brightness.
    EXPECT_EQ(order, (std::vector<uint32_t>{0x704, 0x708}));

    // The automatic pair is the core's measurement.
    transaction.refreshValue(Ids::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT);
    // The measured pair is read; its contrast member takes no write.
    EXPECT_EQ(transaction.getValue<unsigned int>(Ids::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT)->getValue(), 40000u);
    EXPECT_EQ(transaction.setValue(Ids::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT, 1u).getGeneralErrorMessage(),
              "Unable to write!");
}

TEST_F(PlvConbright, FailedContrastWriteLeavesBrightnessAndAFailedReadRefusesComponents) {
    connectAs(false);
    sim::FaultRule refuse;
    refuse.fault = sim::Fault::errorStatus(4);
    refuse.command = WRITE_COMMAND;
    refuse.firstAddress = 0x704;
    refuse.lastAddress = 0x707;
    // Writes to the contrast word are refused.
    camera->addRule(refuse);
    Conbright both;
    both.contrast = ValueResult<uint32_t>(7u);
    both.brightness = ValueResult<uint32_t>(8u);
    camera->clearFrames();
    {
        auto transaction = set->createPropertiesTransaction();
        ASSERT_TRUE(transaction.setValue(Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT, both).isOk());
        // The set accepts the pair, and the refused contrast shows only in the last write result.
        EXPECT_FALSE(transaction.getLastWriteResult(Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT).isOk());
    }
    // After the contrast fails, the brightness is not written.
    EXPECT_EQ(framesAt(WRITE_COMMAND, 0x708), 0u);

    // A fresh set whose first read of the pair fails: no default brightness goes out.
    camera->clearFaults();
    // A fresh set holds no earlier read of the pair, so its first read is the refused one.
    set = core::PropertiesPlv1280::createInstance(core::Properties::DIRECT, nullptr, &hlx);
    set->setWaitClock(clock);
    connectAs(false);
    refuseReads(0x704, 0x70B);
    auto transaction = set->createPropertiesTransaction();
    transaction.refreshValue(Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT);
    ASSERT_FALSE(transaction.getValue<Conbright>(Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT)->isOk());
    camera->clearFrames();
    const VoidResult refused = transaction.setValue(Ids::MGC_CONTRAST_CURRENT, 100u);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Unable to write");
    EXPECT_EQ(refused.getDetailErrorMessage(), "composite value not ready");
    EXPECT_EQ(framesAt(WRITE_COMMAND, 0x704) + framesAt(WRITE_COMMAND, 0x708), 0u);
}

// The plug-in decides whether the video format is there at all; behind USB the
// host's stream has it.
class PlvPluginRules : public PlvRegisters {
protected:
    // A null stream means the host has no stream; the plug-in type is refreshed after connecting
    // so the rules see USB.
    void connectUsb(const std::shared_ptr<SwitchableStream>& stream) {
        poke32(PlvCore::PLUGIN_TYPE, USB_CODE);
        hlx.stream = stream;
        ASSERT_TRUE(connectHlx().isOk());
        set->createPropertiesTransaction().refreshValue(Ids::PLUGIN_TYPE);
    }
};

TEST_F(PlvPluginRules, AvailabilityFollowsThePluginAndTheStream) {
    connectAs(false);
    set->createPropertiesTransaction().refreshValue(Ids::PLUGIN_TYPE);
    // The simulator's default plug-in leaves the video format unavailable (status 0).
    EXPECT_EQ(statusOf(Ids::VIDEO_FORMAT_CURRENT), 0); // HDMI
    struct Case {
        const char* name;
        bool present, running;
        int status;
    };
    // Behind USB the format is readable with or without a stream, and writable only while the
    // stream runs.
    for (const Case& c : {Case{"running", true, true, 3}, Case{"stopped", true, false, 1},
                          Case{"absent", false, false, 1}}) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_shared<SwitchableStream>();
        stream->running = c.running;
        connectUsb(c.present ? stream : nullptr);
        EXPECT_EQ(statusOf(Ids::VIDEO_FORMAT_CURRENT), c.status);
    }
}

TEST_F(PlvPluginRules, UsbWriteStopsTheStreamAndWritesNothing) {
    auto stream = std::make_shared<SwitchableStream>();
    connectUsb(stream);
    auto transaction = set->createPropertiesTransaction();
    transaction.refreshValue(Ids::VIDEO_FORMAT_CURRENT);
    // POST_IGC is refused on this firmware type, with both codes in the detail.
    const VoidResult refused = transaction.setValue(Ids::VIDEO_FORMAT_CURRENT, VideoFormat::POST_IGC);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Invalid video format!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "video format: 1 firmware type: 6");
    camera->clearFrames();
    // An accepted write stops the stream once and touches no register at 0x208, and the value then
    // reads back as written.
    ASSERT_TRUE(transaction.setValue(Ids::VIDEO_FORMAT_CURRENT, VideoFormat::POST_COLORING).isOk());
    EXPECT_EQ(stream->stopCalls, 1);
    EXPECT_EQ(framesAt(READ_COMMAND, 0x208) + framesAt(WRITE_COMMAND, 0x208), 0u);
    EXPECT_EQ(transaction.getValue<VideoFormat::Item>(Ids::VIDEO_FORMAT_CURRENT)->getValue(),
              VideoFormat::POST_COLORING);
}

} // namespace
} // namespace core

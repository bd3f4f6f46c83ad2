/*
 * Tests the PLV1280 connection logic against a simulated core run by PlvFixture. Each test changes
 * the simulated core through act() or poke() before connecting, then checks the VoidResult
 * messages and what the set exposes. It also checks the frames the camera recorded, such as their
 * line speeds and the words written to registers. The areas covered are identification from the
 * status and identifier words, which registers can be reached, connection statistics, baudrate
 * probing on reconnect, the Hlx link, changing the core baudrate, and the USB plugin properties.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/EnumerationsPlv1280.h"
#include "core/properties/PropertyIdList.h"
#include "tests/devices/plv1280/PlvTestSupport.h"

namespace core {
namespace {

using plvtest::PlvFixture;
using sim::PlvCore;
using P = PropertiesPlv1280;

class PlvConnection : public PlvFixture {
protected:
    // Only the low byte of the code reaches the plugin-type register; the other three bytes are
    // zero, so a code of 0x103 would arrive as 0x03.
    void setPluginCode(uint32_t code) {
        uint8_t bytes[4] = {static_cast<uint8_t>(code), 0, 0, 0};
        // An ASSERT inside a void helper only returns from the helper, so the calling test goes on
        // after a failed poke.
        ASSERT_TRUE(camera->poke(PlvCore::PLUGIN_TYPE, bytes));
    }
};

TEST_F(PlvConnection, IdentificationByStatusWord) {
    // status is a mask of ADMIN, BUSY and IN_ERROR bits; an empty type means identification must
    // be refused, with the given detail text.
    struct Case {
        uint32_t status;
        std::optional<DeviceType> type;
        std::string detail; // of "Device not ready!"
    };
    // BUSY and IN_ERROR both refuse the device, and the readiness flag in the detail tells them
    // apart: N while busy, Y while in error.
    const Case cases[] = {
        {PlvCore::ADMIN, DevicesPlv1280::MAIN_ADMIN, ""},
        {0, DevicesPlv1280::MAIN_USER, ""},
        {PlvCore::BUSY, std::nullopt, "isReady: N"},
        {PlvCore::IN_ERROR, std::nullopt, "isReady: Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // All three flags are set on every pass, true or false, so flags from one case cannot
        // carry into the next case on the shared fixture.
        act([&](PlvCore& core, sim::CameraControl& control) {
            core.setAdmin(control, (c.status & PlvCore::ADMIN) != 0);
            core.setBusy(control, (c.status & PlvCore::BUSY) != 0);
            core.setError(control, (c.status & PlvCore::IN_ERROR) != 0);
        });
        // connect() runs again for each case, so a refused identification must leave the set ready
        // for another attempt.
        const VoidResult result = connect();
        EXPECT_EQ(deviceType(), c.type);
        auto transaction = set->createPropertiesTransaction();
        if (c.type) {
            ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
            // Once identified, the set reports the 1280x1024 sensor and a two-descriptor memory
            // map, against three descriptors while unidentified.
            EXPECT_EQ(set->getSizeInPixels(transaction), (Size{1280, 1024}));
            EXPECT_EQ(set->getCurrentMemorySpace(transaction).getMemoryDescriptors().size(), 2u);
            EXPECT_TRUE(set->getCurrentPortInfo(transaction).has_value());
        } else {
            EXPECT_EQ(result.getGeneralErrorMessage(), "Device not ready!");
            EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
            // Dropped again: no link, the identification map, no size.
            EXPECT_FALSE(set->getCurrentPortInfo(transaction).has_value());
            EXPECT_EQ(set->getCurrentMemorySpace(transaction).getMemoryDescriptors().size(), 3u);
            EXPECT_EQ(set->getSizeInPixels(transaction), (Size{0, 0}));
        }
    }
}

// A rejected identifier keeps the port open, so reconnectCore() can succeed later without another
// connect().
TEST_F(PlvConnection, WrongIdentifierKeepsThePortForAReconnect) {
    // This differs from the accepted identifier poked at the later step only in its last byte.
    const uint8_t other[4] = {0x4B, 0x06, 0x56, 0x07};
    ASSERT_TRUE(camera->poke(PlvCore::IDENTIFIER, other));
    const VoidResult result = connect();
    EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid device!");
    EXPECT_EQ(result.getDetailErrorMessage(), "Unexpected PLV1280 device identifier");
    EXPECT_EQ(deviceType(), std::nullopt);

    const uint8_t plv[4] = {0x4B, 0x06, 0x56, 0x06};
    ASSERT_TRUE(camera->poke(PlvCore::IDENTIFIER, plv));
    auto state = set->createConnectionStateTransaction();
    ASSERT_TRUE(state.reconnectCore().isOk());
    EXPECT_EQ(state.getCurrentDeviceType(), DevicesPlv1280::MAIN_USER);
}

TEST_F(PlvConnection, OnlyTheMappedRegistersAreReachable) {
    ASSERT_TRUE(connect().isOk());
    auto exclusive = set->createConnectionExclusiveTransactionPlv1280(false);
    // Four bytes from 0xB06 end at 0xB09; the detail gives both ends inclusive, and the read is
    // refused as a whole.
    const auto straddling = exclusive.getConnectionExclusiveTransaction().readData<uint8_t>(0xB06, 4);
    EXPECT_EQ(straddling.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(straddling.getDetailErrorMessage(), "range: [0x00000B06 - 0x00000B09]");
    // The update status word, out of reach while identifying, is mapped once identified.
    EXPECT_TRUE(exclusive.getConnectionExclusiveTransaction().readData<uint8_t>(0xC, 4).isOk());
}

TEST_F(PlvConnection, StatisticsAreResetOnConnectAndSnapshotOncePerHandle) {
    ASSERT_TRUE(connect().isOk());
    uint64_t exchanged = 0;
    {
        auto info = set->createConnectionInfoTransaction();
        // A reference is kept so the later check can show the handle returns the same object.
        const connection::Stats& first = info.getConnectionStats();
        exchanged = first.operationsCount;
        EXPECT_GT(exchanged, 0u);
        // The refresh causes traffic, yet the same address and count prove that the handle took
        // one snapshot on its first call and keeps it.
        info.getPropertiesTransaction().refreshValue(PropertyIdList::STATUS);
        EXPECT_EQ(&info.getConnectionStats(), &first);
        EXPECT_EQ(info.getConnectionStats().operationsCount, exchanged);
    }
    // A new handle snapshots again, so the refresh's exchanges are now counted.
    EXPECT_GT(set->createConnectionInfoTransaction().getConnectionStats().operationsCount, exchanged);
    // A new link starts counting from zero.
    ASSERT_TRUE(connect().isOk());
    // The second connect repeats the same exchanges as the first, so an equal count shows the
    // counter was reset to zero before connecting.
    EXPECT_EQ(set->createConnectionInfoTransaction().getConnectionStats().operationsCount, exchanged);
}

TEST_F(PlvConnection, ReconnectTriesTheRatesHighestFirst) {
    {
        auto state = set->createConnectionStateTransaction();
        // Before any connect there is no port to reconnect on, so the detail text is empty.
        const VoidResult nothing = state.reconnectCore();
        EXPECT_EQ(nothing.getGeneralErrorMessage(), "Unable to reconnect!");
        EXPECT_EQ(nothing.getDetailErrorMessage(), "");
    }
    sim::PlvCoreOptions options;
    options.powerOnRate = 115200;
    // The core is restarted and listens only at 115200 after power-on.
    startCore(options);
    ASSERT_TRUE(connect(Baudrate::B_115200).isOk());
    // Frames from connect() are cleared so that only the reconnect's probing is recorded.
    camera->clearFrames();
    {
        auto state = set->createConnectionStateTransaction();
        ASSERT_TRUE(state.reconnectCore().isOk());
        EXPECT_EQ(state.getCurrentBaudrate(), Baudrate::B_115200);
    }
    // Runs of frames at the same speed are merged into one entry, which gives the order of the
    // rates tried rather than the number of frames per rate.
    std::vector<uint32_t> speeds;
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        if (speeds.empty() || speeds.back() != frame.lineSpeed) {
            speeds.push_back(frame.lineSpeed);
        }
    }
    // 3000000 and 921600 were tried and got no answer before 115200 succeeded.
    EXPECT_EQ(speeds, (std::vector<uint32_t>{3000000, 921600, 115200}));

    // A core at the highest rate is found at the first try.
    startCore();
    ASSERT_TRUE(connect().isOk());
    camera->clearFrames();
    {
        auto state = set->createConnectionStateTransaction();
        ASSERT_TRUE(state.reconnectCore().isOk());
    }
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        EXPECT_EQ(frame.lineSpeed, 3000000u);
    }
}

TEST_F(PlvConnection, HlxNeedsItsPluginAndIsNoUartLink) {
    // This instance is built with both pointers null, so it has no Hlx plugin to call.
    auto bare = P::createInstance(Properties::DIRECT, nullptr, nullptr);
    {
        auto state = bare->createConnectionStateTransaction();
        const VoidResult result = state.connectHlx({});
        EXPECT_EQ(result.getGeneralErrorMessage(), "Hlx not accessible!");
        EXPECT_EQ(result.getDetailErrorMessage(), "hlxPlugin not loaded");
    }
    // hlx.calls counts calls into the fixture's hlx object: one for the connect, another for the
    // reconnect below.
    ASSERT_TRUE(connectHlx().isOk());
    EXPECT_EQ(hlx.calls, 1);
    {
        auto state = set->createConnectionStateTransaction();
        ASSERT_TRUE(state.reconnectCore().isOk());
        EXPECT_EQ(hlx.calls, 2);
        // An Hlx link has no UART, so no current baudrate is reported and setting one is refused.
        EXPECT_EQ(state.getCurrentBaudrate(), std::nullopt);
        auto exclusive = state.openConnectionExclusiveTransactionPlv1280();
        const VoidResult rate = exclusive.setCoreBaudrate(Baudrate::B_921600);
        EXPECT_EQ(rate.getGeneralErrorMessage(), "Unable to set baudrate - no uart connection!");
    }
    // The refused rate change wrote nothing to the baudrate register.
    EXPECT_TRUE(wordsWrittenAt(PlvCore::BAUDRATE).empty());
    // Disconnected: no stream source at all.
    auto state = set->createConnectionStateTransaction();
    EXPECT_EQ(set->getStreamImpl().getGeneralErrorMessage(), "Stream source not available!");
}

TEST_F(PlvConnection, SetCoreBaudrate) {
    ASSERT_TRUE(connect().isOk());
    {
        auto exclusive = set->createConnectionExclusiveTransactionPlv1280(false);
        ASSERT_TRUE(exclusive.setCoreBaudrate(Baudrate::B_3000000).isOk());
        // Asking for the rate already in use is a success that writes nothing.
        EXPECT_TRUE(wordsWrittenAt(PlvCore::BAUDRATE).empty()); // already at that rate

        // The PLV1280 knows three rates; any other is refused before anything is written.
        for (const auto item : {Baudrate::B_460800, Baudrate::B_9600, static_cast<Baudrate::Item>(42)}) {
            SCOPED_TRACE(item);
            VoidResult refused = VoidResult::createOk();
            EXPECT_NO_THROW(refused = exclusive.setCoreBaudrate(item));
            EXPECT_EQ(refused.getGeneralErrorMessage(), "Set baudrate failed!");
            // rfind with position 0 matches only at the start, so this is a prefix test.
            EXPECT_EQ(refused.getDetailErrorMessage().rfind("unsupported baudrate: ", 0), 0u);
        }
        EXPECT_EQ(exclusive.setCoreBaudrate(Baudrate::B_460800).getDetailErrorMessage(),
                  "unsupported baudrate: 460800");
        EXPECT_TRUE(wordsWrittenAt(PlvCore::BAUDRATE).empty());
        // After the refusals, the set still reports the rate it had.
        EXPECT_EQ(set->getCurrentBaudrate(exclusive.getPropertiesTransaction()), Baudrate::B_3000000);

        ASSERT_TRUE(exclusive.setCoreBaudrate(Baudrate::B_921600).isOk());
    }
    // One write of 1 switched the core to 921600; the failing case below shows 0 written for
    // 115200.
    EXPECT_EQ(wordsWrittenAt(PlvCore::BAUDRATE), (std::vector<uint32_t>{1}));
    EXPECT_EQ(camera->lineRate(), 921600u);
    EXPECT_EQ(camera->frames().back().lineSpeed, 921600u);
    // The first recorded sleep, 100 ms, comes between the rate write and further traffic.
    EXPECT_EQ(clock->sleeps().front(), std::chrono::milliseconds(100));

    // A core that does not come back at the new rate: 5 s, then the error; nothing undone.
    sim::FaultRule silentReads;
    // From here every read command goes unanswered, so the core cannot be identified at the new
    // rate.
    silentReads.fault = sim::Fault::noAnswer();
    silentReads.command = plvtest::READ_COMMAND;
    camera->addRule(silentReads);
    // Sleeps are cleared so that only those of this rate change would be seen.
    clock->clearSleeps();
    auto exclusive = set->createConnectionExclusiveTransactionPlv1280(false);
    const VoidResult result = exclusive.setCoreBaudrate(Baudrate::B_115200);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Set baudrate failed!");
    // The detail names the requested rate and reports that re-identification failed.
    EXPECT_EQ(result.getDetailErrorMessage(), "baudrate: 115200 - invalid device type");
    EXPECT_EQ(wordsWrittenAt(PlvCore::BAUDRATE), (std::vector<uint32_t>{1, 0}));
    // The set reports the new rate even though the core never answered at it.
    EXPECT_EQ(set->getCurrentBaudrate(exclusive.getPropertiesTransaction()), Baudrate::B_115200);
}

TEST_F(PlvConnection, UsbPropertiesLiveWithTheLinkAndNeedAUsbPlugin) {
    const auto usbIds = {PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION, PropertyIdList::USB_PLUGIN_SERIAL_NUMBER};
    {
        auto transaction = set->createPropertiesTransaction();
        for (const PropertyId& id : usbIds) {
            // Before any connect, the set offers neither USB property.
            EXPECT_FALSE(transaction.hasProperty(id));
        }
    }
    // HDMI behind the core: present, never writable, not readable.
    ASSERT_TRUE(connect().isOk());
    {
        auto transaction = set->createPropertiesTransaction();
        for (const PropertyId& id : usbIds) {
            EXPECT_TRUE(transaction.hasProperty(id));
            EXPECT_FALSE(transaction.isPropertyReadable(id));
            EXPECT_FALSE(transaction.isPropertyWritable(id));
        }
    }
    {
        // The state transaction is opened and dropped at once, which disconnects; the USB
        // properties then vanish.
        auto state = set->createConnectionStateTransaction();
    }
    {
        auto transaction = set->createPropertiesTransaction();
        for (const PropertyId& id : usbIds) {
            EXPECT_FALSE(transaction.hasProperty(id));
        }
    }
    // Marks the core as carrying the USB plugin; setPluginCode keeps only the low byte of this
    // device value.
    setPluginCode(PluginPlv1280::ALL_ITEMS.at(Plugin::USB).deviceValue);
    // The USB values must read the same in user and in admin mode.
    for (const bool admin : {false, true}) {
        SCOPED_TRACE(admin);
        act([&](PlvCore& core, sim::CameraControl& control) { core.setAdmin(control, admin); });
        ASSERT_TRUE(connect().isOk());
        auto transaction = set->createPropertiesTransaction();
        EXPECT_TRUE(transaction.isPropertyReadable(PropertyIdList::USB_PLUGIN_SERIAL_NUMBER));
        EXPECT_FALSE(transaction.isPropertyWritable(PropertyIdList::USB_PLUGIN_SERIAL_NUMBER));
        transaction.touch(PropertyIdList::USB_PLUGIN_SERIAL_NUMBER);
        transaction.touch(PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION);
        const auto serial = transaction.getValue<std::string>(PropertyIdList::USB_PLUGIN_SERIAL_NUMBER);
        ASSERT_TRUE(serial.hasOkValue());
        EXPECT_EQ(serial->getValue(), "SN-PLV");
        const auto version = transaction.getValue<std::string>(PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION);
        ASSERT_TRUE(version.hasOkValue());
        // Both strings are those the simulated plugin returns.
        EXPECT_EQ(version->getValue(), "2.4.1");
    }
    // Bound to the new link: behind Hlx there is no UART port to look the device up by.
    ASSERT_TRUE(connectHlx().isOk());
    auto transaction = set->createPropertiesTransaction();
    transaction.touch(PropertyIdList::USB_PLUGIN_SERIAL_NUMBER);
    const auto serial = transaction.getValue<std::string>(PropertyIdList::USB_PLUGIN_SERIAL_NUMBER);
    ASSERT_TRUE(serial.has_value());
    EXPECT_FALSE(serial->isOk());
}

} // namespace
} // namespace core

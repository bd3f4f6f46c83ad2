/*
 * Checks how the Znt640 property set connects, identifies the core, switches baud rates and
 * reconnects, all against a simulated camera supplied by ZntFixture. Each test drives the
 * fixture's `set` through scoped transactions: a connection state transaction to connect or
 * reconnect, an exclusive transaction for baud-rate changes, and a properties or connection-info
 * transaction to inspect the result. The simulated core is tuned through `act` and `poke`, and the
 * tests assert on its recorded frames, the fake plug-in calls and the fixture clock's sleeps.
 * Braces close each state transaction before the next transaction is opened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/devices/znt/DevicesZnt640.h"
#include "core/progress/ProgressNotifier.h"
#include "core/properties/PropertyIdList.h"
#include "tests/devices/znt/ZntTestSupport.h"

namespace core {
namespace {

using connection::SerialPortInfo;
using sim::ZntCore;
using testutil::ZntFixture;

// Adds nothing to ZntFixture; it only gives these tests their own suite name.
class ZntConnection : public ZntFixture {};

// The first connect leaves a good endpoint (port sim0) behind. Every failing case then connects
// the same camera under the port name "other", so the final reconnect can prove that no failed
// attempt replaced the remembered endpoint.
TEST_F(ZntConnection, IdentificationErrorsLeaveNothingConnected) {
    ASSERT_TRUE(connect().isOk());
    // Each case overrides only the named parts of the core. An empty detail means the error
    // carries no detail text.
    struct Case {
        const char* name;
        std::vector<uint8_t> identifier;
        std::optional<uint8_t> typeField;
        bool notReady;
        std::string general;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"zero identifier", {0, 0, 0, 0}, std::nullopt, false, "Unknown device type!", "id: [0x00 0x00 0x00 0x00]"},
        {"version 7", {0x4B, 0x06, 0x4D, 0x07}, std::nullopt, false, "Unsupported firmware version!",
         "id: [0x4B 0x06 0x4D 0x07]"},
        {"not ready", {0x4B, 0x06, 0x4D, 0x06}, std::nullopt, true, "Device not ready!", ""},
        {"type field 0", {0x4B, 0x06, 0x4D, 0x06}, 0, false, "Invalid device type!", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The identifier bytes are written at address 0 of the simulated memory; only they differ
        // between the first two cases and the good identifier restored after the loop.
        ASSERT_TRUE(camera->poke(0, c.identifier));
        act([&](ZntCore& znt, sim::CameraControl&) {
            znt.setTypeField(c.typeField);
            znt.setNotReady(c.notReady);
        });
        {
            auto state = set->createConnectionStateTransaction();
            // After each failure, the state transaction must report neither a device type nor a
            // baud rate.
            const VoidResult result = state.connectUart(ZntFixture::portOf(*camera, "other"), Baudrate::B_3000000, {});
            EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
            EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
            EXPECT_FALSE(state.getCurrentDeviceType().has_value());
            EXPECT_FALSE(state.getCurrentBaudrate().has_value());
        }
        auto transaction = set->createPropertiesTransaction();
        EXPECT_FALSE(set->getCurrentPortInfo(transaction).has_value());
        EXPECT_FALSE(set->getCurrentDeviceType(transaction).has_value());
        // The two descriptors left after a failed identification are fewer than any connected type
        // shows in ConnectsInEachDeviceType (11 or 9).
        EXPECT_EQ(set->getCurrentMemorySpace(transaction).getMemoryDescriptors().size(), 2u);
    }
    // The core fixed, the endpoint of the last good connect is still the one used.
    ASSERT_TRUE(camera->poke(0, std::vector<uint8_t>{0x4B, 0x06, 0x4D, 0x06}));
    // Both core overrides must be cleared as well, because the not-ready and type-field-0 cases
    // fail even with the good identifier.
    act([](ZntCore& znt, sim::CameraControl&) {
        znt.setTypeField(std::nullopt);
        znt.setNotReady(false);
    });
    {
        auto state = set->createConnectionStateTransaction();
        // A reconnect uses the remembered endpoint, not the "other" port of the failed attempts;
        // the port-name check below proves it.
        ASSERT_TRUE(state.reconnectCore().isOk());
    }
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(set->getCurrentPortInfo(transaction)->portName, "sim0");
}

// Only the type field changes here, and it alone turns the connection into a loader.
TEST_F(ZntConnection, LoaderUnderTheMainIdentifierIsTheLoader) {
    act([](ZntCore& znt, sim::CameraControl&) { znt.setTypeField(3); });
    ASSERT_TRUE(connect().isOk());
    EXPECT_EQ(deviceType(), DevicesZnt640::LOADER);
}

// Each pass sets the core's type field and connects again. The case then fixes the device type,
// the descriptor count (11 for main, 9 for loader), the pixel size (0x0 for the loader), the login
// role and the admin-only status value.
TEST_F(ZntConnection, ConnectsInEachDeviceType) {
    struct Case {
        const char* name;
        uint8_t typeField;
        DeviceType type;
        size_t descriptors;
        LoginRole::Item role;
        int adminOnly;
        Size size;
    };
    const std::vector<Case> cases = {
        {"user", 1, DevicesZnt640::MAIN_USER, 11, LoginRole::USER, 0, {640, 480}},
        {"admin", 2, DevicesZnt640::MAIN_ADMIN, 11, LoginRole::ADMIN, 3, {640, 480}},
        {"loader", 3, DevicesZnt640::LOADER, 9, LoginRole::LOADER, 0, {0, 0}},
    };
    // Among these cases, the status function gives 3 only for MAIN_ADMIN and 0 for the user and
    // loader types.
    const auto adminOnly = PropertiesZnt640::createStatusFunction(PropertiesZnt640::MAIN, PropertiesZnt640::ADMIN,
                                                                  PropertiesZnt640::MAIN, PropertiesZnt640::ADMIN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        act([&](ZntCore& znt, sim::CameraControl&) { znt.setTypeField(c.typeField); });
        // Traffic of an earlier connection is not counted.
        {
            auto transaction = set->createPropertiesTransaction();
            transaction.refreshValue(PropertyIdList::STATUS);
        }
        ASSERT_TRUE(connect().isOk());
        auto transaction = set->createPropertiesTransaction();
        EXPECT_EQ(set->getCurrentDeviceType(transaction), c.type);
        EXPECT_EQ(set->getCurrentMemorySpace(transaction).getMemoryDescriptors().size(), c.descriptors);
        EXPECT_EQ(set->getSizeInPixels(transaction), c.size);
        EXPECT_EQ(transaction.getValue<LoginRole::Item>(PropertyIdList::LOGIN_ROLE)->getValue(), c.role);
        EXPECT_EQ(adminOnly(c.type), c.adminOnly);
        // connect() without a rate ends at 3000000 bps for every type.
        EXPECT_EQ(set->getCurrentBaudrate(transaction), Baudrate::B_3000000);
    }
}

// A connect resets the operation counter. Each connection-info handle reads the counter once, so
// work done through the same handle does not show in it.
TEST_F(ZntConnection, StatisticsAreResetOnConnectAndSnapshotOncePerHandle) {
    ASSERT_TRUE(connect().isOk());
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.refreshValue(PropertyIdList::STATUS);
        transaction.refreshValue(PropertyIdList::STATUS);
    }
    uint64_t before = 0;
    {
        auto info = set->createConnectionInfoTransaction();
        // The snapshot taken here includes the two status reads above.
        before = info.getConnectionStats().operationsCount;
        // Identification made two exchanges, the reads two more (the after-connect read may add).
        EXPECT_GE(before, 4u);
        info.getPropertiesTransaction().refreshValue(PropertyIdList::STATUS);
        // The refresh went through this same handle, so its snapshot still shows the old count.
        EXPECT_EQ(info.getConnectionStats().operationsCount, before);
    }
    // A new handle takes a new snapshot, and it includes the refresh made through the previous
    // handle.
    EXPECT_GT(set->createConnectionInfoTransaction().getConnectionStats().operationsCount, before);
    ASSERT_TRUE(connect().isOk());
    // The reconnect starts the counter over: identification alone accounts for two exchanges, plus
    // at most one more.
    EXPECT_LE(set->createConnectionInfoTransaction().getConnectionStats().operationsCount, 3u);
}

TEST_F(ZntConnection, PluginConnectsNeedTheirPlugin) {
    // Unlike the fixture's set, this instance gets nullptr for all three pointer arguments. Both
    // plug-in connects therefore fail with their "not loaded" detail and leave no device type.
    auto bare = PropertiesZnt640::createInstance(Properties::DIRECT, nullptr, nullptr, nullptr);
    auto state = bare->createConnectionStateTransaction();
    VoidResult result = state.connectEbus({});
    EXPECT_EQ(result.getGeneralErrorMessage(), "Gige not accessible!");
    EXPECT_EQ(result.getDetailErrorMessage(), "norvane not loaded");
    result = state.connectHlx({});
    EXPECT_EQ(result.getGeneralErrorMessage(), "Hlx not accessible!");
    EXPECT_EQ(result.getDetailErrorMessage(), "hlxPlugin not loaded");
    EXPECT_FALSE(state.getCurrentDeviceType().has_value());
}

// A GigE connect goes through the norvane fake, which records one call per attempt. Such a link
// has no UART baud rate and no port info, so setCoreBaudrate is refused before any register write.
TEST_F(ZntConnection, GigeLinkIsNoUartLink) {
    {
        auto state = set->createConnectionStateTransaction();
        connection::EbusDevice device;
        device.connectionID = "cam";
        ASSERT_TRUE(state.connectEbus(device).isOk());
        EXPECT_FALSE(state.getCurrentBaudrate().has_value());
    }
    ASSERT_EQ(norvane.calls.size(), 1u);
    // The plug-in is opened at 921600 on EBUS_SERIAL_PORT_3, with a 640x480 size and 60 frames per
    // second.
    EXPECT_EQ(norvane.calls[0].baudrate, Baudrate::B_921600);
    EXPECT_EQ(norvane.calls[0].port, connection::EBUS_SERIAL_PORT_3);
    EXPECT_EQ(norvane.calls[0].size, (Size{640, 480}));
    EXPECT_EQ(norvane.calls[0].frameRate, 60u);
    EXPECT_EQ(norvane.calls[0].device.connectionID, "cam");
    auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
    EXPECT_FALSE(set->getCurrentPortInfo(exclusive.getPropertiesTransaction()).has_value());
    const VoidResult result = exclusive.setCoreBaudrate(Baudrate::B_115200);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unable to set baudrate - no uart connection!");
    EXPECT_TRUE(wordsWrittenAt(ZntCore::BAUDRATE).empty());
}

// Connecting alone creates no stream: while connected, getStream reports that none is present, and
// after the disconnect the source itself is unavailable.
TEST_F(ZntConnection, UartStreamIsNotCreatedByConnecting) {
    ASSERT_TRUE(connect().isOk());
    {
        auto exclusive = set->createConnectionExclusiveTransaction(false);
        EXPECT_EQ(set->getStream(exclusive).getGeneralErrorMessage(), "No stream is present!");
    }
    set->createConnectionStateTransaction(); // disconnects
    EXPECT_EQ(set->getStreamImpl().getGeneralErrorMessage(), "Stream source not available!");
}

// ---- baud rate ----

TEST_F(ZntConnection, SetCoreBaudrateSwitchesCoreThenHost) {
    // The core register is written first and the host follows. Asking for the current rate
    // (3000000) writes nothing.
    ASSERT_TRUE(connect().isOk());
    {
        auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
        ASSERT_TRUE(exclusive.setCoreBaudrate(Baudrate::B_3000000).isOk());
        EXPECT_TRUE(wordsWrittenAt(ZntCore::BAUDRATE).empty()); // already at that rate
        ASSERT_TRUE(exclusive.setCoreBaudrate(Baudrate::B_921600).isOk());
    }
    // One word, 7, reaches the BAUDRATE register, and only for the 921600 request.
    EXPECT_EQ(wordsWrittenAt(ZntCore::BAUDRATE), (std::vector<uint32_t>{7}));
    EXPECT_EQ(camera->lineRate(), 921600u);
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(set->getCurrentBaudrate(transaction), Baudrate::B_921600);
    // The last frame the camera received already came at the new line speed.
    EXPECT_EQ(camera->frames().back().lineSpeed, 921600u);
    // The first identification comes one poll after the switch.
    EXPECT_EQ(clock->sleeps().front(), std::chrono::milliseconds(100));
}

// Rates outside the table are refused with the rate, or the raw item number for 99, in the detail.
// No register word is written and the host stays at 3000000.
TEST_F(ZntConnection, SetCoreBaudrateRefusesARateOutsideItsTable) {
    ASSERT_TRUE(connect().isOk());
    auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
    // The speed register would take the item number as it is and the link would drop.
    for (const auto& [item, detail] : {std::pair{Baudrate::B_460800, "unsupported baudrate: 460800"},
                                       std::pair{Baudrate::B_9600, "unsupported baudrate: 9600"},
                                       std::pair{static_cast<Baudrate::Item>(99), "unsupported baudrate: 99"}}) {
        SCOPED_TRACE(detail);
        const VoidResult refused = exclusive.setCoreBaudrate(item);
        EXPECT_EQ(refused.getGeneralErrorMessage(), "Set baudrate failed!");
        EXPECT_EQ(refused.getDetailErrorMessage(), detail);
    }
    EXPECT_TRUE(wordsWrittenAt(ZntCore::BAUDRATE).empty());
    EXPECT_EQ(set->getCurrentBaudrateImpl(), Baudrate::B_3000000);
}

// Once the register is written and the host has switched, the core answers no read. Identification
// at the new rate therefore fails, and the failure is reported under "Set baudrate failed!".
TEST_F(ZntConnection, SetCoreBaudrateGivesUpWhenTheCoreStaysSilent) {
    ASSERT_TRUE(connect().isOk());
    sim::FaultRule silentReads;
    silentReads.fault = sim::Fault::noAnswer();
    silentReads.command = testutil::READ_COMMAND;
    camera->addRule(silentReads);
    auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
    const VoidResult result = exclusive.setCoreBaudrate(Baudrate::B_921600);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Set baudrate failed!");
    EXPECT_EQ(result.getDetailErrorMessage(), "baudrate: 921600 - invalid device type");
    // Nothing is undone: the register was written and the host runs at the new rate.
    EXPECT_EQ(wordsWrittenAt(ZntCore::BAUDRATE), (std::vector<uint32_t>{7}));
    EXPECT_EQ(set->getCurrentBaudrateImpl(), Baudrate::B_921600);
}

// ---- reconnects ----

TEST_F(ZntConnection, ReconnectWithNothingRememberedFailsAtOnce) {
    // Without a remembered endpoint, the reconnect fails with an empty detail and never sleeps on
    // the clock.
    auto state = set->createConnectionStateTransaction();
    const VoidResult result = state.reconnectCore();
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unable to reconnect!");
    EXPECT_EQ(result.getDetailErrorMessage(), "");
    EXPECT_TRUE(clock->sleeps().empty());
}

// The core powers on at 115200, and the connect is made at that rate. The reconnect still starts
// at 3000000 and steps down through 921600 to 115200, where the core answers.
TEST_F(ZntConnection, ReconnectOverUartTriesTheRatesHighestFirst) {
    sim::ZntCoreOptions options;
    options.powerOnRate = 115200;
    startCore(options);
    ASSERT_TRUE(connect(Baudrate::B_115200).isOk());
    camera->clearFrames();
    {
        auto state = set->createConnectionStateTransaction();
        ASSERT_TRUE(state.reconnectCore().isOk());
        EXPECT_EQ(state.getCurrentBaudrate(), Baudrate::B_115200);
    }
    std::vector<uint32_t> speeds;
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        // Consecutive frames at one speed are folded into one entry, so the list holds the order
        // of the rates tried.
        if (speeds.empty() || speeds.back() != frame.lineSpeed) {
            speeds.push_back(frame.lineSpeed);
        }
    }
    EXPECT_EQ(speeds, (std::vector<uint32_t>{3000000, 921600, 115200}));
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(set->getCurrentPortInfo(transaction)->portName, "sim0");
}

// Clearing the path makes every plug-in open fail. reconnectCore waits 5 s once and gives up.
// reconnectCoreAfterReset makes three attempts, waiting 5 s before each and 2 s between them. That
// makes 1 (connect) + 1 + 3 = 5 plug-in calls.
TEST_F(ZntConnection, ReconnectOverGigePausesAndFailsAfterThreeAttempts) {
    {
        auto state = set->createConnectionStateTransaction();
        ASSERT_TRUE(state.connectEbus({}).isOk());
    }
    norvane.path.clear(); // the plug-in no longer reaches the camera
    auto state = set->createConnectionStateTransaction();
    EXPECT_EQ(state.reconnectCore().getGeneralErrorMessage(), "Unable to reconnect!");
    EXPECT_EQ(clock->sleeps(), (std::vector<WaitClock::Duration>{std::chrono::seconds(5)}));
    clock->clearSleeps();
    const VoidResult result = state.reconnectCoreAfterReset(std::nullopt);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unable to reconnect!");
    EXPECT_EQ(result.getDetailErrorMessage(), "all attempts failed - attempts count: 3");
    using std::chrono::seconds;
    EXPECT_EQ(clock->sleeps(), (std::vector<WaitClock::Duration>{seconds(5), seconds(2), seconds(5), seconds(2),
                                                                   seconds(5)}));
    EXPECT_EQ(norvane.calls.size(), 5u);
    // The device survives the failures.
    norvane.path = camera->devicePath();
    EXPECT_TRUE(state.reconnectCore().isOk());
}

// The HLX device given to connect is remembered: the reconnect calls the plug-in a second time
// after one 5 s pause.
TEST_F(ZntConnection, ReconnectOverHlxRemembersTheHlxDevice) {
    {
        auto state = set->createConnectionStateTransaction();
        ASSERT_TRUE(state.connectHlx({"hlx", 1, 2}).isOk());
    }
    auto state = set->createConnectionStateTransaction();
    EXPECT_TRUE(state.reconnectCore().isOk());
    EXPECT_EQ(hlx.calls, 2);
    EXPECT_EQ(clock->sleeps(), (std::vector<WaitClock::Duration>{std::chrono::seconds(5)}));
}

// ---- automatic connection ----

class ZntAutoConnect : public ZntFixture {};

// The camera on p1 powers on at 115200, and the fixture's camera (port sim0) at 921600.
// Auto-connect tries every port at 3000000, then every port at 921600. It stops at the first
// answer, so 115200 is never tried.
TEST_F(ZntAutoConnect, TriesEveryPortAtEachRateHighestFirst) {
    sim::ZntCoreOptions silentCore;
    silentCore.powerOnRate = 115200;
    sim::SimulatedCamera other(sim::znt640Personality(silentCore));
    ASSERT_TRUE(other.start());
    sim::ZntCoreOptions options;
    options.powerOnRate = 921600;
    startCore(options);
    auto notifier = ProgressNotifier::createProgressNotifier();
    std::vector<std::string> messages;
    notifier->progressMessage.connect([&](const std::string& text) { messages.push_back(text); });
    {
        auto state = set->createConnectionStateTransaction();
        const std::vector<SerialPortInfo> ports = {ZntFixture::portOf(other, "p1"), port()};
        ASSERT_TRUE(state.connectUartAuto(ports, notifier->getOrCreateProgressController()).isOk());
        EXPECT_EQ(state.getCurrentBaudrate(), Baudrate::B_921600);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"Trying port p1, 3000000 bps", "Trying port sim0, 3000000 bps",
                                                  "Trying port p1, 921600 bps", "Trying port sim0, 921600 bps"}));
    // Attempt order as the cores saw it: (port, rate) of each first frame.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> attempts;
    // A frame at address 0 that arrives at a new line speed marks the start of an identification
    // attempt on that camera.
    auto collect = [&](const sim::SimulatedCamera& core, const std::string& name) {
        uint32_t last = 0;
        for (const sim::ReceivedFrame& frame : core.frames()) {
            if (frame.lineSpeed != last && frame.address == 0) {
                attempts.emplace_back(frame.receivedAt, name + "@" + std::to_string(frame.lineSpeed));
                last = frame.lineSpeed;
            }
        }
    };
    collect(other, "p1");
    // The fixture's camera is labelled p2 here even though its port is named sim0.
    collect(*camera, "p2");
    // Sorting by receive time merges both cameras' frames into one attempt order.
    std::sort(attempts.begin(), attempts.end());
    std::vector<std::string> order;
    for (const auto& attempt : attempts) {
        order.push_back(attempt.second);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"p1@3000000", "p2@3000000", "p1@921600", "p2@921600"}));
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(set->getCurrentPortInfo(transaction)->portName, "sim0");
}

TEST_F(ZntAutoConnect, OneSilentPortListsEveryRate) {
    // The camera never answers, so all three rates fail. The detail then holds one line per rate,
    // joined by two newlines, starting with 3000000.
    camera->silence(sim::Duration::forever());
    auto state = set->createConnectionStateTransaction();
    const VoidResult result = state.connectUartAuto({port()}, ProgressController());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Connect failed.");
    const std::string detail = result.getDetailErrorMessage();
    EXPECT_EQ(std::count(detail.begin(), detail.end(), '\n'), 2);
    EXPECT_EQ(detail.rfind("baudrate 3000000: ", 0), 0u) << detail;
    EXPECT_NE(detail.find("\nbaudrate 921600: "), std::string::npos);
    EXPECT_NE(detail.find("\nbaudrate 115200: "), std::string::npos);
    EXPECT_FALSE(state.getCurrentDeviceType().has_value());
}

TEST_F(ZntAutoConnect, NoPortsAndCancelled) {
    auto notifier = ProgressNotifier::createProgressNotifier();
    std::vector<std::string> reports;
    notifier->errorMessage.connect([&](const std::string& text) { reports.push_back("error " + text); });
    notifier->progressMessage.connect([&](const std::string& text) { reports.push_back(text); });
    auto state = set->createConnectionStateTransaction();
    {
        // An empty port list fails at once. The error also goes through the notifier's
        // errorMessage signal and not as progress.
        const VoidResult result = state.connectUartAuto({}, notifier->getOrCreateProgressController());
        EXPECT_EQ(result.getGeneralErrorMessage(), "Error, no ports available.");
        EXPECT_EQ(reports, (std::vector<std::string>{"error Error, no ports available."}));
    }
    reports.clear();
    // The controller is taken before cancelling, so it already carries the cancellation when the
    // search starts.
    ProgressController controller = notifier->getOrCreateProgressController();
    notifier->cancelProgress();
    // Kept as it is: a cancelled search reports OK, without any attempt.
    EXPECT_TRUE(state.connectUartAuto({port()}, controller).isOk());
    EXPECT_TRUE(reports.empty());
    // No frame at all reaches the camera.
    EXPECT_EQ(camera->frameCount(), 0u);
}

} // namespace
} // namespace core

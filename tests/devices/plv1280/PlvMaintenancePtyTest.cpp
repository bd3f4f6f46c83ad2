/*
 * Tests the PLV1280 property set against a simulated core set up by PlvFixture. The areas covered
 * are refresh and loss signalling, masked writes, triggers, administrator login and core resets.
 * Each test connects (or deliberately doesn't), clears the camera's captured frames and drives the
 * set. It then checks frame counts by command and address, the words written, the fixture's lost
 * counter, progress reports and the recorded sleeps of the virtual clock. The act helper changes
 * the core between steps, so order matters: a bit raised there is only seen by a later read of the
 * status word.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Logging.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/properties/PropertyIdList.h"
#include "tests/connection/LogCapture.h"
#include "tests/devices/plv1280/PlvTestSupport.h"

namespace core {
namespace {

using connection::MemorySpacePlv1280;
using plvtest::PlvFixture;
using plvtest::READ_COMMAND;
using plvtest::WRITE_COMMAND;
using sim::PlvCore;
using P = PropertiesPlv1280;

// ---- refresh and loss ----

class PlvRefresh : public PlvFixture {
protected:
    void SetUp() override {
        // Every test of this group starts connected, so the set already knows the device type when
        // refresh() first runs; a failed connect stops the test here.
        PlvFixture::SetUp();
        // One always refreshed, one per change bit, one plain.
        ASSERT_TRUE(connect().isOk());
    }

    // Reads at each address during one refresh of all four.
    std::vector<size_t> refresh() {
        // Clearing the frames first makes framesAt count only the traffic of this one refresh.
        camera->clearFrames();
        // The transaction is passed as an optional so that the set can end it; closed records
        // whether it did.
        std::optional<Properties::PropertiesTransaction> transaction = set->createPropertiesTransaction();
        set->refreshProperties({PropertyIdList::FPGA_BOARD_TEMPERATURE, PropertyIdList::SHUTTER_COUNTER,
                                PropertyIdList::CURRENT_GSK_DAC, PropertyIdList::LED_G_BRIGHTNESS_CURRENT},
                               transaction);
        closed = !transaction.has_value();
        // One count per property, taken at the first address of its range; 0 means the value was
        // served from what the set already held rather than read again.
        std::vector<size_t> reads;
        for (const auto& range : {MemorySpacePlv1280::FPGA_BOARD_TEMPERATURE, MemorySpacePlv1280::SHUTTER_COUNTER,
                                  MemorySpacePlv1280::CURRENT_GSK_DAC, MemorySpacePlv1280::LED_G_BRIGHTNESS_CURRENT}) {
            reads.push_back(framesAt(READ_COMMAND, range.firstAddress));
        }
        return reads;
    }

    // Set by every refresh(); true when the set emptied the transaction, which the tests below
    // pair with a rise of lost.
    bool closed = false;
};

TEST_F(PlvRefresh, ChangeBitsWidenWhatIsReadAgain) {
    using R = std::vector<size_t>;
    // From the second refresh on, only the first two properties are read unless a change bit asks
    // for more.
    EXPECT_EQ(refresh(), (R{1, 1, 1, 1})); // nothing held yet
    // The always-refreshed ones (the shutter counter among them), nothing else.
    EXPECT_EQ(refresh(), (R{1, 1, 0, 0}));
    // One status-word read per refresh is where change bits and errors are picked up.
    EXPECT_EQ(framesAt(READ_COMMAND, PlvCore::STATUS), 1u);
    act([](PlvCore& core, sim::CameraControl& control) {
        // statusReads(1) holds the bit for exactly one read of the status word, so only the next
        // refresh sees it.
        core.raiseStatusBits(control, PlvCore::NUC_CHANGED, sim::Duration::statusReads(1));
    });
    // NUC_CHANGED covers none of these four properties, so the reads stay as they were.
    EXPECT_EQ(refresh(), (R{1, 1, 0, 0}));
    act([](PlvCore& core, sim::CameraControl& control) {
        core.raiseStatusBits(control, PlvCore::BOLOMETER_CHANGED, sim::Duration::statusReads(1));
    });
    // BOLOMETER_CHANGED brings CURRENT_GSK_DAC back for one refresh; the next refresh shows the
    // bit was consumed.
    EXPECT_EQ(refresh(), (R{1, 1, 1, 0}));
    EXPECT_EQ(refresh(), (R{1, 1, 0, 0}));
    EXPECT_FALSE(closed);
    EXPECT_EQ(lost, 0);
}

TEST_F(PlvRefresh, ErrorBitSeenOnceOrAnotherDeviceTypeEndsEveryRefresh) {
    // An error word between two refreshes, gone again by the refresh's own read.
    act([](PlvCore& core, sim::CameraControl& control) {
        core.raiseStatusBits(control, PlvCore::IN_ERROR, sim::Duration::statusReads(1));
    });
    {
        // This read catches the error bit while the core still raises it; the set keeps it
        // pending, so the next refresh ends although the core has cleared it.
        auto exclusive = set->createConnectionExclusiveTransactionPlv1280(false);
        ASSERT_TRUE(exclusive.getConnectionExclusiveTransaction().readData<uint32_t>(PlvCore::STATUS, 1).isOk());
    }
    // The pending error ends the refresh before any property is read, adding one to lost.
    EXPECT_EQ(refresh(), (std::vector<size_t>{0, 0, 0, 0}));
    EXPECT_TRUE(closed);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(refresh(), (std::vector<size_t>{1, 1, 1, 1})); // taken once: the next refresh is clean
    EXPECT_FALSE(closed);

    // With the error held on, each of the two refreshes ends and counts once: 1 + 2 = 3.
    act([](PlvCore& core, sim::CameraControl& control) { core.setError(control, true); });
    for (int round = 0; round < 2; ++round) {
        refresh();
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(lost, 3);

    // Connected as user, the core now reports admin mode.
    act([](PlvCore& core, sim::CameraControl& control) {
        core.setError(control, false);
        // The set was connected as user but the core now reports admin mode, and that mismatch
        // alone ends the refresh.
        core.setAdmin(control, true);
    });
    refresh();
    EXPECT_TRUE(closed);
    EXPECT_EQ(lost, 4);
}

TEST_F(PlvRefresh, WideReadFromZeroLatchesOnlyTheStatusWord) {
    // The identifier's first word, 0x0656064B, has bit 1 set: taken as a status
    // word it would look like an error.
    {
        auto exclusive = set->createConnectionExclusiveTransactionPlv1280(false);
        // A 16-byte read from address 0 covers the identifier word; byte 1 reading 0x06 confirms
        // that word came back.
        const auto bytes = exclusive.getConnectionExclusiveTransaction().readData<uint8_t>(0x0, 0x10);
        ASSERT_TRUE(bytes.isOk());
        EXPECT_EQ(bytes.getValue()[1], 0x06);
    }
    // Nothing was latched as a pending status word, so the refresh below runs without ending the
    // transaction.
    EXPECT_EQ(set->getDeviceInterfacePlv1280().getPendingStatusWord(), 0u);
    refresh();
    EXPECT_FALSE(closed);
    EXPECT_EQ(lost, 0);
}

// A core unplugged after a first read: its cached values must not pass for fresh, and
// the transaction's end must not signal a second time.
TEST_F(PlvRefresh, HungUpLinkEndsEveryRefreshAndSignalsOnceEach) {
    // The first refresh fills the cache; after hangUp each refresh ends, and lost grows by exactly
    // one per round.
    refresh();
    camera->hangUp();
    for (int round = 1; round <= 2; ++round) {
        refresh();
        EXPECT_TRUE(closed);
        EXPECT_EQ(lost, round);
    }
}

TEST_F(PlvRefresh, NothingIsReadWithoutADeviceTypeOrForAnotherSet) {
    // A second, separate set whose transaction is handed to this set below.
    auto other = P::createInstance(Properties::DIRECT, nullptr, nullptr);
    std::optional<Properties::PropertiesTransaction> foreign = other->createPropertiesTransaction();
    camera->clearFrames();
    // A transaction made by another set is refused: the refresh empties it without reading.
    set->refreshProperties({PropertyIdList::FPGA_BOARD_TEMPERATURE}, foreign);
    EXPECT_FALSE(foreign.has_value());
    {
        // The test expects that, once a connection-state transaction has been opened and dropped,
        // a refresh keeps its transaction yet sends no frame at all.
        auto state = set->createConnectionStateTransaction();
    }
    camera->clearFrames();
    std::optional<Properties::PropertiesTransaction> transaction = set->createPropertiesTransaction();
    set->refreshProperties({PropertyIdList::FPGA_BOARD_TEMPERATURE}, transaction);
    EXPECT_TRUE(transaction.has_value());
    EXPECT_TRUE(camera->frames().empty());
}

TEST_F(PlvRefresh, LostLinkIsSignalledOncePerLink) {
    // The core stops answering for good; each of the two transactions fails to refresh, but lost
    // counts the link once.
    camera->silence(sim::Duration::forever());
    for (int round = 0; round < 2; ++round) {
        auto transaction = set->createPropertiesTransaction();
        transaction.refreshValue(PropertyIdList::LED_G_BRIGHTNESS_CURRENT);
    }
    EXPECT_EQ(lost, 1);
    // After the silence is lifted, a successful reconnect does not raise lost again.
    camera->silence(sim::Duration::none());
    ASSERT_TRUE(connect().isOk());
    EXPECT_EQ(lost, 1);
}

TEST_F(PlvRefresh, MaskedWriteReadsFirstAndBoolWriteDoesNot) {
    // The LED's three bits and the NUC switch's one bit, written by an administrator.
    const connection::AddressRange led = MemorySpacePlv1280::LED_R_BRIGHTNESS_CURRENT;
    const connection::AddressRange lock = MemorySpacePlv1280::NUC_ENABLE;
    // Admin mode plus a reconnect lets the set write the two admin properties below.
    act([](PlvCore& core, sim::CameraControl& control) { core.setAdmin(control, true); });
    ASSERT_TRUE(connect().isOk());
    // Bytes poked low first, so the LED register holds the word written in the existing comment.
    const uint8_t old[4] = {0x30, 0x12, 0xCD, 0xAB}; // 0xABCD1230
    ASSERT_TRUE(camera->poke(led.firstAddress, old));
    const uint8_t full[4] = {0xF0, 0xFF, 0xFF, 0xFF};
    // The NUC switch register starts as 0xFFFFFFF0, so a whole-word write shows up as a change of
    // every bit.
    ASSERT_TRUE(camera->poke(lock.firstAddress, full));
    camera->clearFrames();
    {
        // The writes go out within this block; the frames are inspected once the transaction is
        // gone.
        auto transaction = set->createPropertiesTransaction();
        ASSERT_TRUE(transaction.setValue<unsigned int>(PropertyIdList::LED_R_BRIGHTNESS_CURRENT, 0x5).isOk());
        ASSERT_TRUE(transaction.setValue<bool>(PropertyIdList::NUC_ENABLE, true).isOk());
    }
    std::vector<std::pair<uint8_t, uint32_t>> exchanges;
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        exchanges.emplace_back(frame.command, frame.address);
    }
    // Only the masked LED write reads first: with the old 0xABCD1230, putting 0x5 into the low
    // bits gives 0xABCD1235 and leaves the upper bits intact. The bool write sends 0x1 without a
    // read, replacing 0xFFFFFFF0.
    EXPECT_EQ(exchanges, (std::vector<std::pair<uint8_t, uint32_t>>{{READ_COMMAND, led.firstAddress},
                                                                    {WRITE_COMMAND, led.firstAddress},
                                                                    {WRITE_COMMAND, lock.firstAddress}}));
    EXPECT_EQ(wordsWrittenAt(led.firstAddress), (std::vector<uint32_t>{0xABCD1235}));
    EXPECT_EQ(wordsWrittenAt(lock.firstAddress), (std::vector<uint32_t>{0x1}));
}

// ---- triggers ----

class PlvTriggers : public PlvFixture {};

TEST_F(PlvTriggers, AdminOnlyTriggerIsRefusedInUserModeWithNothingWritten) {
    ASSERT_TRUE(connect().isOk());
    camera->clearFrames();
    auto exclusive = set->createConnectionExclusiveTransactionPlv1280(false);
    // Item 4 is refused in user mode before anything is sent, and CLEAN_DP is refused with its own
    // message; the trigger register is never written.
    const VoidResult refused = exclusive.activateCommonTriggerAndWaitTillFinished(static_cast<CommonTrigger::Item>(4));
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Trigger not available.");
    EXPECT_EQ(refused.getDetailErrorMessage(), "Trigger is not available for the current device type.");
    const VoidResult unsupported = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::CLEAN_DP);
    EXPECT_EQ(unsupported.getGeneralErrorMessage(), "Unsupported trigger.");
    EXPECT_EQ(framesAt(WRITE_COMMAND, PlvCore::TRIGGER), 0u);
}

TEST_F(PlvTriggers, WaitPollsTheStatusWordAndGivesUpAfterTenSeconds) {
    ASSERT_TRUE(connect().isOk());
    act([](PlvCore& core, sim::CameraControl&) {
        // NUC_OFFSET_UPDATE stays busy for three status reads, while SET_SELECTED_PRESET never
        // finishes.
        core.options().triggerHolds[PlvCore::NUC_OFFSET_UPDATE] = sim::Duration::statusReads(3);
        core.options().triggerHolds[PlvCore::SET_SELECTED_PRESET] = sim::Duration::forever();
    });
    camera->clearFrames();
    auto exclusive = set->createConnectionExclusiveTransactionPlv1280(false);
    ASSERT_TRUE(exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::NUC_OFFSET_UPDATE).isOk());
    EXPECT_EQ(wordsWrittenAt(PlvCore::TRIGGER), (std::vector<uint32_t>{0x4}));
    // The wait polls the status word every 100 ms of virtual time, so three busy reads give three
    // sleeps.
    EXPECT_EQ(clock->sleeps(), (std::vector<WaitClock::Duration>(3, std::chrono::milliseconds(100))));

    const VoidResult unfinished = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::SET_SELECTED_PRESET);
    EXPECT_EQ(unfinished.getGeneralErrorMessage(), "Trigger unfinished!");
    // rfind with position 0 is a prefix test: the detail must begin with the ten-second timeout.
    EXPECT_EQ(unfinished.getDetailErrorMessage().rfind("timedout: 10", 0), 0u) << unfinished.getDetailErrorMessage();
}

// ---- administrator login ----

class PlvAdmin : public PlvFixture {
protected:
    void SetUp() override {
        PlvFixture::SetUp();
        // Connected as user and with no captured frames, so every frame a test sees comes from the
        // login.
        ASSERT_TRUE(connect().isOk());
        camera->clearFrames();
    }
    // The password the simulated core accepts by default.
    const std::string password = sim::PlvCoreOptions::defaultAdminPassword();
};

TEST_F(PlvAdmin, LoginWritesThePasswordSecretlyAndSwitchesInPlace) {
    std::string log;
    {
        // DEBUG records of both categories are kept so the password can be searched for in them
        // afterwards.
        testutil::LogCapture capture(logging::DEBUG, {"CORE_CONNECTION", "CORE_PROPERTIES"});
        const VoidResult result = set->setAdminMode(password, controller());
        ASSERT_TRUE(result.isOk()) << result.getGeneralErrorMessage() << " " << result.getDetailErrorMessage();
        log = capture.text();
    }
    // The set switches to MAIN_ADMIN in place; the absence of any identifier read below shows no
    // reconnect took place.
    EXPECT_EQ(deviceType(), DevicesPlv1280::MAIN_ADMIN);
    act([&](PlvCore& core, sim::CameraControl&) {
        EXPECT_TRUE(core.isAdmin());
        EXPECT_EQ(std::string(core.passwordBytes().begin(), core.passwordBytes().end()), password);
    });
    // The password, then the login trigger, then STATUS; no reconnect.
    std::vector<std::pair<uint8_t, uint32_t>> writes;
    // Only write frames are kept: the password must be the first write and the login trigger the
    // last.
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        if (frame.command == WRITE_COMMAND) {
            writes.emplace_back(frame.command, frame.address);
        }
    }
    EXPECT_EQ(writes.front(), (std::pair<uint8_t, uint32_t>{WRITE_COMMAND, PlvCore::ADMIN_PASSWORD}));
    EXPECT_EQ(writes.back(), (std::pair<uint8_t, uint32_t>{WRITE_COMMAND, PlvCore::TRIGGER}));
    EXPECT_EQ(wordsWrittenAt(PlvCore::TRIGGER), (std::vector<uint32_t>{0x80000000u}));
    EXPECT_EQ(framesAt(READ_COMMAND, PlvCore::IDENTIFIER), 0u);
    {
        auto transaction = set->createPropertiesTransaction();
        // The admin memory space is expected to list two descriptors, and the login role reads
        // back as ADMIN.
        EXPECT_EQ(set->getCurrentMemorySpace(transaction).getMemoryDescriptors().size(), 2u);
        transaction.touch(PropertyIdList::LOGIN_ROLE);
        const auto role = transaction.getValue<LoginRole::Item>(PropertyIdList::LOGIN_ROLE);
        ASSERT_TRUE(role.hasOkValue());
        EXPECT_EQ(role->getValue(), LoginRole::ADMIN);
    }

    // Nothing of the password in any record, report or error list.
    EXPECT_FALSE(log.empty());
    // The full password, its first 16 characters and the fixed formatted fragments listed must not
    // appear in the log or in any report.
    for (const std::string& secret : {password, password.substr(0, 16), std::string("30 31 32 33"),
                                      std::string("0x30 0x31"), std::string("30313233"), std::string("33323130")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        for (const std::string& report : reports) {
            EXPECT_EQ(report.find(secret), std::string::npos) << report;
        }
    }
    // The only report is the task line; success adds no further report.
    EXPECT_EQ(reports, (std::vector<std::string>{"task Setting admin mode..."}));
    const connection::Stats stats = set->createConnectionInfoTransaction().getConnectionStats();
    // Error details kept in the connection statistics must not carry the password either.
    for (const auto* list : {&stats.readErrors, &stats.writeErrors, &stats.responseErrors}) {
        for (const VoidResult& error : list->getResults()) {
            EXPECT_EQ(error.getDetailErrorMessage().find("3031"), std::string::npos);
        }
    }

    // Already administrator: nothing is written.
    camera->clearFrames();
    // With the set already in admin mode, a second login succeeds without sending a frame.
    EXPECT_TRUE(set->setAdminMode(password, controller()).isOk());
    EXPECT_TRUE(camera->frames().empty());
}

TEST_F(PlvAdmin, RefusedPasswordsSendNothing) {
    struct Case {
        std::string password;
        std::string detail;
    };
    std::string upper = password;
    // Placing an uppercase 'F' at index 5 breaks the lowercase hexadecimal rule while keeping the
    // length at 128.
    upper[5] = 'F';
    for (const Case& c : {Case{password.substr(0, 127), "size: 127 expected: 128"},
                          Case{upper, "expected lowercase hexadecimal characters"}}) {
        SCOPED_TRACE(c.detail);
        // Both passwords fail validation before any frame or report, and the device type stays
        // MAIN_USER.
        const VoidResult result = set->setAdminMode(c.password, controller());
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid admin password!");
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
    }
    EXPECT_TRUE(camera->frames().empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(deviceType(), DevicesPlv1280::MAIN_USER);
}

TEST_F(PlvAdmin, CoreThatStaysUserFailsTheLogin) {
    // 128 lowercase hex characters pass validation, so the login trigger is sent once, but the
    // core stays user and the login fails with both reports.
    const VoidResult result = set->setAdminMode(std::string(128, 'e'), controller());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Setting admin mode failed!");
    EXPECT_EQ(result.getDetailErrorMessage(), "Device did not enter admin mode.");
    EXPECT_EQ(reports, (std::vector<std::string>{"task Setting admin mode...", "error Setting admin mode failed!"}));
    EXPECT_EQ(deviceType(), DevicesPlv1280::MAIN_USER);
    EXPECT_EQ(wordsWrittenAt(PlvCore::TRIGGER), (std::vector<uint32_t>{0x80000000u}));
}

// ---- resets, in virtual time ----

class PlvResets : public PlvFixture {};

TEST_F(PlvResets, ResetWithNothingRememberedSendsNothing) {
    // With no connection remembered, the reset fails before writing anything or reporting.
    const VoidResult result = set->resetCore(controller());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Reset failed!");
    EXPECT_EQ(result.getDetailErrorMessage(), "Unable to determine current connection.");
    EXPECT_TRUE(camera->frames().empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(PlvResets, UartResetWaitsThreeSecondsThenReconnects) {
    ASSERT_TRUE(connect().isOk());
    // The factory reset is run from admin mode, so the core is switched and the set reconnected
    // first.
    act([](PlvCore& core, sim::CameraControl& control) { core.setAdmin(control, true); });
    ASSERT_TRUE(connect().isOk());
    camera->clearFrames();
    // Only the waits of the reset itself are recorded from here on.
    clock->clearSleeps();
    ASSERT_TRUE(set->resetToFactoryDefault(controller()).isOk());
    EXPECT_EQ(wordsWrittenAt(PlvCore::TRIGGER), (std::vector<uint32_t>{0x10}));
    EXPECT_EQ(reports, (std::vector<std::string>{"task Resetting to factory default...", "task Resetting core...",
                                                 "Successful reset."}));
    // A single 3 s wait of virtual time before the reconnect; the reconnect finds user mode again.
    EXPECT_EQ(clock->sleeps(), (std::vector<WaitClock::Duration>{std::chrono::seconds(3)}));
    // Identified anew: a restart leaves admin mode.
    EXPECT_EQ(deviceType(), DevicesPlv1280::MAIN_USER);
}

TEST_F(PlvResets, ReconnectIsTriedEveryQuarterSecondForTenSeconds) {
    ASSERT_TRUE(connect().isOk());
    // The core never comes back: every attempt fails at once. Not a hang-up, which frees the
    // pty's number for a camera of another test running alongside.
    sim::FaultRule gone;
    // Every read fails with an error status at once, so each reconnect attempt ends without
    // waiting for a timeout.
    gone.fault = sim::Fault::errorStatus(7);
    gone.command = READ_COMMAND;
    camera->addRule(gone);
    clock->clearSleeps();
    const VoidResult result = set->resetCore(controller());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Reset failed!");
    EXPECT_EQ(result.getDetailErrorMessage(), "Unable to reconnect to PLV1280 after reset.");
    const auto sleeps = clock->sleeps();
    // Beyond the 3 s wait after the reset, each sleep is either a 100 ms trigger poll or a 250 ms
    // reconnect retry.
    ASSERT_GE(sleeps.size(), 10u);
    EXPECT_EQ(sleeps.front(), std::chrono::seconds(3));
    for (size_t i = 1; i < sleeps.size(); ++i) {
        if (sleeps[i] != std::chrono::milliseconds(100)) { // the trigger wait's polls come first
            EXPECT_EQ(sleeps[i], std::chrono::milliseconds(250)) << i;
        }
    }
    // The first 3 s plus about ten seconds of retries, with the polls included, must stay within
    // 14 s.
    EXPECT_LE(clock->totalSlept(), std::chrono::seconds(14));
    // After giving up, the set keeps no device type.
    EXPECT_EQ(deviceType(), std::nullopt);
}

TEST_F(PlvResets, HlxResetWaitsFiveSecondsAndLogsAFailedStreamStop) {
    // A stub stream whose stop fails, to drive the reset's attempt to stop streaming.
    hlx.stream = std::make_shared<testutil::StubStream>();
    hlx.stream->stopResult = VoidResult::createError("Stream stuck", "detail");
    ASSERT_TRUE(connectHlx().isOk());
    clock->clearSleeps();
    std::string log;
    {
        testutil::LogCapture capture(logging::WARNING, {"CORE_PROPERTIES"});
        // The failed stop is logged as a warning but does not fail the reset.
        ASSERT_TRUE(set->resetCore(controller()).isOk());
        log = capture.text();
    }
    EXPECT_EQ(hlx.stream->stopCalls, 1);
    const std::string record = "Failed to stop stream while running reset trigger! error - Stream stuck";
    ASSERT_NE(log.find(record), std::string::npos) << log;
    // The first and the last match coincide, so the record is logged exactly once.
    EXPECT_EQ(log.find(record), log.rfind(record));
    EXPECT_EQ(clock->sleeps(), (std::vector<WaitClock::Duration>{std::chrono::seconds(5)}));
    // The HLX connection waits 5 s instead of 3 s; the test expects two HLX calls, counting the
    // connect and the reset, and user mode afterwards.
    EXPECT_EQ(hlx.calls, 2);
    EXPECT_EQ(deviceType(), DevicesPlv1280::MAIN_USER);
}

} // namespace
} // namespace core

/*
 * Drives the Znt640 property set against the fixture's simulated core to test maintenance work:
 * triggers by device type and item, refresh of a register-backed property driven by status change
 * bits, core resets, and the admin key. The fixtures shape the simulated core through act, either
 * before or after connect. Tests judge the outcome from the register writes the camera recorded,
 * the sleeps the clock recorded, the connectionLost count and the progress reports. Many tests
 * clear the recorded frames right after connecting, so only the operation under test is counted.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/devices/znt/DevicesZnt640.h"
#include "core/progress/ProgressNotifier.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "tests/connection/LogCapture.h"
#include "tests/devices/znt/ZntTestSupport.h"

namespace core {
namespace {

using sim::ZntCore;
using testutil::ZntFixture;

// A 32-hex-digit admin key; AdminModeRefusals shows that 31 characters are refused for their
// length, so this key has the accepted length.
constexpr const char* PASSWORD = "00112233445566778899AABBCCDDEEFF";

// ---- triggers ----

class ZntTriggers : public ZntFixture {
protected:
    // Sets the type field before connecting, then clears the frames so that writesAt and
    // wordsWrittenAt see only the trigger's writes.
    void connectAs(std::optional<uint8_t> typeField) {
        act([&](ZntCore& znt, sim::CameraControl&) { znt.setTypeField(typeField); });
        ASSERT_TRUE(connect().isOk());
        camera->clearFrames();
    }
};

// Common items write a bit value at address 4: NUC offset update 4, clean list 8, selected preset
// 0x10. Items 4 and 5 write 1 or 2 at address 8 and are refused for a user. For example, "factory
// list, admin" expects the single word 1 at address 8, while the same item for a user gets
// "Trigger not available." and no write at 4 or 8. Reset items also use address 4, and
// STAY_IN_LOADER is accepted only from a loader.
TEST_F(ZntTriggers, TableOfItemsAndDeviceTypes) {
    struct Case {
        const char* name;
        uint8_t typeField; // 1 user, 2 admin, 3 loader
        std::optional<CommonTrigger::Item> common;
        std::optional<ResetTrigger::Item> reset;
        uint32_t address;  // expected write, when no error
        uint32_t value;
        std::string general;
    };
    const auto item4 = static_cast<CommonTrigger::Item>(4);
    const auto item5 = static_cast<CommonTrigger::Item>(5);
    const auto adminReset = static_cast<ResetTrigger::Item>(5);
    const std::string unavailable = "Trigger not available.";
    const std::vector<Case> cases = {
        {"NUC offset update, user", 1, CommonTrigger::NUC_OFFSET_UPDATE, {}, 4, 4, ""},
        {"clean user list, admin", 2, CommonTrigger::CLEAN_DP, {}, 4, 8, ""},
        {"selected preset, user", 1, CommonTrigger::SET_SELECTED_PRESET, {}, 4, 0x10, ""},
        {"factory list, admin", 2, item4, {}, 8, 1, ""},
        {"item 5, admin", 2, item5, {}, 8, 2, ""},
        {"factory list, user", 1, item4, {}, 0, 0, unavailable},
        {"item 5, user", 1, item5, {}, 0, 0, unavailable},
        {"NUC offset update, loader", 3, CommonTrigger::NUC_OFFSET_UPDATE, {}, 0, 0, unavailable},
        {"unknown common item", 1, static_cast<CommonTrigger::Item>(6), {}, 0, 0, "Unsupported trigger."},
        {"admin reset, user", 1, {}, adminReset, 4, 0x80000000u, ""},
        {"stay in loader, loader", 3, {}, ResetTrigger::STAY_IN_LOADER, 4, 2, ""},
        {"software reset, loader", 3, {}, ResetTrigger::SOFTWARE_RESET, 0, 0, unavailable},
        {"stay in loader, main", 1, {}, ResetTrigger::STAY_IN_LOADER, 0, 0, unavailable},
        {"unknown reset item", 1, {}, static_cast<ResetTrigger::Item>(9), 0, 0, "Unsupported trigger."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reconnects for every case, so each case gets its own device type and an empty frame
        // record.
        connectAs(c.typeField);
        auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
        const VoidResult result = c.common ? exclusive.activateCommonTriggerAndWaitTillFinished(*c.common)
                                           : exclusive.activateResetTriggerAndWaitTillFinished(*c.reset);
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        if (c.general.empty()) {
            EXPECT_EQ(wordsWrittenAt(c.address), (std::vector<uint32_t>{c.value}));
        } else {
            // A refused or unsupported trigger must reach neither trigger register.
            EXPECT_EQ(writesAt(4) + writesAt(8), 0u);
        }
    }
}

TEST_F(ZntTriggers, NoDeviceMeansAccessDenied) {
    // Without connect no device type is known, so the trigger is refused before any frame is sent.
    auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
    const VoidResult result = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::NUC_OFFSET_UPDATE);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Access denied!");
    EXPECT_EQ(result.getDetailErrorMessage(), "unknown device");
    EXPECT_EQ(camera->frameCount(), 0u);
}

TEST_F(ZntTriggers, WaitPollsUntilTheCoreIsDoneAndTimesOutAfterTenSeconds) {
    sim::ZntCoreOptions options;
    // Each key pairs the trigger register with the value written, so the NUC offset update (4)
    // finishes after three status reads while the selected preset (0x10) never finishes.
    options.triggerHolds[{ZntCore::TRIGGER, 0x4}] = sim::Duration::statusReads(3);
    options.triggerHolds[{ZntCore::TRIGGER, 0x10}] = sim::Duration::forever();
    startCore(options);
    connectAs(std::nullopt);
    auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
    ASSERT_TRUE(exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::NUC_OFFSET_UPDATE).isOk());
    // Three status reads that still show the trigger as held give three sleeps between polls.
    EXPECT_EQ(clock->sleeps().size(), 3u);
    clock->clearSleeps();
    const VoidResult stuck = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::SET_SELECTED_PRESET);
    EXPECT_EQ(stuck.getGeneralErrorMessage(), "Trigger unfinished!");
    const std::string detail = stuck.getDetailErrorMessage();
    // The detail must have the form "timedout: ", then the elapsed milliseconds, then "[ms]", and
    // the number must be at least 10000.
    ASSERT_EQ(detail.rfind("timedout: ", 0), 0u) << detail;
    EXPECT_GE(std::stol(detail.substr(10)), 10000);
    EXPECT_EQ(detail.substr(detail.size() - 4), "[ms]");
    // About one STATUS read per 100 ms poll.
    EXPECT_GE(clock->sleeps().size(), 95u);
    // About 10000 ms of 100 ms polls gives roughly 100 sleeps, and the bounds leave room at both
    // ends.
    EXPECT_LE(clock->sleeps().size(), 101u);
}

// ---- refresh ----

// SHUTTER_COUNTER as the NUC group's member, on its register.
class ZntRefresh : public ZntFixture {
protected:
    void SetUp() override {
        ZntFixture::SetUp();
        // The counter lives in the four bytes from 0x300 to 0x303 and is read as one uint32 word.
        const connection::AddressRange range{0x300, 0x303};
        // The adapter is allowed only on main firmware in the admin or user role, and it reads its
        // value straight from the range.
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<uint32_t>>(
            PropertyIdList::SHUTTER_COUNTER,
            PropertiesZnt640::createStatusFunction(PropertiesZnt640::MAIN, PropertiesZnt640::ADMIN | PropertiesZnt640::USER, 0, 0),
            Properties::AdapterTaskCreator(set), connection::AddressRanges(range),
            [range](connection::IDeviceInterface* device) -> ValueResult<uint32_t> {
                auto words = device->readTypedDataFromRange<uint32_t>(range, ProgressTask());
                // A failed read passes its error on instead of a value.
                if (!words.isOk()) {
                    return ValueResult<uint32_t>::createFromError(words);
                }
                return words.getValue().at(0);
            },
            nullptr);
        // Registers the property with an empty value, together with the adapter that fills it.
        set->addValueAdapter(std::make_shared<PropertyValue<uint32_t>>(PropertyIdList::SHUTTER_COUNTER, nullptr),
                             adapter);
        // Counts every connectionLost signal, so tests can check how often a lost link is
        // reported.
        set->connectionLost.connect([this] { ++lost; });
        // Poked before connect, so the first read sees 7, as the transaction below confirms.
        setCounter(7);
        ASSERT_TRUE(connect().isOk());
        auto transaction = set->createPropertiesTransaction();
        ASSERT_EQ(transaction.getValue<uint32_t>(PropertyIdList::SHUTTER_COUNTER)->getValue(), 7u);
    }

    void setCounter(uint32_t value) {
        uint8_t bytes[4];
        // Copies the value into the simulated register bytes in host byte order.
        std::memcpy(bytes, &value, 4);
        ASSERT_TRUE(camera->poke(0x300, bytes));
    }
    void raise(uint32_t bits, uint64_t reads) {
        act([&](ZntCore& znt, sim::CameraControl& control) {
            // Raises the bits for the given number of status reads.
            znt.raiseStatusBits(control, bits, sim::Duration::statusReads(reads));
        });
    }
    // Whether the counter still holds a value after a refresh that asks for `ids`.
    bool refreshKeepsCounter(const std::set<PropertyId>& ids) {
        // Passed as an optional because refreshProperties may end the transaction by resetting it.
        std::optional<Properties::PropertiesTransaction> transaction = set->createPropertiesTransaction();
        set->refreshProperties(ids, transaction);
        // False either when the refresh ended the transaction or when it dropped the counter's
        // cached value.
        return transaction && transaction->hasValueResult(PropertyIdList::SHUTTER_COUNTER);
    }

    int lost = 0;
};

TEST_F(ZntRefresh, ChangeBitsDropTheirGroup) {
    // The register changes to 8 without any change bit, so the cached 7 is still kept.
    setCounter(8);
    EXPECT_TRUE(refreshKeepsCounter({}));
    raise(ZntCore::BOLOMETER_CHANGED | ZntCore::FOCUS_CHANGED | ZntCore::PRESETS_CHANGED, 1);
    EXPECT_TRUE(refreshKeepsCounter({})); // other groups
    // NUC_CHANGED drops the counter's cached value, because the counter sits in the NUC group.
    raise(ZntCore::NUC_CHANGED, 1);
    EXPECT_FALSE(refreshKeepsCounter({}));
    raise(ZntCore::NUC_CHANGED, 1);
    // With the counter named in ids, the drop is followed at once by a new read, which sees 8.
    EXPECT_TRUE(refreshKeepsCounter({PropertyIdList::SHUTTER_COUNTER})); // read again at once
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(transaction.getValue<uint32_t>(PropertyIdList::SHUTTER_COUNTER)->getValue(), 8u);
    // None of these refreshes counts as a lost link.
    EXPECT_EQ(lost, 0);
}

TEST_F(ZntRefresh, BitsSeenDuringATriggerWaitStillApplyOnce) {
    // The bit is raised for a single status read, which the trigger's polling below consumes.
    raise(ZntCore::NUC_CHANGED, 1);
    act([](ZntCore& znt, sim::CameraControl&) {
        znt.options().triggerHolds[{ZntCore::TRIGGER, 0x4}] = sim::Duration::statusReads(2);
    });
    {
        auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
        ASSERT_TRUE(exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::NUC_OFFSET_UPDATE).isOk());
    }
    // The bit seen while waiting was kept, so this refresh still drops the counter.
    EXPECT_FALSE(refreshKeepsCounter({}));
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.touch(PropertyIdList::SHUTTER_COUNTER);
    }
    // After the touch, a second refresh keeps the counter, so the saved bit did not apply twice.
    EXPECT_TRUE(refreshKeepsCounter({}));
}

TEST_F(ZntRefresh, NotReadyOrForeignTypeEndsTheTransactionEachTime) {
    // With the core not ready, each refresh must end its transaction and signal one more loss.
    act([](ZntCore& znt, sim::CameraControl&) { znt.setNotReady(true); });
    for (int round = 1; round <= 2; ++round) {
        std::optional<Properties::PropertiesTransaction> transaction = set->createPropertiesTransaction();
        set->refreshProperties({PropertyIdList::SHUTTER_COUNTER}, transaction);
        EXPECT_FALSE(transaction.has_value());
        EXPECT_EQ(lost, round);
    }
    act([](ZntCore& znt, sim::CameraControl&) {
        znt.setNotReady(false);
        // Type field 3 is the loader in the trigger table; a refresh on it also ends the
        // transaction, which brings the count to three.
        znt.setTypeField(3);
    });
    std::optional<Properties::PropertiesTransaction> transaction = set->createPropertiesTransaction();
    set->refreshProperties({}, transaction);
    EXPECT_FALSE(transaction.has_value());
    EXPECT_EQ(lost, 3);
}

// A core unplugged after a first read: its cached values must not pass for fresh, and
// the transaction's end must not signal a second time.
TEST_F(ZntRefresh, HungUpLinkEndsEveryRefreshAndSignalsOnceEach) {
    camera->hangUp();
    // Each round ends its transaction and adds exactly one lost signal.
    for (int round = 1; round <= 2; ++round) {
        std::optional<Properties::PropertiesTransaction> transaction = set->createPropertiesTransaction();
        set->refreshProperties({PropertyIdList::SHUTTER_COUNTER}, transaction);
        EXPECT_FALSE(transaction.has_value());
        EXPECT_EQ(lost, round);
    }
}

TEST_F(ZntRefresh, EmptyForeignOrDisconnectedRefreshReadsNothing) {
    camera->clearFrames();
    // An empty optional does nothing.
    std::optional<Properties::PropertiesTransaction> none;
    set->refreshProperties({PropertyIdList::SHUTTER_COUNTER}, none);
    // A transaction from another property set instance is reset and still sends nothing.
    auto other = PropertiesZnt640::createInstance(Properties::DIRECT, nullptr, nullptr, nullptr);
    std::optional<Properties::PropertiesTransaction> foreign = other->createPropertiesTransaction();
    set->refreshProperties({PropertyIdList::SHUTTER_COUNTER}, foreign);
    EXPECT_FALSE(foreign.has_value());
    EXPECT_EQ(camera->frameCount(), 0u);
    // The state transaction is created and dropped at once; afterwards the refresh keeps its
    // transaction yet reads no frame.
    set->createConnectionStateTransaction();
    camera->clearFrames();
    std::optional<Properties::PropertiesTransaction> transaction = set->createPropertiesTransaction();
    set->refreshProperties({PropertyIdList::SHUTTER_COUNTER}, transaction);
    EXPECT_TRUE(transaction.has_value());
    EXPECT_EQ(camera->frameCount(), 0u);
}

TEST_F(ZntRefresh, ReadOverTheStatusWordLatchesIt) {
    raise(ZntCore::FOCUS_CHANGED, 1);
    {
        auto exclusive = set->createConnectionExclusiveTransaction(false);
        // A read of three words from address 4 leaves a pending status word, which
        // takePendingStatusWord then hands over.
        ASSERT_TRUE(exclusive.readData<uint32_t>(4, 3).isOk());
    }
    const auto word = set->getDeviceInterfaceZnt640().takePendingStatusWord();
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(*word & ZntCore::FOCUS_CHANGED, ZntCore::FOCUS_CHANGED);
    // Besides the change bit, the two-bit field at bits 3 and 4 must read 1.
    EXPECT_EQ((*word >> 3) & 3u, 1u);
}

TEST_F(ZntRefresh, LostLinkIsSignalledOncePerLink) {
    // The core stops answering for good, so both refreshes fail.
    camera->silence(sim::Duration::forever());
    for (int round = 0; round < 2; ++round) {
        auto transaction = set->createPropertiesTransaction();
        transaction.refreshValue(PropertyIdList::SHUTTER_COUNTER);
    }
    // Two failures on the same link give only one signal.
    EXPECT_EQ(lost, 1);
    camera->silence(sim::Duration::none());
    ASSERT_TRUE(connect().isOk());
    // Reconnecting does not signal again.
    EXPECT_EQ(lost, 1);
}

// ---- resets and admin mode ----

class ZntResets : public ZntFixture {
protected:
    void SetUp() override {
        ZntFixture::SetUp();
        // Records task starts, progress messages and errors in order as plain strings, so tests
        // can compare the whole sequence.
        notifier->unboundTaskStarted.connect([this](const std::string& name, bool) { reports.push_back("task " + name); });
        notifier->progressMessage.connect([this](const std::string& text) { reports.push_back(text); });
        notifier->errorMessage.connect([this](const std::string& text) { reports.push_back("error " + text); });
    }
    // Takes the controller from the same notifier, so its messages land in reports.
    ProgressController controller() { return notifier->getOrCreateProgressController(); }

    std::shared_ptr<ProgressNotifier> notifier = ProgressNotifier::createProgressNotifier();
    std::vector<std::string> reports;
};

TEST_F(ZntResets, ResetReportsItsTasksAndComesBackOnTheSameEndpoint) {
    ASSERT_TRUE(connect().isOk());
    camera->clearFrames();
    // A plain core reset writes 1 to TRIGGER and comes back as the same device type.
    ASSERT_TRUE(set->resetCore(controller()).isOk());
    // The reset task is reported twice before the success message.
    EXPECT_EQ(reports, (std::vector<std::string>{"task Resetting core...", "task Resetting core...",
                                                 "Successful reset."}));
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{1}));
    EXPECT_EQ(deviceType(), DevicesZnt640::MAIN_USER);
    // If the reset waited at all, its first sleep lasts 100 ms.
    EXPECT_TRUE(clock->sleeps().empty() || clock->sleeps().front() == std::chrono::milliseconds(100));
    // No stream was ever made, and the reset made none.
    EXPECT_EQ(set->getStreamImpl().getGeneralErrorMessage(), "No stream is present!");
}

TEST_F(ZntResets, ResetToLoaderComesBackAsLoaderAtTheRestoredRate) {
    sim::ZntCoreOptions options;
    // The core powers on at 921600, so the connection starts at that rate before being raised to
    // 3000000.
    options.powerOnRate = 921600;
    startCore(options);
    ASSERT_TRUE(connect(Baudrate::B_921600).isOk());
    {
        auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
        ASSERT_TRUE(exclusive.setCoreBaudrate(Baudrate::B_3000000).isOk());
        // Runs inside the already open exclusive transaction, with 3000000 as the rate to restore
        // after the reset.
        const VoidResult reset = set->resetCoreImpl(ResetTrigger::RESET_TO_LOADER, "To the loader", Baudrate::B_3000000,
                                                    controller(), exclusive);
        ASSERT_TRUE(reset.isOk()) << reset.getDetailErrorMessage();
    }
    EXPECT_EQ(reports.front(), "task To the loader");
    EXPECT_EQ(deviceType(), DevicesZnt640::LOADER);
    EXPECT_EQ(set->getCurrentBaudrateImpl(), Baudrate::B_3000000);
    EXPECT_EQ(camera->lineRate(), 3000000u);
    auto transaction = set->createPropertiesTransaction();
    // The loader reports nine memory descriptors and a 0 by 0 image size.
    EXPECT_EQ(set->getCurrentMemorySpace(transaction).getMemoryDescriptors().size(), 9u);
    EXPECT_EQ(set->getSizeInPixels(transaction), (Size{0, 0}));
}

TEST_F(ZntResets, FailedStreamStopIsLoggedOnceAndTheResetGoesOn) {
    // A stub stream whose stop fails, to show that a failed stop does not halt the reset.
    norvane.stream = std::make_shared<testutil::StubStream>();
    norvane.stream->stopResult = VoidResult::createError("Stream stuck", "detail");
    {
        auto state = set->createConnectionStateTransaction();
        ASSERT_TRUE(state.connectEbus({}).isOk());
    }
    std::string log;
    {
        testutil::LogCapture capture(logging::WARNING, {"CORE_PROPERTIES"});
        ASSERT_TRUE(set->resetToFactoryDefault(controller()).isOk());
        log = capture.text();
    }
    EXPECT_EQ(norvane.stream->stopCalls, 1);
    const std::string record = "Failed to stop stream while running reset trigger! error - Stream stuck";
    ASSERT_NE(log.find(record), std::string::npos) << log;
    // The first and the last match are at the same place, so the warning appears exactly once.
    EXPECT_EQ(log.find(record), log.rfind(record));
    // A factory default reset writes 0x80 to TRIGGER.
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{0x80}));
    EXPECT_EQ(reports.front(), "task Resetting to factory default...");
    // GigE: a 3 s pause after the trigger, then the 5 s before the reconnect.
    const auto sleeps = clock->sleeps();
    ASSERT_GE(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[sleeps.size() - 2], std::chrono::seconds(3));
    EXPECT_EQ(sleeps.back(), std::chrono::seconds(5));
    EXPECT_EQ(norvane.calls.size(), 2u);
}

TEST_F(ZntResets, RefusedTriggerTouchesNoConnection) {
    // Type field 3 makes the core a loader, where a plain reset is refused.
    act([](ZntCore& znt, sim::CameraControl&) { znt.setTypeField(3); });
    ASSERT_TRUE(connect().isOk());
    const VoidResult result = set->resetCore(controller());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Trigger not available.");
    EXPECT_EQ(deviceType(), DevicesZnt640::LOADER);
    // Only the task start is reported; no success or error message follows.
    EXPECT_EQ(reports, (std::vector<std::string>{"task Resetting core..."}));
}

TEST_F(ZntResets, RestartingCoreThatStopsAnsweringStillReconnects) {
    ASSERT_TRUE(connect().isOk());
    // After a reset, the core leaves its next five requests unanswered.
    act([](ZntCore& znt, sim::CameraControl&) { znt.options().resetSilence = sim::Duration::requests(5); });
    // resetFromLoader is refused on main firmware.
    ASSERT_TRUE(set->resetFromLoader(controller()).getGeneralErrorMessage() == "Trigger not available.");
    // The reset still succeeds and reconnects as main user despite the five unanswered requests.
    ASSERT_TRUE(set->resetCore(controller()).isOk());
    EXPECT_EQ(deviceType(), DevicesZnt640::MAIN_USER);
    EXPECT_EQ(reports.back(), "Successful reset.");
}

TEST_F(ZntResets, AdminModeKeepsTheKeyOutOfEveryLog) {
    ASSERT_TRUE(connect().isOk());
    std::string log;
    {
        // Captures debug output on both channels, so any logged form of the key would be caught.
        testutil::LogCapture capture(logging::DEBUG, {"CORE_CONNECTION", "CORE_PROPERTIES"});
        const VoidResult result = set->setAdminMode(PASSWORD, controller());
        ASSERT_TRUE(result.isOk()) << result.getGeneralErrorMessage();
        log = capture.text();
    }
    EXPECT_EQ(deviceType(), DevicesZnt640::MAIN_ADMIN);
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{0x80000000u}));
    EXPECT_EQ(reports.front(), "task Setting admin mode...");
    EXPECT_FALSE(log.empty());
    // Neither the password nor any of these fragments may appear in the captured log.
    for (const std::string& secret : {std::string(PASSWORD), std::string("33 22 11 00"), std::string("33221100"),
                                      std::string("0x33 0x22"), std::string("FF EE DD CC"), std::string("ffeeddcc")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    for (const std::string& report : reports) {
        EXPECT_EQ(report.find(PASSWORD), std::string::npos);
    }
    // The error details kept in the connection statistics are searched as well.
    const connection::Stats stats = set->createConnectionInfoTransaction().getConnectionStats();
    for (const auto* list : {&stats.readErrors, &stats.writeErrors, &stats.responseErrors}) {
        for (const VoidResult& error : list->getResults()) {
            EXPECT_EQ(error.getDetailErrorMessage().find("33"), std::string::npos);
        }
    }
    // Already administrator: nothing is written, whatever the password.
    camera->clearFrames();
    // The core is already administrator, so the call succeeds without the password being checked.
    EXPECT_TRUE(set->setAdminMode("not a password", controller()).isOk());
    EXPECT_EQ(writesAt(ZntCore::ADMIN_KEY), 0u);
}

TEST_F(ZntResets, AdminModeRefusals) {
    ASSERT_TRUE(connect().isOk());
    camera->clearFrames();
    struct Case {
        std::string password;
        std::string detail;
    };
    // Short and non-hex keys are rejected before anything is written. Positions count from 0, so
    // the first 'z' is reported at index 4.
    for (const Case& c : {Case{std::string(31, 'A'), "invalid length: 31 expected: 32"},
                          Case{"0011zz33445566778899AABBCCDDEEFF", "not hex number at position 4"}}) {
        SCOPED_TRACE(c.password);
        const VoidResult result = set->setAdminMode(c.password, controller());
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid password!");
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        // The detail names only the position, never the offending characters.
        EXPECT_EQ(result.getDetailErrorMessage().find("zz"), std::string::npos);
    }
    EXPECT_EQ(writesAt(ZntCore::ADMIN_KEY) + writesAt(ZntCore::TRIGGER), 0u);
    // A key the core does not take: it comes back as user.
    const VoidResult wrong = set->setAdminMode("FFFFFFFF445566778899AABBCCDDEEFF", controller());
    EXPECT_EQ(wrong.getGeneralErrorMessage(), "Role change failed!");
    EXPECT_EQ(wrong.getDetailErrorMessage(), "");
    EXPECT_EQ(deviceType(), DevicesZnt640::MAIN_USER);
}

} // namespace
} // namespace core

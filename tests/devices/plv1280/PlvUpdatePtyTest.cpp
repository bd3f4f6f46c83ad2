/*
 * Drives PropertiesPlv1280::updateFirmware end to end against the simulated core and checks the
 * trigger words written, the reports and the core's final state. PlvUpdateFixture swaps in
 * SleepTimeClock so the 100 ms status polls alone define elapsed time. It connects over UART in
 * SetUp and clears the frames, so only the update's own traffic is checked. Tests cover an empty
 * package, a full upload-apply-reset run, failed or cancelled uploads, a parameterised table of
 * UPDATE_STATUS scripts with their time limits, and single faults injected around the APPLY_UPDATE
 * trigger.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Logging.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/PropertiesPlv1280Update.h"
#include "tests/connection/LogCapture.h"
#include "tests/devices/plv1280/PlvTestSupport.h"
#include "tests/sim/PlvUpdate.h"
#include "tests/sim/WireFrame.h"

namespace core {
namespace {

using plvtest::PlvFixture;
using plvtest::READ_COMMAND;
using plvtest::WRITE_COMMAND;
using sim::PlvCore;
using sim::PlvUpdateScript;
namespace word = sim::update;

// The update sees only the package's bytes.
struct TestPackage {
    std::vector<uint8_t> data;
    const std::vector<uint8_t>& getData() const { return data; }
};

// Byte i is (i * 13 + 1) mod 256, so neighbouring bytes differ and the sequence repeats only every
// 256 bytes, since 13 is odd. For example, i = 0 gives 1, i = 1 gives 14, and i = 20 gives 261 mod
// 256 = 5.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    return bytes;
}

// A stage of N UPDATE_STATUS reads lasts N / 10 seconds.
using plvtest::SleepTimeClock;

// With SleepTimeClock, stage(status, 1190) holds that status for 119 s of polling.
PlvUpdateScript::Stage stage(uint32_t status, uint64_t reads) {
    return {status, sim::Duration::statusReads(reads)};
}

// The cases below use last to end a run with OK, a failure code, an unknown word or IDLE.
PlvUpdateScript script(std::vector<PlvUpdateScript::Stage> stages, uint32_t last) {
    PlvUpdateScript made;
    made.stages = std::move(stages);
    made.last = last;
    return made;
}

// Short names for the words written to TRIGGER, compared against wordsWrittenAt(PlvCore::TRIGGER).
constexpr uint32_t ENTER = PlvCore::ENTER_UPDATE_MODE;
constexpr uint32_t APPLY = PlvCore::APPLY_UPDATE;
constexpr uint32_t EXIT = PlvCore::EXIT_UPDATE_MODE;
constexpr uint32_t RESET = PlvCore::SOFTWARE_RESET;

const std::string UPLOAD_TASK =
    "task Uploading firmware package, please do not close the application or disconnect the device.";

class PlvUpdateFixture : public PlvFixture {
protected:
    // Runs after the base SetUp, so sleepClock replaces the base clock before any update. Bound
    // tasks are reported like unbound ones, and their totals are kept separately. frames are
    // cleared after connecting, so connection traffic does not count.
    void SetUp() override {
        PlvFixture::SetUp();
        set->setWaitClock(sleepClock);
        notifier->boundTaskStarted.connect(
            [this](const std::string& name, int32_t total, bool) { reports.push_back("task " + name); totals.push_back(total); });
        ASSERT_TRUE(connect().isOk());
        camera->clearFrames();
    }

    VoidResult update(const std::vector<uint8_t>& bytes) {
        return set->updateFirmware(TestPackage{bytes}, controller());
    }

    // rfind(prefix, 0) == 0 is a prefix test; matching reports keep their order.
    std::vector<std::string> stageMessages() const {
        std::vector<std::string> messages;
        for (const std::string& report : reports) {
            if (report.rfind("Firmware update: ", 0) == 0) {
                messages.push_back(report);
            }
        }
        return messages;
    }

    bool inUpdateMode() {
        bool mode = false;
        act([&](PlvCore& core, sim::CameraControl&) { mode = core.isUpdateMode(); });
        return mode;
    }

    std::shared_ptr<SleepTimeClock> sleepClock = std::make_shared<SleepTimeClock>();
    std::vector<int32_t> totals;
};

// ---- the whole update ----

TEST_F(PlvUpdateFixture, EmptyPackageIsRefusedWithoutAnyExchange) {
    // The package is refused before anything is sent, and exactly one error is reported.
    const VoidResult result = update({});
    EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid firmware!");
    EXPECT_EQ(result.getDetailErrorMessage(), "PLV1280 .utesk data is missing.");
    EXPECT_TRUE(camera->frames().empty());
    EXPECT_EQ(reports, (std::vector<std::string>{"error Invalid firmware!"}));
}

// totals {1000} shows one bound task sized by the package's byte count. RESET as the last trigger
// word, MAIN_USER afterwards and a fresh IDENTIFIER read show the core restarted and was
// reconnected.
TEST_F(PlvUpdateFixture, UploadsAppliesStageByStageThenResetsAndReconnects) {
    const std::vector<uint8_t> package = pattern(1000);
    const VoidResult result = update(package);
    ASSERT_TRUE(result.isOk()) << result.getGeneralErrorMessage() << " " << result.getDetailErrorMessage();

    EXPECT_EQ(wordsWrittenAt(PlvCore::TRIGGER), (std::vector<uint32_t>{ENTER, APPLY, RESET}));
    // The package stays where the core read it from, the restart notwithstanding.
    EXPECT_EQ(camera->readFile(sim::UPDATE_PACKAGE_PATH), package);
    EXPECT_EQ(totals, (std::vector<int32_t>{1000}));
    // Each stage is shown for two reads and reported once.
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "task Entering firmware update mode...",
                           UPLOAD_TASK,
                           "task Applying firmware update, please do not close the application or disconnect the "
                           "device.",
                           "Firmware update: RUNNING_LOADING",
                           "Firmware update: RUNNING_VALIDATING",
                           "Firmware update: RUNNING_VERIFYING",
                           "Firmware update: RUNNING_WRITING",
                           "task Restarting updated core...",
                           "task Resetting core...",
                           "Successful reset.",
                       }));
    EXPECT_EQ(deviceType(), DevicesPlv1280::MAIN_USER);
    EXPECT_FALSE(inUpdateMode());
    // Identified anew after the restart.
    EXPECT_GE(framesAt(READ_COMMAND, PlvCore::IDENTIFIER), 1u);
}

// An upload that fails takes the core out of update mode once, whether or not that
// works, and the upload's error is what the caller hears.
TEST_F(PlvUpdateFixture, FailedUploadLeavesUpdateModeExactlyOnce) {
    // exitRefused adds a rule that refuses the EXIT write. cancel drops the file-write fault and
    // cancels instead once the task advances past position 0.
    struct Case {
        const char* name;
        bool exitRefused;
        bool cancel;
    };
    // The fixture is not rebuilt between cases, so each iteration clears faults, frames and
    // reports first.
    for (const Case& c : {Case{"file error", false, false}, Case{"exit refused too", true, false},
                          Case{"cancelled", false, true}}) {
        SCOPED_TRACE(c.name);
        camera->clearFaults();
        camera->clearFrames();
        reports.clear();
        sim::FaultRule broken;
        // A status that leaves the file open on both sides, so the host closes it.
        broken.fault = sim::Fault::errorStatus(sim::wire::status::INCORRECT_VALUE);
        broken.command = sim::wire::command::FILE_WRITE;
        // Lets the first FILE_WRITE through, so the upload has begun before the error status
        // arrives.
        broken.skipFirst = 1;
        if (!c.cancel) {
            camera->addRule(broken);
        }
        if (c.exitRefused) {
            sim::FaultRule refused;
            refused.fault = sim::Fault::errorStatus(sim::wire::status::OPERATION_UNAVAILABLE);
            refused.command = WRITE_COMMAND;
            refused.firstAddress = PlvCore::TRIGGER;
            refused.lastAddress = PlvCore::TRIGGER;
            // Reads up to four payload bytes, so only the EXIT word is refused and ENTER still
            // passes.
            refused.matches = [](const sim::ReceivedFrame& frame) {
                uint32_t value = 0;
                std::memcpy(&value, frame.payload.data(), std::min<size_t>(4, frame.payload.size()));
                return value == EXIT;
            };
            camera->addRule(refused);
        }
        // The scoped connection disconnects at the end of the iteration, so the canceller never
        // reaches the next case.
        boost::signals2::scoped_connection canceller;
        if (c.cancel) {
            canceller = notifier->taskAdvanced.connect([this](int32_t position, const std::string&, const int32_t&, bool) {
                if (position > 0) {
                    notifier->cancelProgress();
                }
            });
        }
        std::string log;
        VoidResult result;
        {
            // Captures WARNING-level output from CORE_PROPERTIES only while the update runs.
            testutil::LogCapture capture(logging::WARNING, {"CORE_PROPERTIES"});
            result = update(pattern(2000));
            log = capture.text();
        }
        ASSERT_FALSE(result.isOk());
        if (c.cancel) {
            EXPECT_EQ(result.getDetailErrorMessage(), "User cancelled");
        }
        // In every case the host writes ENTER and then EXIT once: no APPLY and no second EXIT.
        EXPECT_EQ(wordsWrittenAt(PlvCore::TRIGGER), (std::vector<uint32_t>{ENTER, EXIT}));
        EXPECT_EQ(inUpdateMode(), c.exitRefused);
        EXPECT_FALSE(camera->isFileOpen());
        // The last report carries the upload's error, not the exit failure.
        EXPECT_EQ(reports.back(), "error " + result.toString());
        const bool logged =
            log.find("Failed to exit PLV1280 update mode after setup failure! error - ") != std::string::npos;
        EXPECT_EQ(logged, c.exitRefused) << log;
        // No reset happened, so the device type is still MAIN_USER.
        EXPECT_EQ(deviceType(), DevicesPlv1280::MAIN_USER); // no reset
    }
}

// ---- applying, in time that passes only by the 100 ms polls ----

struct ApplyCase {
    const char* name;
    // Set on the core with setUpdateStatus before the update, so it is the first word the host
    // reads.
    uint32_t before; // UPDATE_STATUS left from an earlier update
    PlvUpdateScript script;
    std::string general; // empty: the update succeeds
    std::string detail;
    // Expected words written to TRIGGER, in order.
    std::vector<uint32_t> triggers;
    // Expected stage names, without the "Firmware update: " prefix.
    std::vector<std::string> stages;
};

// Lets gtest name a failing case by its name field instead of dumping its bytes.
void PrintTo(const ApplyCase& c, std::ostream* out) {
    *out << c.name;
}

class PlvApply : public PlvUpdateFixture, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(PlvApply, FollowsUpdateStatusToItsEnd) {
    const ApplyCase& c = GetParam();
    // Both are set before update() runs, so the first status read sees c.before and applying
    // follows c.script.
    act([&](PlvCore& core, sim::CameraControl& control) {
        core.setUpdateStatus(control, c.before);
        core.options().update = c.script;
    });
    const VoidResult result = update(pattern(300));
    EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
    EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
    EXPECT_EQ(wordsWrittenAt(PlvCore::TRIGGER), c.triggers);
    std::vector<std::string> expected;
    for (const std::string& name : c.stages) {
        expected.push_back("Firmware update: " + name);
    }
    EXPECT_EQ(stageMessages(), expected);
    if (!c.general.empty()) {
        EXPECT_EQ(reports.back(), "error " + c.general);
    }
}

const std::string MAY_RUN = " the update may still be running.";

// The time limits are worked in reads of 100 ms each. In OkFromBeforeThenARun, 99 reads of the old
// OK last 9.9 s, just inside the 10 s start window. In StageOf121Seconds, 1210 reads last 121 s,
// past the 120 s limit, so no RESET follows. An unknown word read before firing leads to EXIT
// instead of APPLY. The last lambda names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PlvApply,
    ::testing::Values(
        ApplyCase{"HashMismatchStraightFromIdle", word::IDLE, script({}, word::FAIL_HASH_MISMATCH),
                  "Firmware update failed!", "A package member failed its SHA-256 check.", {ENTER, APPLY}, {}},
        ApplyCase{"OkFromBeforeThatNeverRuns", word::OK, script({}, word::OK), "Firmware update failed!",
                  "APPLY_UPDATE did not start within 10 seconds.", {ENTER, APPLY}, {}},
        ApplyCase{"IdleThatNeverRuns", word::IDLE, script({}, word::IDLE), "Firmware update failed!",
                  "APPLY_UPDATE did not start within 10 seconds.", {ENTER, APPLY}, {}},
        // Starting just inside the 10 s: 99 reads of the old OK, then a run.
        ApplyCase{"OkFromBeforeThenARun", word::OK,
                  script({stage(word::OK, 99), stage(word::RUNNING_WRITING, 2)}, word::OK), "", "",
                  {ENTER, APPLY, RESET}, {"RUNNING_WRITING"}},
        // 1190 polls: 119 s, and the next stage has a fresh 120 s.
        ApplyCase{"StagesOf119Seconds", word::IDLE,
                  script({stage(word::RUNNING_LOADING, 1190), stage(word::RUNNING_WRITING, 1190)}, word::OK), "", "",
                  {ENTER, APPLY, RESET}, {"RUNNING_LOADING", "RUNNING_WRITING"}},
        ApplyCase{"StageOf121Seconds", word::IDLE,
                  script({stage(word::RUNNING_LOADING, 2), stage(word::RUNNING_WRITING, 1210)}, word::OK),
                  "Firmware update timed out!", "RUNNING_WRITING did not finish within 120 seconds;" + MAY_RUN,
                  {ENTER, APPLY}, {"RUNNING_LOADING", "RUNNING_WRITING"}},
        ApplyCase{"IdleAfterARunningStageForEver", word::IDLE, script({stage(word::RUNNING_LOADING, 2)}, word::IDLE),
                  "Firmware update timed out!",
                  "IDLE after a running stage did not change within 120 seconds;" + MAY_RUN, {ENTER, APPLY},
                  {"RUNNING_LOADING"}},
        // 119 s of IDLE between two stages; the same stage again counts as new.
        ApplyCase{"IdleBetweenStagesWithinTheLimit", word::IDLE,
                  script({stage(word::RUNNING_LOADING, 2), stage(word::IDLE, 1190), stage(word::RUNNING_LOADING, 2)},
                         word::OK),
                  "", "", {ENTER, APPLY, RESET}, {"RUNNING_LOADING", "RUNNING_LOADING"}},
        ApplyCase{"FailureAfterAStage", word::IDLE, script({stage(word::RUNNING_VERIFYING, 3)}, 16),
                  "Firmware update failed!", "Manifest signature is missing or invalid.", {ENTER, APPLY},
                  {"RUNNING_VERIFYING"}},
        ApplyCase{"UnknownWordBeforeApplying", 17, script({}, word::OK), "Firmware update failed!",
                  "Unknown UPDATE_STATUS value: UNKNOWN (17)", {ENTER, EXIT}, {}},
        ApplyCase{"UnknownWordWhileApplying", word::IDLE, script({stage(word::RUNNING_LOADING, 2)}, 17),
                  "Firmware update failed!", "Unknown UPDATE_STATUS value: UNKNOWN (17)", {ENTER, APPLY},
                  {"RUNNING_LOADING"}},
        ApplyCase{"OkButStillInUpdateMode", word::IDLE,
                  [] {
                      // With leaveUpdateModeOnOk false the core reports OK but stays in update
                      // mode, so the host's 10 s wait for the mode exit expires and RESET is never
                      // written.
                      PlvUpdateScript stays = script({stage(word::RUNNING_WRITING, 2)}, word::OK);
                      stays.leaveUpdateModeOnOk = false;
                      return stays;
                  }(),
                  "Firmware update mode change timed out!", "Device did not exit update mode within 10 seconds.",
                  {ENTER, APPLY}, {"RUNNING_WRITING"}}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

// Each case injects one OPERATION_UNAVAILABLE (limit 1) on the chosen exchange, and skipFirst
// selects which match fails. With skip 1 on TRIGGER, ENTER passes and APPLY is refused. With skip
// 2 on UPDATE_STATUS, two reads pass and the failed read comes after APPLY.
TEST_F(PlvUpdateFixture, CommunicationLostAroundApplyUpdate) {
    struct Case {
        const char* name;
        uint8_t command;
        uint32_t address;
        uint32_t skip; // matching exchanges let through first
        std::string general;
        std::string detailStart;
        std::vector<uint32_t> triggers;
    };
    for (const Case& c : {
             // The UPDATE_STATUS read before firing: the core is taken out of update mode.
             Case{"read before", READ_COMMAND, PlvCore::UPDATE_STATUS, 0, "", "", {ENTER, EXIT}},
             // Enter is the first trigger write, APPLY_UPDATE the second, refused; no exit follows.
             Case{"trigger", WRITE_COMMAND, PlvCore::TRIGGER, 1, "Unable to determine whether APPLY_UPDATE started.",
                  "The update trigger failed and the device may still be applying the update. ", {ENTER, APPLY}},
             Case{"read after", READ_COMMAND, PlvCore::UPDATE_STATUS, 2, "Unable to determine firmware update result.",
                  "Communication failed after APPLY_UPDATE; the update may still be running. ", {ENTER, APPLY}},
         }) {
        SCOPED_TRACE(c.name);
        camera->clearFaults();
        camera->clearFrames();
        sim::FaultRule rule;
        rule.fault = sim::Fault::errorStatus(sim::wire::status::OPERATION_UNAVAILABLE);
        rule.command = c.command;
        rule.firstAddress = c.address;
        rule.lastAddress = c.address;
        rule.skipFirst = c.skip;
        rule.limit = 1;
        camera->addRule(rule);
        const VoidResult result = update(pattern(100));
        ASSERT_FALSE(result.isOk());
        // The "read before" case has no expected messages, so only its trigger words are checked.
        // The detail is matched by prefix because further text follows it.
        if (!c.general.empty()) {
            EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
            EXPECT_EQ(result.getDetailErrorMessage().rfind(c.detailStart, 0), 0u) << result.getDetailErrorMessage();
        }
        EXPECT_EQ(wordsWrittenAt(PlvCore::TRIGGER), c.triggers);
    }
}

} // namespace
} // namespace core

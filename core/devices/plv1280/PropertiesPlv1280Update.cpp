/*
 * Runs a PLV1280 firmware update: enter update mode, upload the package as a file, apply it, then
 * restart the core. activateUpdateTriggerAndWaitTillFinished is the single entry for update
 * triggers; APPLY_UPDATE goes to applyUpdate, which follows UPDATE_STATUS stage by stage, and the
 * other triggers fire, wait for STATUS to finish and then wait for the update-mode bit to match.
 * All waits poll every 100 ms against bounded timers on the set's wait clock. Failures before
 * APPLY_UPDATE take the core out of update mode again, and failures after it are reported as
 * uncertain.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/Logging.h"
#include "core/WaitClock.h"
#include "core/devices/common/TriggerOperationsZnt.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/PlvStatusReads.h"
#include "core/devices/plv1280/PropertiesPlv1280Update.h"

namespace core {

using connection::MemorySpacePlv1280;

namespace {

using ExclusivePlv1280 = PropertiesPlv1280::ConnectionExclusiveTransactionPlv1280;

// How long the update-mode bit may take to follow a mode change.
constexpr std::chrono::seconds UPDATE_MODE_WINDOW{10};
// From APPLY_UPDATE until UPDATE_STATUS shows that the core has started.
constexpr std::chrono::seconds APPLY_START_WINDOW{10};
// One stage; the limit starts again at every new stage.
constexpr std::chrono::seconds STAGE_WINDOW{120};
// STATUS and UPDATE_STATUS alike.
constexpr std::chrono::milliseconds POLL_PERIOD{100};
// The device-side file name the package is uploaded to.
constexpr const char* UPDATE_PACKAGE_PATH = "/update.utesk";

const std::string UPLOAD_TEXT =
    "Uploading firmware package, please do not close the application or disconnect the device.";
const std::string APPLY_TEXT =
    "Applying firmware update, please do not close the application or disconnect the device.";

// Reads the UPDATE_STATUS word through the shared word reader.
ValueResult<UpdateStatusPlv1280> readPlvUpdateStatus(const Properties::ConnectionExclusiveTransaction& transaction) {
    return readPlvWord<UpdateStatusPlv1280>(transaction, MemorySpacePlv1280::UPDATE_STATUS);
}

VoidResult unknownUpdateStatus(const UpdateStatusPlv1280& status) {
    return VoidResult::createError("Firmware update failed!", "Unknown UPDATE_STATUS value: " + status.toString());
}

VoidResult waitForUpdateMode(const Properties::ConnectionExclusiveTransaction& transaction, bool wanted,
                             WaitClock& clock) {
    // The timer is checked before each read, so a read failure ends the wait at once while a wrong
    // mode is retried until 10 seconds have passed.
    const WaitTimer timer(clock, UPDATE_MODE_WINDOW);
    for (;;) {
        if (timer.timedOut()) {
            return VoidResult::createError("Firmware update mode change timed out!",
                                           wanted ? "Device did not enter update mode within 10 seconds."
                                                  : "Device did not exit update mode within 10 seconds.");
        }
        const ValueResult<StatusPlv1280> status = readPlvStatus(transaction);
        if (!status.isOk()) {
            return status.toVoidResult();
        }
        if (status.getValue().isUpdateMode() == wanted) {
            return VoidResult::createOk();
        }
        clock.sleepFor(POLL_PERIOD);
    }
}

// Before APPLY_UPDATE the core is still only in update mode: take it out again. A
// failure to leave is logged; the error that led here is what the caller hears.
VoidResult leaveUpdateModeAfter(const ExclusivePlv1280& transaction, const VoidResult& error) {
    const VoidResult left =
        transaction.activateUpdateTriggerAndWaitTillFinished(UpdateTriggerPlv1280::EXIT_UPDATE_MODE, ProgressTask());
    if (!left.isOk()) {
        LOG_PROPERTIES(FATAL) << "Failed to exit PLV1280 update mode after pre-apply failure! error - "
                              << left.toString();
    }
    return error;
}

// Fires APPLY_UPDATE and follows UPDATE_STATUS until the core reports an end. Every
// wait is bounded: the start by 10 s, each running stage by 120 s, and an IDLE that
// follows a running stage (the core stopped reporting) by 120 s as well.
VoidResult applyUpdate(const ExclusivePlv1280& transaction, ProgressTask& task) {
    const Properties::ConnectionExclusiveTransaction& exclusive = transaction.getConnectionExclusiveTransaction();
    WaitClock& clock = transaction.getProperties().getWaitClock();

    // The word before firing is kept so a terminal state left from an earlier run is not taken as
    // this run's result.
    const ValueResult<UpdateStatusPlv1280> before = readPlvUpdateStatus(exclusive);
    if (!before.isOk()) {
        return leaveUpdateModeAfter(transaction, before.toVoidResult());
    }
    const std::optional<UpdateStatusPlv1280::Item> initial = before.getValue().getItem();
    if (!initial) {
        return leaveUpdateModeAfter(transaction, unknownUpdateStatus(before.getValue()));
    }
    const VoidResult fired =
        TriggerOperationsZnt::activateTrigger(exclusive, UpdateTriggerPlv1280::APPLY_UPDATE, UpdateTriggerPlv1280::ALL_ITEMS);
    if (!fired.isOk()) {
        return VoidResult::createError(
            "Unable to determine whether APPLY_UPDATE started.",
            "The update trigger failed and the device may still be applying the update. " + fired.toString());
    }

    // Held in an optional so emplace can restart it with a new window for each stage.
    std::optional<WaitTimer> timer;
    timer.emplace(clock, APPLY_START_WINDOW);
    bool runningSeen = false;
    // The running stage (or the IDLE after one) that the timer measures.
    std::optional<UpdateStatusPlv1280::Item> stage;
    for (;;) {
        const ValueResult<UpdateStatusPlv1280> read = readPlvUpdateStatus(exclusive);
        if (!read.isOk()) {
            return VoidResult::createError(
                "Unable to determine firmware update result.",
                "Communication failed after APPLY_UPDATE; the update may still be running. " + read.toString());
        }
        const UpdateStatusPlv1280 status = read.getValue();
        const std::optional<UpdateStatusPlv1280::Item> item = status.getItem();
        if (!item) {
            return unknownUpdateStatus(status);
        }
        // For example, if the word before firing already showed a terminal state and that same
        // state is read again before any running stage, the loop keeps waiting instead of
        // returning it.
        const bool changed = *item != *initial;
        if (status.isRunning()) {
            runningSeen = true;
            // The same running stage keeps its timer; a new one restarts the 120 s window and
            // reports the stage to the task.
            if (stage == item) {
                if (timer->timedOut()) {
                    return VoidResult::createError("Firmware update timed out!",
                                                   status.toString() +
                                                       " did not finish within 120 seconds; the update may still be "
                                                       "running.");
                }
            } else {
                stage = item;
                timer.emplace(clock, STAGE_WINDOW);
                task.sendProgressMessage("Firmware update: " + status.toString());
            }
        } else if (status.isTerminal() && (runningSeen || changed)) {
            // A terminal state that is not OK returns its own failure result.
            if (!status.isOk()) {
                return status.getFailureResult();
            }
            const VoidResult finished =
                TriggerOperationsZnt::waitTillTriggerFinished<StatusPlv1280>(exclusive, MemorySpacePlv1280::STATUS, clock);
            if (!finished.isOk()) {
                return finished;
            }
            return waitForUpdateMode(exclusive, false, clock);
        } else if (!runningSeen) {
            // Not started yet: the word from before, or IDLE.
            if (timer->timedOut()) {
                return VoidResult::createError("Firmware update failed!", "APPLY_UPDATE did not start within 10 seconds.");
            }
        } else {
            // IDLE after a running stage: it may yet go on, but not for ever.
            if (stage != item) {
                stage = item;
                timer.emplace(clock, STAGE_WINDOW);
            } else if (timer->timedOut()) {
                return VoidResult::createError("Firmware update timed out!",
                                               "IDLE after a running stage did not change within 120 seconds; the "
                                               "update may still be running.");
            }
        }
        clock.sleepFor(POLL_PERIOD);
    }
}

} // namespace

VoidResult PropertiesPlv1280::ConnectionExclusiveTransactionPlv1280::activateUpdateTriggerAndWaitTillFinished(
    UpdateTriggerPlv1280::Item item, ProgressTask task) const {
    if (item == UpdateTriggerPlv1280::APPLY_UPDATE) {
        // APPLY_UPDATE uses the task passed in for stage messages; the other triggers do not use
        // it.
        return applyUpdate(*this, task);
    }
    const VoidResult fired = TriggerOperationsZnt::activateTrigger(m_transaction, item, UpdateTriggerPlv1280::ALL_ITEMS);
    if (!fired.isOk()) {
        return fired;
    }
    WaitClock& clock = getProperties().getWaitClock();
    const VoidResult finished =
        TriggerOperationsZnt::waitTillTriggerFinished<StatusPlv1280>(m_transaction, MemorySpacePlv1280::STATUS, clock);
    if (!finished.isOk()) {
        return finished;
    }
    // The trigger counts as done only when the update-mode bit matches: set after
    // ENTER_UPDATE_MODE, clear after any other trigger.
    return waitForUpdateMode(m_transaction, item == UpdateTriggerPlv1280::ENTER_UPDATE_MODE, clock);
}

VoidResult PropertiesPlv1280::updateFirmwareData(std::span<const uint8_t> package, ProgressController controller) {
    // An empty package fails before any device access.
    if (package.empty()) {
        const VoidResult missing = VoidResult::createError("Invalid firmware!", "PLV1280 .utesk data is missing.");
        controller.sendErrorMessage(missing.toString());
        return missing;
    }
    {
        // The transaction lives in this block so it is released before the reset, which opens its
        // own.
        const ConnectionExclusiveTransactionPlv1280 transaction = createConnectionExclusiveTransactionPlv1280(false);
        {
            ProgressTask entering = controller.createTaskUnbound("Entering firmware update mode...", false);
            // Its own empty task is passed in; messages go to the entering task.
            const VoidResult entered =
                transaction.activateUpdateTriggerAndWaitTillFinished(UpdateTriggerPlv1280::ENTER_UPDATE_MODE, ProgressTask());
            if (!entered.isOk()) {
                entering.sendErrorMessage(entered.toString());
                return entered;
            }
        }
        {
            // Advances saturate at 32 bits; so does the total.
            const auto total = static_cast<int32_t>(
                std::min<size_t>(package.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
            ProgressTask upload = controller.createTaskBound(UPLOAD_TEXT, total, false);
            const VoidResult uploaded = getDeviceInterfacePlv1280().writeFile(UPDATE_PACKAGE_PATH, package, upload);
            if (!uploaded.isOk()) {
                // Update mode is left before the upload error is reported; a failure to leave is
                // only logged and the upload error is returned.
                const VoidResult left = transaction.activateUpdateTriggerAndWaitTillFinished(
                    UpdateTriggerPlv1280::EXIT_UPDATE_MODE, ProgressTask());
                upload.sendErrorMessage(uploaded.toString());
                if (!left.isOk()) {
                    LOG_PROPERTIES(FATAL) << "Failed to exit PLV1280 update mode after setup failure! error - "
                                          << left.toString();
                }
                return uploaded;
            }
        }
        ProgressTask applying = controller.createTaskUnbound(APPLY_TEXT, false);
        const VoidResult applied =
            transaction.activateUpdateTriggerAndWaitTillFinished(UpdateTriggerPlv1280::APPLY_UPDATE, applying);
        // No exit from update mode here: applyUpdate already left it for failures before firing,
        // and after firing the core may still be updating.
        if (!applied.isOk()) {
            applying.sendErrorMessage(applied.toString());
            return applied;
        }
    }
    // The reset takes the set's lock itself.
    return resetCoreImpl(ResetTrigger::SOFTWARE_RESET, "Restarting updated core...", controller);
}

} // namespace core

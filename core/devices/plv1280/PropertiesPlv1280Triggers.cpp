/*
 * Runs device triggers on the PLV1280 core: the tables map common and reset trigger items to a
 * value in the TRIGGER space and the device types allowed to fire it. Firing goes through
 * TriggerOperationsZnt, which then polls the STATUS word until the trigger is done. Admin login
 * writes the password, fires the login trigger, checks STATUS for admin mode and then switches the
 * device type and memory map in place. A core reset fires its trigger, pauses for the link in use,
 * and retries reconnecting until a time window runs out.
 */
#include <optional>
#include <span>
#include <vector>

#include "core/HexToken.h"
#include "core/Logging.h"
#include "core/devices/common/TriggerOperationsZnt.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/PlvStatusReads.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/properties/PropertyIdList.h"

namespace core {

using connection::MemorySpacePlv1280;

namespace {

// The unnamed reset trigger that asks the core to check the written password.
constexpr auto ADMIN_LOGIN_TRIGGER = static_cast<ResetTrigger::Item>(5);

TriggerDescriptor trigger(uint32_t value, std::set<DeviceType> types) {
    // Every descriptor here points at the TRIGGER space; only the value and the allowed device
    // types differ.
    return {MemorySpacePlv1280::TRIGGER, value, std::move(types)};
}

// Sent to the task, then returned.
VoidResult reported(ProgressTask& task, const VoidResult& result) {
    // The same result is returned unchanged, so callers can report and return in one step.
    if (!result.isOk()) {
        task.sendErrorMessage(result.toString());
    }
    return result;
}

} // namespace

const std::map<CommonTrigger::Item, TriggerDescriptor>& PropertiesPlv1280::getCommonTriggerDescriptors() {
    // The table is a function-local static, built once on first use; items missing from it are
    // reported as unsupported.
    static const std::map<CommonTrigger::Item, TriggerDescriptor> TABLE = {
        {CommonTrigger::NUC_OFFSET_UPDATE, trigger(0x4, {DevicesPlv1280::MAIN_USER, DevicesPlv1280::MAIN_ADMIN})},
        {CommonTrigger::SET_SELECTED_PRESET, trigger(0x8, {DevicesPlv1280::MAIN_USER, DevicesPlv1280::MAIN_ADMIN})},
        {static_cast<CommonTrigger::Item>(4), trigger(0x40000000, {DevicesPlv1280::MAIN_ADMIN})},
        {static_cast<CommonTrigger::Item>(5), trigger(0x20000000, {DevicesPlv1280::MAIN_ADMIN})},
    };
    return TABLE;
}

const std::map<ResetTrigger::Item, TriggerDescriptor>& PropertiesPlv1280::getResetTriggerDescriptors() {
    static const std::map<ResetTrigger::Item, TriggerDescriptor> TABLE = {
        {ResetTrigger::SOFTWARE_RESET, trigger(0x1, {DevicesPlv1280::MAIN_USER, DevicesPlv1280::MAIN_ADMIN})},
        {ResetTrigger::RESET_TO_FACTORY_DEFAULT, trigger(0x10, {DevicesPlv1280::MAIN_USER, DevicesPlv1280::MAIN_ADMIN})},
        {ADMIN_LOGIN_TRIGGER, trigger(0x80000000, {DevicesPlv1280::MAIN_USER, DevicesPlv1280::MAIN_ADMIN})},
    };
    return TABLE;
}

bool PropertiesPlv1280::supportsCommonTrigger(CommonTrigger::Item item) {
    // A trigger is supported exactly when it has an entry in the table.
    return getCommonTriggerDescriptors().count(item) != 0;
}

bool PropertiesPlv1280::supportsResetTrigger(ResetTrigger::Item item) {
    return getResetTriggerDescriptors().count(item) != 0;
}

VoidResult PropertiesPlv1280::ConnectionExclusiveTransactionPlv1280::activateCommonTriggerAndWaitTillFinished(
    CommonTrigger::Item item) const {
    // Waiting only starts once firing succeeded, and a failed wait is returned to the caller.
    const VoidResult fired = TriggerOperationsZnt::activateTrigger(m_transaction, item, getCommonTriggerDescriptors());
    if (!fired.isOk()) {
        return fired;
    }
    return TriggerOperationsZnt::waitTillTriggerFinished<StatusPlv1280>(m_transaction, MemorySpacePlv1280::STATUS,
                                                                         getProperties().getWaitClock());
}

VoidResult PropertiesPlv1280::ConnectionExclusiveTransactionPlv1280::activateResetTriggerAndWaitTillFinished(
    ResetTrigger::Item item) const {
    const VoidResult fired = TriggerOperationsZnt::activateTrigger(m_transaction, item, getResetTriggerDescriptors());
    if (!fired.isOk()) {
        return fired;
    }
    // A restarting core stops answering: neither a time-out nor a failed read matters.
    TriggerOperationsZnt::waitTillTriggerFinished<StatusPlv1280>(m_transaction, MemorySpacePlv1280::STATUS,
                                                                  getProperties().getWaitClock());
    return VoidResult::createOk();
}

VoidResult PropertiesPlv1280::setAdminMode(const std::string& password, ProgressController controller) {
    // The password is checked as a lowercase hex token of the fixed size before any device access.
    const VoidResult valid = utils::validateLowercaseHexToken(password, ADMIN_PASSWORD_SIZE, "admin password");
    if (!valid.isOk()) {
        return valid;
    }
    ProgressTask task = controller.createTaskUnbound("Setting admin mode...", false);
    // The exclusive transaction is taken before the device type is checked, so the check and the
    // login see the same connection state.
    const ConnectionExclusiveTransactionPlv1280 transaction = createConnectionExclusiveTransactionPlv1280(false);
    // Already in admin mode: nothing is written and the call succeeds.
    if (getDeviceType() == DevicesPlv1280::MAIN_ADMIN) {
        return VoidResult::createOk();
    }
    const ConnectionExclusiveTransaction& exclusive = transaction.getConnectionExclusiveTransaction();
    // Marked secret all the way to the engine: the password reaches no log record.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(password.data()), password.size());
    const VoidResult written = exclusive.writeData<uint8_t>(bytes, MemorySpacePlv1280::ADMIN_PASSWORD.firstAddress,
                                                            connection::PayloadVisibility::SECRET);
    if (!written.isOk()) {
        // Each step stops at its first failure, and the error is both sent to the progress task
        // and returned.
        return reported(task, written);
    }
    const VoidResult fired = TriggerOperationsZnt::activateTrigger(exclusive, ADMIN_LOGIN_TRIGGER,
                                                                   getResetTriggerDescriptors());
    if (!fired.isOk()) {
        return reported(task, fired);
    }
    const VoidResult finished =
        TriggerOperationsZnt::waitTillTriggerFinished<StatusPlv1280>(exclusive, MemorySpacePlv1280::STATUS,
                                                                      getWaitClock());
    if (!finished.isOk()) {
        return reported(task, finished);
    }
    const ValueResult<StatusPlv1280> status = readPlvStatus(exclusive);
    if (!status.isOk()) {
        return reported(task, status.toVoidResult());
    }
    // A finished trigger is not enough: the core must report admin mode in STATUS, so a wrong
    // password ends here.
    if (!status.getValue().isAdminMode()) {
        return reported(task, VoidResult::createError("Setting admin mode failed!", "Device did not enter admin mode."));
    }
    {
        // In place: the link stays, only the device type and the map change.
        const auto state = createConnectionStateTransactionDataFromConnectionExclusiveTransaction(exclusive);
        // The device type and the memory map are switched together so later accesses use the admin
        // address layout.
        state->setCurrentDeviceType(DevicesPlv1280::MAIN_ADMIN);
        getDeviceInterfacePlv1280().setMemorySpace(MemorySpacePlv1280::getDeviceSpace(DevicesPlv1280::MAIN_ADMIN));
    }
    // STATUS is refreshed so the property shows the new mode.
    transaction.getPropertiesTransaction().refreshValue(PropertyIdList::STATUS);
    return VoidResult::createOk();
}

VoidResult PropertiesPlv1280::resetCoreImpl(ResetTrigger::Item item, const std::string& message,
                                            ProgressController controller) {
    const ConnectionExclusiveTransactionPlv1280 transaction = createConnectionExclusiveTransactionPlv1280(false);
    // The link kind is taken from which connection info is present; with neither, no pause or
    // reconnect could be chosen.
    const bool overUart = m_uartPortInfo.has_value();
    const bool overHlx = m_hlxDevice.has_value();
    if (!overUart && !overHlx) {
        return VoidResult::createError("Reset failed!", "Unable to determine current connection.");
    }
    // A running stream is stopped first; if stopping fails it is only logged and the reset goes
    // on.
    if (const auto stream = getStreamImpl(); stream.isOk() && stream.getValue()) {
        const VoidResult stopped = stream.getValue()->stopStream();
        if (!stopped.isOk()) {
            LOG_PROPERTIES(FATAL) << "Failed to stop stream while running reset trigger! error - "
                                  << stopped.toString();
        }
    }
    // Kept open while the core restarts: the reconnect takes the port up again.
    const connection::UartLinkHold::Scope hold(m_uartHold, m_dataLink);
    // Held in an optional so it can be ended before the second task starts.
    std::optional<ProgressTask> first = controller.createTaskUnbound(message, false);
    const VoidResult fired = transaction.activateResetTriggerAndWaitTillFinished(item);
    if (!fired.isOk()) {
        return fired;
    }
    // The state transaction is opened after the trigger succeeded and is used for every reconnect
    // attempt.
    const ConnectionStateTransaction state = transaction.openConnectionStateTransaction();
    first.reset();
    ProgressTask second = controller.createTaskUnbound("Resetting core...", false);
    WaitClock& clock = getWaitClock();
    // Over HLX the HLX pause is used, with the UART pause added when UART is present too; UART
    // alone waits only the UART pause.
    if (overHlx) {
        clock.sleepFor(HLX_RESET_PAUSE);
        if (overUart) {
            clock.sleepFor(UART_RESET_PAUSE);
        }
    } else {
        clock.sleepFor(UART_RESET_PAUSE);
    }
    const WaitTimer timer(clock, RESET_RECONNECT_WINDOW);
    for (;;) {
        // The timer is checked before each attempt, so reconnects are tried every
        // RESET_RECONNECT_PAUSE until RESET_RECONNECT_WINDOW has passed.
        if (timer.timedOut()) {
            return VoidResult::createError("Reset failed!", "Unable to reconnect to PLV1280 after reset.");
        }
        if (state.reconnectCore().isOk()) {
            second.sendProgressMessage("Successful reset.");
            return VoidResult::createOk();
        }
        clock.sleepFor(RESET_RECONNECT_PAUSE);
    }
}

VoidResult PropertiesPlv1280::resetCore(ProgressController controller) {
    // The software reset, under its own progress message.
    return resetCoreImpl(ResetTrigger::SOFTWARE_RESET, "Resetting core...", controller);
}

VoidResult PropertiesPlv1280::resetToFactoryDefault(ProgressController controller) {
    // The same sequence with the factory-default trigger.
    return resetCoreImpl(ResetTrigger::RESET_TO_FACTORY_DEFAULT, "Resetting to factory default...", controller);
}

} // namespace core

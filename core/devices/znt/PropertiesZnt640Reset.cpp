/*
 * Restarts a ZNT640 core and moves it into the administrator role. Each public reset opens an
 * exclusive connection transaction and hands a reset trigger to resetCoreImpl. That function stops
 * a running stream, holds the UART link, fires the trigger through the transaction and waits for
 * it, then pauses by endpoint kind and reconnects. setAdminMode writes a key derived from the hex
 * password before such a restart, then reads the role from a fresh STATUS word. Common triggers go
 * through the same transaction and drop the cached dead-pixel lists they change.
 */
#include <cctype>

#include "core/Format.h"
#include "core/Logging.h"
#include "core/devices/common/TriggerOperationsZnt.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/PropertyIdList.h"

namespace core {

namespace {

// The role follows the STATUS word, which is read afresh: a cached word may be
// from before a restart.
bool isAdmin(const Properties::PropertiesTransaction& transaction) {
    transaction.refreshValue(PropertyIdList::STATUS);
    const auto role = transaction.getValue<LoginRole::Item>(PropertyIdList::LOGIN_ROLE);
    // False both when the role cannot be read and when it reads as any role other than ADMIN.
    return role.hasOkValue() && role->getValue() == LoginRole::ADMIN;
}

// Value of one hex character, 0 to 15, or -1 for anything else; 'B' and 'b' both give 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // The cast to unsigned char keeps std::tolower defined for chars with the high bit set.
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

} // namespace

// Fires the trigger found in the model's reset table and reports only a failure to fire. The wait
// result is dropped, so success means the request was sent, not that the core finished.
VoidResult PropertiesZnt640::ConnectionExclusiveTransactionZnt640::activateResetTriggerAndWaitTillFinished(
    ResetTrigger::Item trigger) const {
    PropertiesZnt640& set = getProperties();
    const VoidResult fired = TriggerOperationsZnt::activateTrigger(m_transaction, trigger, set.m_model.resetTriggers);
    if (!fired.isOk()) {
        return fired;
    }
    // A restarting core stops answering: neither a time-out nor a failed read matters.
    TriggerOperationsZnt::waitTillTriggerFinished<StatusZnt640>(m_transaction, connection::MemorySpaceZnt640::STATUS,
                                                                 set.getWaitClock());
    return VoidResult::createOk();
}

// Same firing path over the common table, but here the wait result is returned to the caller.
VoidResult PropertiesZnt640::ConnectionExclusiveTransactionZnt640::activateCommonTriggerAndWaitTillFinished(
    CommonTrigger::Item trigger) const {
    PropertiesZnt640& set = getProperties();
    const VoidResult fired = TriggerOperationsZnt::activateTrigger(m_transaction, trigger, set.m_model.commonTriggers);
    if (!fired.isOk()) {
        return fired;
    }
    // The cleaned list is read from the device next time, even if the wait fails.
    if (trigger == CommonTrigger::CLEAN_DP) {
        getPropertiesTransaction().resetValue(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
    } else if (trigger == static_cast<CommonTrigger::Item>(4)) {
        getPropertiesTransaction().resetValue(PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT);
    }
    return TriggerOperationsZnt::waitTillTriggerFinished<StatusZnt640>(
        m_transaction, connection::MemorySpaceZnt640::STATUS, set.getWaitClock());
}

// Shared by every reset path. The caller supplies the exclusive transaction, so a key write or
// firmware write already done through it comes before the restart. Returns at the first failure of
// either the trigger or the reconnect.
VoidResult PropertiesZnt640::resetCoreImpl(ResetTrigger::Item trigger, const std::string& title,
                                           const std::optional<Baudrate::Item>& baudrate,
                                           ProgressController controller,
                                           ConnectionExclusiveTransactionZnt640& transaction) {
    // Only a stream that exists is stopped: a reset never opens a video device.
    if (m_dataLink && dynamic_cast<IStreamSource*>(m_dataLink.get()) != nullptr) {
        const auto stream = getStreamImpl();
        if (stream.isOk() && stream.getValue()) {
            const VoidResult stopped = stream.getValue()->stopStream();
            // A stream that will not stop is only logged; the reset still goes ahead.
            if (!stopped.isOk()) {
                LOG_PROPERTIES(FATAL) << "Failed to stop stream while running reset trigger! error - "
                                      << stopped.toString();
            }
        }
    }
    // Kept open while the core restarts: the reconnect takes the port up again.
    const connection::UartLinkHold::Scope hold(m_uartHold, m_dataLink);
    // The first task covers firing and waiting; it is ended at the reset below, before the second
    // task is created.
    std::optional<ProgressTask> first = controller.createTaskUnbound(title, false);
    const VoidResult fired = transaction.activateResetTriggerAndWaitTillFinished(trigger);
    if (!fired.isOk()) {
        return fired;
    }
    // Opened only after the trigger has been fired and waited for, and used for the reconnect.
    const ConnectionStateTransaction state = transaction.openConnectionStateTransaction();
    first.reset();
    ProgressTask second = controller.createTaskUnbound("Resetting core...", false);
    // Both pauses apply in turn if the last endpoint set both flags.
    if (m_lastEndpoint.ebusDevice) {
        getWaitClock().sleepFor(GIGE_RESET_PAUSE);
    }
    if (m_lastEndpoint.hlxDevice) {
        getWaitClock().sleepFor(HLX_RESET_PAUSE);
    }
    // The three public resets and setAdminMode pass std::nullopt here, while the firmware update
    // passes the rate it read.
    const VoidResult reconnected = state.reconnectCoreAfterReset(baudrate);
    if (!reconnected.isOk()) {
        return reconnected;
    }
    second.sendProgressMessage("Successful reset.");
    return VoidResult::createOk();
}

// Each public reset builds its own exclusive transaction with false and only chooses the trigger
// and the task title.
VoidResult PropertiesZnt640::resetCore(ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionZnt640(false);
    return resetCoreImpl(ResetTrigger::SOFTWARE_RESET, "Resetting core...", std::nullopt, controller, transaction);
}

VoidResult PropertiesZnt640::resetToFactoryDefault(ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionZnt640(false);
    return resetCoreImpl(ResetTrigger::RESET_TO_FACTORY_DEFAULT, "Resetting to factory default...", std::nullopt,
                         controller, transaction);
}

VoidResult PropertiesZnt640::resetFromLoader(ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionZnt640(false);
    return resetCoreImpl(ResetTrigger::RESET_FROM_LOADER, "Restarting core...", std::nullopt, controller,
                         transaction);
}

// An admin core returns at once without touching the device. Otherwise the key is written to
// ADMIN_KEY_ADDRESS, reset item 5 restarts and reconnects the core, and the role is read again. A
// successful reset says nothing about whether the key was accepted, so the second check is needed.
VoidResult PropertiesZnt640::setAdminMode(const std::string& password, ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionZnt640(false);
    if (isAdmin(transaction.getPropertiesTransaction())) {
        return VoidResult::createOk();
    }
    const ValueResult<std::vector<uint8_t>> key = passwordToAdminKey(password);
    if (!key.isOk()) {
        return key.toVoidResult();
    }
    // Marked secret all the way to the engine: the key reaches no log.
    const VoidResult written = transaction.getConnectionExclusiveTransaction().writeData<uint8_t>(
        std::span<const uint8_t>(key.getValue()), ADMIN_KEY_ADDRESS, connection::PayloadVisibility::SECRET);
    if (!written.isOk()) {
        return written;
    }
    const VoidResult reset = resetCoreImpl(static_cast<ResetTrigger::Item>(5), "Setting admin mode...", std::nullopt,
                                           controller, transaction);
    if (!reset.isOk()) {
        return reset;
    }
    if (!isAdmin(transaction.getPropertiesTransaction())) {
        return VoidResult::createError("Role change failed!", "");
    }
    return VoidResult::createOk();
}

// Turns the hex password into key bytes: each character pair becomes one byte, high digit first,
// then each group of four bytes is reversed. Example: pairs 12 34 56 78 become key bytes 78 56 34
// 12.
ValueResult<std::vector<uint8_t>> PropertiesZnt640::passwordToAdminKey(const std::string& password) {
    // A wrong length is rejected before any character is looked at; the detail gives the actual
    // and expected lengths.
    if (password.size() != ACCESS_RIGHTS_PASSWORD_SIZE) {
        return ValueResult<std::vector<uint8_t>>::createError(
            "Invalid password!",
            utils::format("invalid length: {} expected: {}", password.size(), ACCESS_RIGHTS_PASSWORD_SIZE));
    }
    std::vector<uint8_t> pairs;
    pairs.reserve(ACCESS_RIGHTS_PASSWORD_SIZE / 2);
    for (size_t position = 0; position < password.size(); position += 2) {
        const int high = hexDigit(password[position]);
        const int low = hexDigit(password[position + 1]);
        if (high < 0 || low < 0) {
            // The offset, never the characters: the detail must not show the password.
            return ValueResult<std::vector<uint8_t>>::createError(
                "Invalid password!", utils::format("not hex number at position {}", position));
        }
        pairs.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    // Four numbers written most significant digit first, each stored least significant byte first.
    std::vector<uint8_t> key(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Index (i / 4) * 4 + 3 - i % 4: for i = 5 it is 4 + 3 - 1 = 6, so key[5] takes pairs[6].
        key[i] = pairs[(i / 4) * 4 + 3 - i % 4];
    }
    return key;
}

} // namespace core

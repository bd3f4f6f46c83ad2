/*
 * Runs triggers, resets, persistence saves and firmware updates on the active model. Simple
 * triggers go straight to the target. Resets and the firmware update run inside withRebuild, so
 * the property id list is rebuilt whether they return or raise. Calls taking a string turn it into
 * the enum with stringValueToEnum first, so a bad name raises before the camera is touched. Where
 * ZNT and PLV1280 models lack a common method, IS_ZNT picks the branch at compile time.
 */
#include "python/CoreManager.h"

#include <optional>
#include <type_traits>

#include "core/Logging.h"
#include "core/progress/ProgressController.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyWriteOutcome.h"
#include "python/PythonCommon.h"

namespace python {

namespace {

using core::PropertyIdList;

// This is true for PropertiesZnt640 and any class derived from it, after stripping the reference
// and const that the lambdas' auto& parameter brings.
template <typename Model>
constexpr bool IS_ZNT = std::is_base_of_v<core::PropertiesZnt640, std::remove_cvref_t<Model>>;

// A value the update needs to decide whether the package fits this core.
template <typename T>
T readValue(const core::Properties::PropertiesTransaction& transaction, core::PropertyId id) {
    const auto value = transaction.getValue<T>(id);
    // No value for the id raises here, and a value holding an error raises in resultToValue.
    if (!value) {
        throw std::runtime_error("bad optional access");
    }
    return resultToValue(*value);
}

} // namespace

bool CoreManager::supportsCommonTrigger(core::CommonTrigger::Item trigger) const {
    return m_target->supportsCommonTrigger(trigger);
}

bool CoreManager::supportsCommonTriggerString(const std::string& trigger) const {
    return supportsCommonTrigger(stringValueToEnum<core::CommonTrigger>(trigger));
}

bool CoreManager::supportsResetTrigger(core::ResetTrigger::Item trigger) const {
    return m_target->supportsResetTrigger(trigger);
}

bool CoreManager::supportsResetTriggerString(const std::string& trigger) const {
    return supportsResetTrigger(stringValueToEnum<core::ResetTrigger>(trigger));
}

void CoreManager::activateCommonTrigger(core::CommonTrigger::Item trigger) {
    // This blocks until the target reports the trigger finished, then raises on its error.
    verifyVoidResult(m_target->activateCommonTriggerAndWaitTillFinished(trigger, false));
}

void CoreManager::activateCommonTriggerString(const std::string& trigger) {
    activateCommonTrigger(stringValueToEnum<core::CommonTrigger>(trigger));
}

// This is shorthand for the NUC_OFFSET_UPDATE common trigger, with the same wait and error
// handling.
void CoreManager::runNucOffsetUpdate() {
    activateCommonTrigger(core::CommonTrigger::NUC_OFFSET_UPDATE);
}

// withRebuild refreshes the id list whether the reset returns or raises.
void CoreManager::resetCore() {
    withRebuild([this] {
        LOG_CONNECTION(CRITICAL) << "running reset";
        verifyVoidResult(onActiveModel([](auto& model) { return model.resetCore(core::ProgressController()); }));
        LOG_CONNECTION(CRITICAL) << "finished reset";
    });
}

void CoreManager::resetToFactoryDefault() {
    withRebuild([this] {
        verifyVoidResult(
            onActiveModel([](auto& model) { return model.resetToFactoryDefault(core::ProgressController()); }));
    });
}

// For RESET_TO_LOADER the current baud rate is read before the reset so it can be handed to the
// ZNT reset. Other triggers pass an empty optional.
void CoreManager::activateResetTriggerAndReconnect(core::ResetTrigger::Item trigger) {
    withRebuild([this, trigger] {
        std::optional<core::Baudrate::Item> baudrate;
        if (trigger == core::ResetTrigger::RESET_TO_LOADER) {
            // Empty over GigE: only a UART link is set back to its rate.
            baudrate = onActiveModel([](auto& model) {
                const auto transaction = model.createPropertiesTransaction();
                return model.getCurrentBaudrate(transaction);
            });
        }
        verifyVoidResult(onActiveModel([trigger, &baudrate](auto& model) {
            // ZNT models run resetCoreImpl with the trigger inside their exclusive transaction.
            // The PLV1280 has no such call, so the trigger is mapped onto its own reset functions
            // and the baud rate read above goes unused.
            if constexpr (IS_ZNT<decltype(model)>) {
                auto transaction = model.createConnectionExclusiveTransactionZnt640(false);
                return model.resetCoreImpl(trigger, "Activating trigger...", baudrate, core::ProgressController(),
                                           transaction);
            } else {
                if (!model.supportsResetTrigger(trigger)) {
                    return core::VoidResult::createError("Unsupported reset trigger.", "");
                }
                // The factory reset is the model's own: a soft reset would report
                // success and leave the settings as they were.
                if (trigger == core::ResetTrigger::RESET_TO_FACTORY_DEFAULT) {
                    return model.resetToFactoryDefault(core::ProgressController());
                }
                return model.resetCore(core::ProgressController());
            }
        }));
    });
}

void CoreManager::activateResetTriggerAndReconnectString(const std::string& trigger) {
    activateResetTriggerAndReconnect(stringValueToEnum<core::ResetTrigger>(trigger));
}

// Only the PLV1280 saves a persistence group. On ZNT models the call raises "Unsupported
// operation.".
void CoreManager::savePersistanceGroup(core::PersistenceGroup::Item group) {
    verifyVoidResult(onActiveModel([group](auto& model) {
        if constexpr (IS_ZNT<decltype(model)>) {
            return core::VoidResult::createError("Unsupported operation.",
                                                 "Persistence group saving is only supported for PLV1280.");
        } else {
            // The group is written to GROUP_SAVE_TRIGGER through the exclusive transaction's
            // properties transaction.
            const auto transaction = model.createConnectionExclusiveTransactionPlv1280(false);
            // The save task's outcome, a wait that timed out included.
            return core::writeValueOutcome<core::PersistenceGroup::Item>(transaction.getPropertiesTransaction(),
                                                                         PropertyIdList::GROUP_SAVE_TRIGGER, group);
        }
    }));
}

// The package is read before withRebuild, so a read failure skips the rebuild. Inside it, the
// plugin type, main version and loader version are read from the active model; the loader version
// is read only when enabled and readable, and otherwise stays 0.0.0. validateForCore must accept
// the package against these values before updateFirmware writes it.
void CoreManager::updateFirmware(const std::string& firmwarePath) {
    // A package that cannot be read changes nothing, not even the id list. Held where
    // it was read: a copy would hold the package twice.
    const auto read = m_target->readFirmwareFromFile(firmwarePath);
    const FirmwareUpdate& package = resultToValue(read);
    withRebuild([this, &package] {
        core::Version loaderVersion{0, 0, 0};
        core::Version mainVersion{0, 0, 0};
        core::Plugin::Item plugin{};
        onActiveModel([&](auto& model) {
            const auto transaction = model.createPropertiesTransaction();
            plugin = readValue<core::Plugin::Item>(transaction, PropertyIdList::PLUGIN_TYPE);
            mainVersion = readValue<core::Version>(transaction, PropertyIdList::MAIN_FIRMWARE_VERSION);
            if (transaction.isPropertyEnabled(PropertyIdList::LOADER_FIRMWARE_VERSION) &&
                transaction.isPropertyReadable(PropertyIdList::LOADER_FIRMWARE_VERSION)) {
                loaderVersion = readValue<core::Version>(transaction, PropertyIdList::LOADER_FIRMWARE_VERSION);
            }
        });
        verifyVoidResult(package.validateForCore(loaderVersion, mainVersion, plugin));
        verifyVoidResult(m_target->updateFirmware(package, core::ProgressController()));
    });
}

} // namespace python

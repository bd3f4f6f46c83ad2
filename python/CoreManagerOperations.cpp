#include <stdexcept>

#include "python/CoreManager.h"

// Triggers, resets, persistence and the firmware update.
namespace python {

namespace {

[[noreturn]] void notImplemented() {
    throw std::runtime_error("Not implemented");
}

} // namespace

void CoreManager::resetCore() {
    notImplemented();
}

void CoreManager::resetToFactoryDefault() {
    notImplemented();
}

void CoreManager::savePersistanceGroup(core::PersistenceGroup::Item group) {
    notImplemented();
}

void CoreManager::activateCommonTrigger(core::CommonTrigger::Item trigger) {
    notImplemented();
}

void CoreManager::activateCommonTriggerString(const std::string& trigger) {
    notImplemented();
}

bool CoreManager::supportsCommonTrigger(core::CommonTrigger::Item trigger) const {
    notImplemented();
}

bool CoreManager::supportsCommonTriggerString(const std::string& trigger) const {
    notImplemented();
}

void CoreManager::activateResetTriggerAndReconnect(core::ResetTrigger::Item trigger) {
    notImplemented();
}

void CoreManager::activateResetTriggerAndReconnectString(const std::string& trigger) {
    notImplemented();
}

bool CoreManager::supportsResetTrigger(core::ResetTrigger::Item trigger) const {
    notImplemented();
}

bool CoreManager::supportsResetTriggerString(const std::string& trigger) const {
    notImplemented();
}

void CoreManager::runNucOffsetUpdate() {
    notImplemented();
}

void CoreManager::updateFirmware(const std::string& firmwarePath) {
    notImplemented();
}

} // namespace python

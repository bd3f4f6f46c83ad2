/*
 * Forwards each test-control call to the process-wide Backend singleton. The queries and
 * clearCalls look the camera up with knownCamera, while setEnumValue uses camera, the camera of
 * the current script. Calls and counters are copied while that camera's mutex is held, so the
 * caller gets a snapshot.
 */
#include "ScriptedEbus.h"

#include "ScriptedBackend.h"

namespace ebusscript {

void reload() {
    // With force set, the script is read even when its text is unchanged.
    Backend::get().script(true);
}

std::string scriptError() {
    return Backend::get().script()->error;
}

std::vector<std::string> calls(const std::string& connectionId) {
    const auto camera = Backend::get().knownCamera(connectionId);
    if (!camera) {
        // A connection id with no camera gives an empty list, not an error.
        return {};
    }
    std::lock_guard lock(camera->mutex);
    // The copy is made while the lock is still held.
    return camera->calls;
}

void clearCalls(const std::string& connectionId) {
    if (const auto camera = Backend::get().knownCamera(connectionId)) {
        std::lock_guard lock(camera->mutex);
        camera->calls.clear();
    }
}

SerialCounters serialCounters(const std::string& connectionId) {
    const auto camera = Backend::get().knownCamera(connectionId);
    if (!camera) {
        return {};
    }
    std::lock_guard lock(camera->mutex);
    return camera->serial;
}

std::vector<IpConfiguration> ipConfigurations() {
    return Backend::get().ipConfigurations();
}

std::vector<std::string> configurationPaths() {
    return Backend::get().configurationPaths();
}

std::string enumValue(const std::string& connectionId, const std::string& name) {
    const auto camera = Backend::get().knownCamera(connectionId);
    return camera ? camera->enumValue(name) : std::string();
}

void setEnumValue(const std::string& connectionId, const std::string& name, const std::string& value) {
    // An id with no camera in the current script is ignored without notice.
    if (const auto camera = Backend::get().camera(connectionId)) {
        camera->setEnumValue(name, value);
    }
}

void disconnect(const std::string& connectionId) {
    Backend::get().setConnected(connectionId, false);
}

void reconnect(const std::string& connectionId) {
    Backend::get().setConnected(connectionId, true);
}

uint32_t liveDeviceCount() {
    return Backend::get().liveDeviceCount();
}

uint32_t registeredSinkCount() {
    return Backend::get().registeredSinkCount();
}

uint32_t outstandingBuffers() {
    return Backend::get().outstandingBuffers.load();
}

} // namespace ebusscript

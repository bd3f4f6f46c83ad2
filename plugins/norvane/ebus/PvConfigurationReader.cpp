/*
 * Reads the scripted configuration file and replays restores onto devices. Load parses the text
 * into a list of named device configurations; Restore records the named restore on the device's
 * camera and succeeds or fails as the file says. Load must come first, and GetDeviceCount tells
 * how many indexes are valid.
 */
#include "PvConfigurationReader.h"

#include <fstream>
#include <sstream>

#include "PvDevice.h"
#include "ScriptedBackend.h"

// The file is text: "pvcfg" on the first line that is not a comment, then one line
// "device NAME" per device configuration, "device NAME fail" for one that cannot be restored.
PvResult PvConfigurationReader::Load(const PvString& path) {
    // Cleared first, so a failed load leaves no configurations rather than the previous ones.
    m_devices.clear();
    // The path is recorded even when the file cannot be opened.
    ebusscript::Backend::get().recordConfigurationPath(path.GetAscii());
    std::ifstream file(path.GetAscii());
    if (!file) {
        return PvResult(PvResult::Code::CANNOT_OPEN_FILE, "cannot read the configuration file");
    }
    std::string line;
    bool headerSeen = false;
    std::vector<DeviceConfiguration> devices;
    while (std::getline(file, line)) {
        // Text from '#' on is dropped; a line left without words is skipped, so blank and comment
        // lines may appear anywhere.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) {
            continue;
        }
        if (!headerSeen) {
            if (word != "pvcfg") {
                return PvResult(PvResult::Code::INVALID_DATA, "not a configuration file");
            }
            headerSeen = true;
            continue;
        }
        DeviceConfiguration device;
        std::string flag;
        // "device cam fail" sets fails; "device cam extra", "camera x" or a bare "device" is
        // rejected.
        if (word != "device" || !(words >> device.name)) {
            return PvResult(PvResult::Code::INVALID_DATA, "bad configuration line");
        }
        if (words >> flag) {
            if (flag != "fail") {
                return PvResult(PvResult::Code::INVALID_DATA, "bad configuration line");
            }
            device.fails = true;
        }
        devices.push_back(device);
    }
    // An empty or comment-only file fails here.
    if (!headerSeen) {
        return PvResult(PvResult::Code::INVALID_DATA, "not a configuration file");
    }
    m_devices = std::move(devices);
    return PvResult::Code::OK;
}

PvResult PvConfigurationReader::Restore(uint32_t index, PvDevice* device) {
    // An index past the loaded count or a null device is refused before the connection is checked.
    if (index >= m_devices.size() || device == nullptr) {
        return PvResult(PvResult::Code::INVALID_PARAMETER, "no such device configuration");
    }
    if (!device->IsConnected()) {
        return PvResult(PvResult::Code::NOT_CONNECTED, "device not connected");
    }
    const auto& configuration = m_devices[index];
    device->GetCamera()->record("Restore " + configuration.name);
    if (configuration.fails) {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted restore failure");
    }
    return PvResult::Code::OK;
}

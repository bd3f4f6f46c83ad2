#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/Version.h"
#include "core/devices/common/DeviceEnumsIdentity.h"
#include "core/target/FirmwareUtesk.h"
#include "core/target/FirmwareZnt.h"

// A firmware package of either kind, picked by the file's suffix: ".uznt" for the
// ZNT cores, ".utesk" for the PLV1280. A value; copies hold their own package.
class FirmwareUpdate {
public:
    FirmwareUpdate(core::FirmwareZnt firmware);
    FirmwareUpdate(core::FirmwareUtesk firmware);

    // The suffix test is case-sensitive; only the package reader opens the file.
    static core::ValueResult<FirmwareUpdate> readFromFile(const std::string& path);

    std::string getDeviceName() const;
    core::Version getFirmwareVersion() const;
    std::string getDisplayName() const;
    core::VoidResult validateForDevice(std::string_view deviceName) const;
    // A ".utesk" package is always OK here: the camera checks it during the update.
    core::VoidResult validateForCore(const core::Version& loaderVersion, const core::Version& mainVersion,
                                     core::Plugin::Item plugin) const;

    // The package of the kind the device needs, after the device check; the
    // reference lives as long as this object.
    core::ValueResult<std::reference_wrapper<const core::FirmwareZnt>>
    getZntFirmwareForDevice(std::string_view deviceName) const;
    core::ValueResult<std::reference_wrapper<const core::FirmwareUtesk>>
    getUteskFirmwareForDevice(std::string_view deviceName) const;

private:
    std::variant<core::FirmwareZnt, core::FirmwareUtesk> m_firmware;
};

/*
 * Wraps either kind of firmware package behind one value. readFromFile picks the reader by the
 * path's suffix and stores the result in a variant. The shared getters and the device check reach
 * the held kind through std::visit. The two typed accessors hand out a reference to the held
 * package only after the device check passes and the kind matches. Core-version and plugin checks
 * apply to the ZNT kind alone.
 */
#include "core/target/FirmwareUpdate.h"

#include <utility>

namespace {

constexpr const char* WRONG_FORMAT = "Unsupported firmware update format!";

// The held package of kind T, once the device check passed.
template <typename T>
core::ValueResult<std::reference_wrapper<const T>>
firmwareForDevice(const FirmwareUpdate& update, const std::variant<core::FirmwareZnt, core::FirmwareUtesk>& firmware,
                  std::string_view deviceName, const char* requiredFile) {
    using R = core::ValueResult<std::reference_wrapper<const T>>;
    // The device check comes first: a package for another device fails with the
    // package's own error even when its kind is wrong too.
    const core::VoidResult device = update.validateForDevice(deviceName);
    if (!device.isOk()) {
        return R::createFromError(device);
    }
    // get_if yields null when the variant holds the other kind, which becomes WRONG_FORMAT with a
    // detail naming the suffix the device needs.
    const T* held = std::get_if<T>(&firmware);
    if (held == nullptr) {
        return R::createError(WRONG_FORMAT, requiredFile);
    }
    // The reference points into the variant owned by `update`, so it is valid only while that
    // object lives and is not reassigned.
    return std::cref(*held);
}

} // namespace

FirmwareUpdate::FirmwareUpdate(core::FirmwareZnt firmware) : m_firmware(std::move(firmware)) {}

FirmwareUpdate::FirmwareUpdate(core::FirmwareUtesk firmware) : m_firmware(std::move(firmware)) {}

core::ValueResult<FirmwareUpdate> FirmwareUpdate::readFromFile(const std::string& path) {
    using R = core::ValueResult<FirmwareUpdate>;
    // The ".utesk" test runs first and anything else falls to the ".uznt" test, so "fw.utesk"
    // reaches the Utesk reader and "fw.UTESK" reaches the final error.
    if (path.size() > 5 && path.ends_with(".utesk")) {
        auto read = core::FirmwareUtesk::readFromFile(path);
        if (!read.isOk()) {
            return R::createFromError(read);
        }
        return FirmwareUpdate(std::move(read).getValue());
    }
    if (path.size() >= 5 && path.ends_with(".uznt")) {
        auto read = core::FirmwareZnt::readFromFile(path);
        if (!read.isOk()) {
            return R::createFromError(read);
        }
        return FirmwareUpdate(std::move(read).getValue());
    }
    // Any other suffix, an upper-case one included, ends here before any file is opened.
    return R::createError("Unsupported firmware update file!", "Expected .uznt or .utesk file.");
}

std::string FirmwareUpdate::getDeviceName() const {
    // Each kind has a getter of the same name, so the generic lambda is instantiated once per
    // alternative of the variant.
    return std::visit([](const auto& firmware) { return firmware.getDeviceName(); }, m_firmware);
}

core::Version FirmwareUpdate::getFirmwareVersion() const {
    return std::visit([](const auto& firmware) { return firmware.getFirmwareVersion(); }, m_firmware);
}

std::string FirmwareUpdate::getDisplayName() const {
    return std::visit([](const auto& firmware) { return firmware.getDisplayName(); }, m_firmware);
}

core::VoidResult FirmwareUpdate::validateForDevice(std::string_view deviceName) const {
    return std::visit([deviceName](const auto& firmware) { return firmware.validateForDevice(deviceName); },
                      m_firmware);
}

core::VoidResult FirmwareUpdate::validateForCore(const core::Version& loaderVersion, const core::Version& mainVersion,
                                                 core::Plugin::Item plugin) const {
    if (const auto* znt = std::get_if<core::FirmwareZnt>(&m_firmware)) {
        return znt->validateForCore(loaderVersion, mainVersion, plugin);
    }
    return core::VoidResult::createOk();
}

core::ValueResult<std::reference_wrapper<const core::FirmwareZnt>>
FirmwareUpdate::getZntFirmwareForDevice(std::string_view deviceName) const {
    return firmwareForDevice<core::FirmwareZnt>(*this, m_firmware, deviceName,
                                                "The device requires a .uznt update file.");
}

core::ValueResult<std::reference_wrapper<const core::FirmwareUtesk>>
FirmwareUpdate::getUteskFirmwareForDevice(std::string_view deviceName) const {
    return firmwareForDevice<core::FirmwareUtesk>(*this, m_firmware, deviceName,
                                                  "The device requires a .utesk update file.");
}

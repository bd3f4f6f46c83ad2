/*
 * Checks a firmware package against the active model and runs that model's update. Both
 * readFirmwareFromFile and updateFirmware pick the package part by activeTarget: a ZNT part for
 * the two ZNT models and a Utesk part for the PLV1280. Both refuse any other target value.
 * updateFirmware gives each ZNT set a callback that reconnects the other ZNT set and makes it
 * active when the core restarts as that model.
 */
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/PropertiesPlv1280Update.h"
#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/DevicesZnt640V2.h"
#include "core/devices/znt/PropertiesZnt640Update.h"
#include "core/target/ThermalCoreTargetProperties.h"

namespace {

constexpr const char* UNKNOWN_TARGET = "Unknown thermal core target";

} // namespace

core::ValueResult<FirmwareUpdate> ThermalCoreTargetProperties::readFirmwareFromFile(const std::string& path) const {
    using R = core::ValueResult<FirmwareUpdate>;
    auto read = FirmwareUpdate::readFromFile(path);
    if (!read.isOk()) {
        return read;
    }
    core::VoidResult check;
    // Only the lookup's success matters here; the whole package is returned, not the selected
    // part, and updateFirmware selects the part again.
    switch (activeTarget) {
    case Target::ZNT640:
        check = read.getValue().getZntFirmwareForDevice(core::DevicesZnt640::DEVICE_NAME).toVoidResult();
        break;
    case Target::ZNT640V2:
        check = read.getValue().getZntFirmwareForDevice(core::DevicesZnt640V2::DEVICE_NAME).toVoidResult();
        break;
    case Target::PLV1280:
        check = read.getValue().getUteskFirmwareForDevice(core::DevicesPlv1280::DEVICE_NAME).toVoidResult();
        break;
    default:
        return R::createError(UNKNOWN_TARGET, "");
    }
    if (!check.isOk()) {
        return R::createFromError(check);
    }
    return read;
}

core::VoidResult ThermalCoreTargetProperties::updateFirmware(const FirmwareUpdate& update,
                                                             core::ProgressController controller) {
    // Each model is handed the package of its kind only after the checks pass again.
    const auto run = [&controller](auto&& selected, auto& set, auto&&... restartedElsewhere) -> core::VoidResult {
        if (!selected.isOk()) {
            return selected.toVoidResult();
        }
        // The PLV1280 call passes no callback, so the pack expands to nothing and that update gets
        // only the firmware and the controller.
        return set.updateFirmware(selected.getValue().get(), controller, restartedElsewhere...);
    };
    // A ZNT640V2 in its loader answers as a ZNT640, so new firmware may bring the core
    // back as the other ZNT model: it is then connected as that one, as a connect would.
    const auto comeBackAs = [this](core::PropertiesZnt640& set, Target target) {
        // The callback keeps references to the set and to the target. E.g. during a ZNT640 update
        // the core restarts as a ZNT640V2: the ZNT640V2 set reconnects over the given endpoint,
        // rate and kept link, and only on success does ZNT640V2 become active.
        return [this, &set, target](const core::PropertiesZnt640::Endpoint& endpoint,
                                    const std::optional<core::Baudrate::Item>& baudrate,
                                    const std::shared_ptr<core::connection::IDataLinkInterface>& keptLink) {
            const core::VoidResult connected =
                set.createConnectionStateTransaction().reconnectRestartedCore(endpoint, baudrate, keptLink);
            if (connected.isOk()) {
                setActiveTarget(target);
            }
            return connected;
        };
    };
    switch (activeTarget) {
    case Target::ZNT640:
        return run(update.getZntFirmwareForDevice(core::DevicesZnt640::DEVICE_NAME), *znt640Properties,
                   comeBackAs(*znt640V2Properties, Target::ZNT640V2));
    case Target::ZNT640V2:
        return run(update.getZntFirmwareForDevice(core::DevicesZnt640V2::DEVICE_NAME), *znt640V2Properties,
                   comeBackAs(*znt640Properties, Target::ZNT640));
    case Target::PLV1280:
        return run(update.getUteskFirmwareForDevice(core::DevicesPlv1280::DEVICE_NAME), *plv1280Properties);
    default:
        return core::VoidResult::createError(UNKNOWN_TARGET, "");
    }
}

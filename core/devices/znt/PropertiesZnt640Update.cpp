#include <algorithm>
#include <limits>

#include "core/Format.h"
#include "core/Version.h"
#include "core/connection/DataLinkUart.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/PropertiesDeviceAccess.h"
#include "core/properties/PropertyIdList.h"

namespace core {

namespace {

const std::string VIDEO_DEVICE_BUSY = "Camera is in use by another application. Close it to update firmware!";
const std::string NO_LOADER = "Unable to connect to loader!";
// Loaders from this version on take the extra restart request of a full package.
constexpr Version EXTRA_RESTART_LOADER_VERSION{2, 1, 8};

VoidResult failTo(ProgressController& controller, const std::string& general) {
    VoidResult error = VoidResult::createError(general, "");
    controller.sendErrorMessage(error.toString());
    return error;
}

VoidResult failOn(ProgressTask& task, VoidResult error) {
    task.sendErrorMessage(error.toString());
    return error;
}

} // namespace

VoidResult PropertiesZnt640::checkReadBack(std::span<const uint8_t> written, std::span<const uint8_t> read) {
    if (!std::equal(written.begin(), written.end(), read.begin(), read.end())) {
        return VoidResult::createError("Incorrect data uploaded!", "possibly flash memory corrupted");
    }
    return VoidResult::createOk();
}

VoidResult PropertiesZnt640::updateFirmwareMembers(std::span<const FirmwareMember> members,
                                                   FirmwareType::Item firmwareType, ProgressController controller,
                                                   const RestartedElsewhere& restartedElsewhere) {
    const UpdateEnd end = writeFirmwareAndRestart(members, firmwareType, controller);
    if (end.result.isOk() || !end.lostAt || !restartedElsewhere) {
        return end.result;
    }
    // Everything was written and verified: only the core's identity is in question.
    return restartedElsewhere(*end.lostAt, end.baudrate, end.keptLink).isOk() ? VoidResult::createOk() : end.result;
}

PropertiesZnt640::UpdateEnd PropertiesZnt640::writeFirmwareAndRestart(std::span<const FirmwareMember> members,
                                                                      FirmwareType::Item firmwareType,
                                                                      ProgressController& controller) {
    std::optional<Baudrate::Item> baudrate;
    std::optional<DeviceType> startType;
    if (m_model.updateReadsLinkFirst) {
        // Read under a properties transaction of their own, released before the exclusive one.
        const PropertiesTransaction properties = createPropertiesTransaction();
        baudrate = getCurrentBaudrate(properties);
        startType = getCurrentDeviceType(properties);
    }
    auto transaction = createConnectionExclusiveTransactionZnt640(false);
    // The port stays held from here to the end, across every restart, and beyond it
    // when the core comes back as another model.
    const connection::UartLinkHold::Scope hold(m_uartHold, m_dataLink);
    if (!m_model.updateReadsLinkFirst) {
        baudrate = getCurrentBaudrate(transaction.getPropertiesTransaction());
        startType = getCurrentDeviceType(transaction.getPropertiesTransaction());
    }
    const auto inLoader = [this, &transaction] {
        const std::optional<DeviceType> type = getCurrentDeviceType(transaction.getPropertiesTransaction());
        return type && *type == m_model.loader;
    };

    if (!startType || *startType != m_model.loader) {
        // The video device of a USB plug-in is one process's at a time: a stream that
        // cannot start here means another application holds it, and would hold it
        // across the restarts too.
        if (m_model.updateVideoCheck) {
            const auto plugin =
                transaction.getPropertiesTransaction().getValue<Plugin::Item>(PropertyIdList::PLUGIN_TYPE);
            if (plugin.hasOkValue() && plugin->getValue() == Plugin::USB &&
                dynamic_cast<connection::DataLinkUart*>(m_dataLink.get()) != nullptr) {
                const auto stream = getOrCreateStream(transaction.getConnectionExclusiveTransaction());
                if (stream.isOk() && stream.getValue() && !stream.getValue()->isRunning()) {
                    if (!stream.getValue()->startStream(ImageData::Type::POST_COLORING_RGB).isOk()) {
                        return failTo(controller, VIDEO_DEVICE_BUSY);
                    }
                    stream.getValue()->stopStream();
                }
            }
        }
        const VoidResult toLoader =
            resetCoreImpl(ResetTrigger::RESET_TO_LOADER, "Restarting to loader...", baudrate, controller, transaction);
        if (!toLoader.isOk()) {
            return toLoader;
        }
    }
    if (!m_oldLoaderUpdateInProgress) {
        const VoidResult stay =
            resetCoreImpl(ResetTrigger::STAY_IN_LOADER, "Resetting loader...", baudrate, controller, transaction);
        if (!stay.isOk()) {
            return stay;
        }
    }
    if (!inLoader()) {
        return failTo(controller, NO_LOADER);
    }

    const ConnectionExclusiveTransaction& exclusive = transaction.getConnectionExclusiveTransaction();
    for (const FirmwareMember& member : members) {
        if (member.data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            // Progress totals are 32-bit; no flash part is anywhere near this.
            VoidResult error = VoidResult::createError(
                "Unable to write!", utils::format("data size: {} max: {}", member.data.size(),
                                                  std::numeric_limits<int32_t>::max()));
            controller.sendErrorMessage(error.toString());
            return error;
        }
        const auto total = static_cast<int32_t>(member.data.size());
        std::optional<ProgressTask> task =
            controller.createTaskBound(std::string(m_model.updateWriteTitle), total, false);
        const VoidResult written = exclusive.writeDataWithProgress<uint8_t>(member.data, member.address, *task);
        if (!written.isOk()) {
            return failOn(*task, written);
        }
        task.reset();
        task = controller.createTaskBound(std::string(m_model.updateCheckTitle), total, false);
        const ValueResult<std::vector<uint8_t>> read =
            exclusive.readDataWithProgress<uint8_t>(member.address, member.data.size(), *task);
        if (!read.isOk()) {
            return failOn(*task, read.toVoidResult());
        }
        const VoidResult same = checkReadBack(member.data, read.getValue());
        if (!same.isOk()) {
            return failOn(*task, same);
        }
    }

    const auto loaderVersion =
        transaction.getPropertiesTransaction().getValue<Version>(PropertyIdList::LOADER_FIRMWARE_VERSION);
    const bool newLoader = loaderVersion.hasOkValue() && loaderVersion->getValue() >= EXTRA_RESTART_LOADER_VERSION;
    if ((newLoader && firmwareType == FirmwareType::ALL) || m_oldLoaderUpdateInProgress) {
        // A core in its loader takes no RESET_TO_LOADER: the request ends at the trigger
        // table and the restart below follows whatever it gives.
        resetCoreImpl(ResetTrigger::RESET_TO_LOADER, "Restarting core...", baudrate, controller, transaction);
    }
    UpdateEnd end =
        resetCoreImpl(ResetTrigger::RESET_FROM_LOADER, "Restarting core...", baudrate, controller, transaction);
    // A trigger that failed leaves the core connected in its loader; a lost core may
    // run another model's firmware now.
    if (!end.result.isOk() && !getCurrentDeviceType(transaction.getPropertiesTransaction())) {
        end.lostAt = m_lastEndpoint;
        end.baudrate = baudrate;
        end.keptLink = m_uartHold.kept();
    }
    return end;
}

} // namespace core

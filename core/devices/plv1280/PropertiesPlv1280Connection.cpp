/*
 * Connects the PLV1280 core over a UART port or an Hlx link and identifies it before any property
 * is used. connectUart and connectHlx each build a data link and pass it to setDataLinkInterface.
 * That method installs the link in the protocol interface and runs testDeviceType inside an
 * exclusive transaction. On success it sets the device type and memory space; on failure it
 * removes the link again. The last UART port or Hlx device is stored in the properties object so
 * reconnectCore can rebuild the same kind of link, and setCoreBaudrate uses the same
 * identification to check a rate change.
 */
#include <array>

#include "core/Format.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/devices/common/CoreBaudrateSwitch.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/EnumerationsPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/properties/PropertyIdList.h"

namespace core {

using connection::MemorySpacePlv1280;
using connection::SerialPortInfo;

ValueResult<DeviceType> PropertiesPlv1280::testDeviceType(const ConnectionExclusiveTransaction& transaction,
                                                          ProgressTask) {
    static const std::vector<uint8_t> MAIN_ID = {0x4B, 0x06, 0x56, 0x06};
    // Reads exactly MAIN_ID.size() bytes, so the vector comparison below checks both the length
    // and every byte.
    const auto id = transaction.readData<uint8_t>(MemorySpacePlv1280::DEVICE_IDENTIFIER.firstAddress, MAIN_ID.size());
    if (!id.isOk()) {
        return ValueResult<DeviceType>::createFromError(id);
    }
    if (id.getValue() != MAIN_ID) {
        return ValueResult<DeviceType>::createError("Invalid device!", "Unexpected PLV1280 device identifier");
    }
    const auto word = transaction.readData<uint32_t>(MemorySpacePlv1280::STATUS.firstAddress, 1);
    if (!word.isOk()) {
        return ValueResult<DeviceType>::createFromError(word);
    }
    const StatusPlv1280 status(word.getValue().at(0));
    // A busy core or one reporting an error counts as not ready even when its identifier matches;
    // the status word's own text becomes the error detail.
    if (status.isCameraBusy() || status.isErrorStatus()) {
        return ValueResult<DeviceType>::createError("Device not ready!", status.toString());
    }
    return *status.getDeviceType();
}

// Serves both to install a link and, when passed null, to disconnect. The device type, memory
// space, connection-lost flag and dynamic USB adapters are reset before the null check, so a
// disconnect leaves the same state as a failed identification.
VoidResult PropertiesPlv1280::ConnectionStateTransaction::setDataLinkInterface(
    const std::shared_ptr<connection::IDataLinkInterface>& link, ProgressTask task) const {
    PropertiesPlv1280& set = getProperties();
    DeviceInterface& device = set.getDeviceInterfacePlv1280();
    const std::shared_ptr<connection::ProtocolInterfaceTCSI>& protocol = device.getProtocolInterface();

    // Until identification succeeds, the device type is empty and the memory space is the one for
    // no device type.
    m_data->setCurrentDeviceType(std::nullopt);
    device.setMemorySpace(MemorySpacePlv1280::getDeviceSpace(std::nullopt));
    set.m_connectionLostReported = false;
    set.m_dataLink = link;
    protocol->setDataLinkInterface(set.m_dataLink);
    set.removeDynamicUsbAdapters();
    if (!link) {
        return VoidResult::createOk();
    }
    // Nothing of a previous connection is carried over.
    device.getStatus()->resetStats();
    device.clearPendingStatusWord();
    // Starts as an error only so the variable exists outside the block that assigns it.
    ValueResult<DeviceType> type = ValueResult<DeviceType>::createError("Invalid device!", "");
    {
        // The exclusive transaction lives only inside this block, so it is closed before the link
        // can be removed below.
        const ConnectionExclusiveTransactionPlv1280 exclusive = openConnectionExclusiveTransactionPlv1280();
        type = testDeviceType(exclusive.getConnectionExclusiveTransaction(), task);
    }
    // A failed identification removes the link from both the properties and the protocol. The
    // caller ends up disconnected, with the dynamic USB adapters still removed.
    if (!type.isOk()) {
        set.m_connectionLostReported = false;
        set.m_dataLink.reset();
        protocol->setDataLinkInterface(nullptr);
        return type.toVoidResult();
    }
    m_data->setCurrentDeviceType(type.getValue());
    device.setMemorySpace(MemorySpacePlv1280::getDeviceSpace(type.getValue()));
    // Dynamic USB adapters are added only after the memory space matches the identified type.
    set.addDynamicUsbAdapters();
    return VoidResult::createOk();
}

VoidResult PropertiesPlv1280::ConnectionStateTransaction::connectUart(const SerialPortInfo& port,
                                                                      Baudrate::Item baudrate,
                                                                      ProgressTask task) const {
    PropertiesPlv1280& set = getProperties();
    // If the port cannot be opened at this rate, the method returns before any stored state
    // changes.
    auto link = set.m_uartHold.connect(port, baudrate, STREAM_SIZE, STREAM_FRAME_RATE);
    if (!link.isOk()) {
        return link.toVoidResult();
    }
    // Remembered before identification: a later reconnect retries this port.
    set.m_uartPortInfo = port;
    // Clearing the Hlx device makes this UART port the target that reconnectCore uses.
    set.m_hlxDevice.reset();
    return setDataLinkInterface(link.getValue(), task);
}

// Returns an error when the Hlx plugin is not loaded.
VoidResult PropertiesPlv1280::ConnectionStateTransaction::connectHlx(const connection::HlxDevice& device) const {
    PropertiesPlv1280& set = getProperties();
    if (set.m_hlxPlugin == nullptr) {
        return VoidResult::createError("Hlx not accessible!", "hlxPlugin not loaded");
    }
    auto link = set.m_hlxPlugin->createConnection(device, STREAM_SIZE, STREAM_FRAME_RATE);
    if (!link.isOk()) {
        return link.toVoidResult();
    }
    const VoidResult installed = setDataLinkInterface(link.getValue(), ProgressTask());
    if (!installed.isOk()) {
        return installed;
    }
    // Unlike connectUart, the Hlx device is stored only after identification succeeds. If
    // identification fails, the previous port or device stays the reconnect target.
    set.m_uartPortInfo.reset();
    set.m_hlxDevice = device;
    return VoidResult::createOk();
}

void PropertiesPlv1280::ConnectionStateTransaction::disconnectCore() const {
    setDataLinkInterface(nullptr, ProgressTask());
}

// Disconnects first, then tries the stored target. For a UART port it tries each rate in turn
// until identification succeeds; for an Hlx device it makes one attempt. With no stored target, or
// when every attempt fails, it returns an error and stays disconnected.
VoidResult PropertiesPlv1280::ConnectionStateTransaction::reconnectCore() const {
    disconnectCore();
    PropertiesPlv1280& set = getProperties();
    if (set.m_uartPortInfo) {
        // Copied: every attempt assigns the remembered port again.
        const SerialPortInfo port = *set.m_uartPortInfo;
        // Walks ALL_ITEMS backwards, so the rate tried first is the table's last entry.
        for (auto rate = BaudratePlv1280::ALL_ITEMS.rbegin(); rate != BaudratePlv1280::ALL_ITEMS.rend(); ++rate) {
            if (connectUart(port, rate->first, ProgressTask()).isOk()) {
                return VoidResult::createOk();
            }
        }
    } else if (set.m_hlxDevice) {
        // Copied so that connectHlx is not passed a reference into the member it overwrites.
        const connection::HlxDevice device = *set.m_hlxDevice;
        if (connectHlx(device).isOk()) {
            return VoidResult::createOk();
        }
    }
    return VoidResult::createError("Unable to reconnect!", "");
}

// Reads the rate inside an exclusive transaction of its own.
std::optional<Baudrate::Item> PropertiesPlv1280::ConnectionStateTransaction::getCurrentBaudrate() const {
    const ConnectionExclusiveTransactionPlv1280 exclusive = openConnectionExclusiveTransactionPlv1280();
    return getProperties().getCurrentBaudrate(exclusive.getPropertiesTransaction());
}

// Passes switchCoreBaudrate the current data link, the rate table, a writer for the core's rate
// register, testDeviceType as the check after the switch, the wait clock, and the BAUDRATE_WINDOW
// and BAUDRATE_POLL timings.
VoidResult PropertiesPlv1280::ConnectionExclusiveTransactionPlv1280::setCoreBaudrate(Baudrate::Item baudrate) const {
    PropertiesPlv1280& set = getProperties();
    // Only three rates are known to the core.
    return switchCoreBaudrate(
        set.getDeviceInterfacePlv1280().getProtocolInterface()->getDataLinkInterface(), getPropertiesTransaction(),
        baudrate, BaudratePlv1280::ALL_ITEMS,
        [this](const auto& row) {
            // Writes the row's device code as one word to the core's current-rate register.
            // Copying it into a local gives the one-element span a stable address.
            const unsigned int code = row.deviceValue;
            return m_transaction.writeData<unsigned int>(std::span<const unsigned int>(&code, 1),
                                                         MemorySpacePlv1280::UART_BAUDRATE_CURRENT.firstAddress);
        },
        [this] { return testDeviceType(m_transaction, ProgressTask()); }, set.getWaitClock(), BAUDRATE_WINDOW,
        BAUDRATE_POLL);
}

} // namespace core

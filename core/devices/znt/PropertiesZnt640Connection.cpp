/*
 * Identifies a connected camera core and installs or removes its data link, reached over UART, an
 * Ebus plug-in or an Hlx plug-in. Each connect path goes through setDataLinkInterface. That method
 * clears the old device type, memory space and dynamic adapters. It then identifies the device
 * under an exclusive transaction and, only on success, records the type, switches the memory space
 * and adds adapters. The last working endpoint is kept in m_lastEndpoint so the reconnect methods
 * can retry that same port or device, trying UART rates from highest to lowest. After a reconnect,
 * restoreBaudrate can switch the core to a requested rate and disconnects if that switch fails.
 */
#include <algorithm>
#include <cstring>

#include "core/Format.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/UartPortSearch.h"
#include "core/devices/common/CoreBaudrateSwitch.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/PropertyIdList.h"

namespace core {

using connection::SerialPortInfo;

namespace {

// "0x00 0x01 0xAB 0x10"
std::string identifierText(const std::vector<uint8_t>& bytes) {
    std::string text;
    // No separator goes before the first byte, so two bytes give exactly one space between them.
    // An empty vector gives an empty string, and the detail then reads "id: []".
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += utils::numberToHex(bytes[i], true);
    }
    return text;
}

// An empty prefix always matches. The size check comes first so std::equal never reads past the
// end of bytes.
bool startsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Checks run in order. The four-byte identifier must start with the model's loader or main id. Its
// last byte must equal versionByte when the model sets one. Then the STATUS word must report the
// camera ready and carry a device-type field the model knows. A failed read is passed on as is,
// and each failed check becomes its own error.
ValueResult<DeviceType> identify(const ZntModelDescription& model,
                                 const Properties::ConnectionExclusiveTransaction& transaction) {
    const auto id = transaction.readData<uint8_t>(connection::MemorySpaceZnt640::DEVICE_IDENTIFICATOR.firstAddress, 4);
    if (!id.isOk()) {
        return ValueResult<DeviceType>::createFromError(id);
    }
    const std::vector<uint8_t>& bytes = id.getValue();
    const std::string detail = utils::format("id: [{}]", identifierText(bytes));
    if (!startsWith(bytes, model.loaderId) && !startsWith(bytes, model.mainId)) {
        return ValueResult<DeviceType>::createError("Unknown device type!", detail);
    }
    // bytes.empty() guards back(). An empty read can only get this far when one of the model's ids
    // is itself empty.
    if (model.versionByte && (bytes.empty() || bytes.back() != *model.versionByte)) {
        return ValueResult<DeviceType>::createError("Unsupported firmware version!", detail);
    }
    const auto word = transaction.readData<uint32_t>(connection::MemorySpaceZnt640::STATUS.firstAddress, 1);
    if (!word.isOk()) {
        return ValueResult<DeviceType>::createFromError(word);
    }
    // at(0) throws rather than reading out of range if the status read came back with no word.
    const StatusZnt640 status(word.getValue().at(0));
    if (status.isCameraNotReady()) {
        return ValueResult<DeviceType>::createError("Device not ready!", "");
    }
    // The STATUS word decides, whichever identifier matched.
    const std::optional<DeviceType> type = model.deviceTypeFromStatusField(status.getDeviceTypeField());
    if (!type) {
        return ValueResult<DeviceType>::createError("Invalid device type!", "");
    }
    return *type;
}

// Both identifiers must be in their lists, in any pairing: any listed vendor with any listed
// product counts as a bridge.
bool isCameraBridge(const SerialPortInfo& port) {
    const bool vendor = port.vendorIdentifier == 0x04B4 || port.vendorIdentifier == 0x0403;
    const bool product =
        port.productIdentifier == 0x00F8 || port.productIdentifier == 0x00F9 || port.productIdentifier == 0x6015;
    return vendor && product;
}

// Highest first: the order every search and reconnect tries the rates in.
std::vector<Baudrate::Item> ratesHighestFirst() {
    std::vector<Baudrate::Item> rates;
    // Walks ALL_ITEMS in reverse and keeps only each entry's key.
    for (auto item = BaudrateZnt640::ALL_ITEMS.rbegin(); item != BaudrateZnt640::ALL_ITEMS.rend(); ++item) {
        rates.push_back(item->first);
    }
    return rates;
}

} // namespace

// The progress task is ignored here, and identification uses the description returned by
// getZnt640Description.
ValueResult<DeviceType> PropertiesZnt640::testDeviceType(const ConnectionExclusiveTransaction& transaction,
                                                         ProgressTask) {
    return identify(getZnt640Description(), transaction);
}

// Lets a caller identify the device against a model description other than the set's own.
ValueResult<DeviceType> PropertiesZnt640::testDeviceType(const ZntModelDescription& model,
                                                         const ConnectionExclusiveTransaction& transaction) {
    return identify(model, transaction);
}

void PropertiesZnt640::sortUarts(std::vector<SerialPortInfo>& ports) {
    // Bridge ports sort ahead of all other ports. Within each group, names sort in descending byte
    // order, so COM9, COM3 and COM10 come out in that order, because '9' > '3' > '1'.
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        const bool bridgeA = isCameraBridge(a);
        const bool bridgeB = isCameraBridge(b);
        if (bridgeA != bridgeB) {
            // True means a sorts first, so returning bridgeA puts the bridge port ahead when
            // exactly one of the two is a bridge.
            return bridgeA;
        }
        // std::string compares bytes as unsigned char.
        return a.portName > b.portName;
    });
}

// A null link resets everything and returns OK, so it acts as a full disconnect. With a link,
// identification runs in its own block; on failure the link is dropped from both the set and the
// protocol, which leaves the same state as a disconnect.
VoidResult PropertiesZnt640::ConnectionStateTransaction::setDataLinkInterface(
    const std::shared_ptr<connection::IDataLinkInterface>& link, ProgressTask task) const {
    PropertiesZnt640& set = getProperties();
    const ZntModelDescription& model = set.m_model;
    DeviceInterfaceZnt640& device = set.getDeviceInterfaceZnt640();
    const std::shared_ptr<connection::ProtocolInterfaceTCSI>& protocol = device.getProtocolInterface();

    // Identification below reads through the memory space for no known type. The typed space is
    // chosen only after the type is known.
    m_data->setCurrentDeviceType(std::nullopt);
    device.setMemorySpace(model.deviceSpace(std::nullopt));
    set.m_connectionLostSignalled = false;
    set.m_dataLink = link;
    // The protocol gets the same pointer the set holds, so both see the new link or neither does.
    protocol->setDataLinkInterface(set.m_dataLink);
    set.removeDynamicPresetAdapters();
    set.removeDynamicUsbAdapters();
    if (!link) {
        return VoidResult::createOk();
    }
    // Nothing of a previous connection is carried over.
    device.getStatus()->resetStats();
    device.clearPendingStatusWord();
    // Starts as an error so the value is defined before the block assigns it.
    ValueResult<DeviceType> type = ValueResult<DeviceType>::createError("Unknown device type!", "");
    {
        // The exclusive transaction lives only in this block, so it is released before adapters
        // are added or removed below.
        const ConnectionExclusiveTransactionZnt640 exclusive = openConnectionExclusiveTransactionZnt640();
        type = identify(model, exclusive.getConnectionExclusiveTransaction());
    }
    if (!type.isOk()) {
        // Cleared a second time because the identification reads ran between the first clear and
        // here.
        set.m_connectionLostSignalled = false;
        set.m_dataLink.reset();
        protocol->setDataLinkInterface(nullptr);
        return type.toVoidResult();
    }
    m_data->setCurrentDeviceType(type.getValue());
    device.setMemorySpace(model.deviceSpace(type.getValue()));
    set.addDynamicUsbAdapters();
    // USB adapters are added for any identified type, but preset adapters only for the type the
    // model treats as main.
    if (model.isMain(type.getValue())) {
        set.addDynamicPresetAdapters();
    }
    return VoidResult::createOk();
}

VoidResult PropertiesZnt640::ConnectionStateTransaction::connectUart(const SerialPortInfo& port,
                                                                     Baudrate::Item baudrate,
                                                                     ProgressTask task) const {
    PropertiesZnt640& set = getProperties();
    // If the port fails to open, the method returns before setDataLinkInterface runs, so the set's
    // link and device type are left as they were.
    auto link = set.m_uartHold.connect(port, baudrate, STREAM_SIZE, STREAM_FRAME_RATE);
    if (!link.isOk()) {
        return link.toVoidResult();
    }
    const VoidResult installed = setDataLinkInterface(link.getValue(), task);
    if (!installed.isOk()) {
        return installed;
    }
    // The endpoint is recorded only after identification succeeds. It holds no rate, so a
    // reconnect tries the rates again.
    set.m_lastEndpoint = {port, std::nullopt, std::nullopt};
    return VoidResult::createOk();
}

// Shared by the two plug-in paths. A failed creation is returned without touching the current
// link; a created link goes through the same identify-and-install path as UART, with an empty
// progress task.
VoidResult PropertiesZnt640::ConnectionStateTransaction::installPluginLink(
    const ValueResult<std::shared_ptr<IDataLinkWithBaudrateAndStreamSource>>& link) const {
    if (!link.isOk()) {
        return link.toVoidResult();
    }
    return setDataLinkInterface(link.getValue(), ProgressTask());
}

VoidResult PropertiesZnt640::ConnectionStateTransaction::connectEbus(const connection::EbusDevice& device) const {
    PropertiesZnt640& set = getProperties();
    // With no plug-in loaded, nothing is reset and the current connection stays.
    if (set.m_norvane == nullptr) {
        return VoidResult::createError("Gige not accessible!", "norvane not loaded");
    }
    // The Ebus link is always opened at Baudrate::B_921600 on EBUS_SERIAL_PORT_3.
    const VoidResult installed = installPluginLink(set.m_norvane->createConnection(
        device, Baudrate::B_921600, connection::EBUS_SERIAL_PORT_3, STREAM_SIZE, STREAM_FRAME_RATE));
    if (installed.isOk()) {
        set.m_lastEndpoint = {std::nullopt, device, std::nullopt};
    }
    return installed;
}

VoidResult PropertiesZnt640::ConnectionStateTransaction::connectHlx(const connection::HlxDevice& device) const {
    PropertiesZnt640& set = getProperties();
    if (set.m_hlxPlugin == nullptr) {
        return VoidResult::createError("Hlx not accessible!", "hlxPlugin not loaded");
    }
    const VoidResult installed =
        installPluginLink(set.m_hlxPlugin->createConnection(device, STREAM_SIZE, STREAM_FRAME_RATE));
    if (installed.isOk()) {
        set.m_lastEndpoint = {std::nullopt, std::nullopt, device};
    }
    return installed;
}

// The result is dropped: with a null link, setDataLinkInterface returns OK right after clearing
// state.
void PropertiesZnt640::ConnectionStateTransaction::disconnectCore() const {
    setDataLinkInterface(nullptr, ProgressTask());
}

VoidResult PropertiesZnt640::ConnectionStateTransaction::reconnectCore() const {
    return reconnectCoreAt(getProperties().m_lastEndpoint);
}

// Always disconnects first. An endpoint with no port and no device therefore ends disconnected
// with an error. UART tries every rate; the plug-in paths make one attempt after
// PLUGIN_RECONNECT_PAUSE.
VoidResult PropertiesZnt640::ConnectionStateTransaction::reconnectCoreAt(Endpoint endpoint) const {
    disconnectCore();
    PropertiesZnt640& set = getProperties();
    if (endpoint.uartPort) {
        // A failed rate leaves no link installed, and the loop stops at the first rate that
        // identifies.
        for (Baudrate::Item rate : ratesHighestFirst()) {
            if (connectUart(*endpoint.uartPort, rate, ProgressTask()).isOk()) {
                return VoidResult::createOk();
            }
        }
    } else if (endpoint.ebusDevice) {
        set.getWaitClock().sleepFor(PLUGIN_RECONNECT_PAUSE);
        if (connectEbus(*endpoint.ebusDevice).isOk()) {
            return VoidResult::createOk();
        }
    } else if (endpoint.hlxDevice) {
        set.getWaitClock().sleepFor(PLUGIN_RECONNECT_PAUSE);
        if (connectHlx(*endpoint.hlxDevice).isOk()) {
            return VoidResult::createOk();
        }
    }
    return VoidResult::createError("Unable to reconnect!", "");
}

VoidResult PropertiesZnt640::ConnectionStateTransaction::reconnectCoreAfterReset(
    const std::optional<Baudrate::Item>& baudrate) const {
    PropertiesZnt640& set = getProperties();
    bool connected = false;
    // Retries up to RECONNECT_ATTEMPTS_COUNT times, pausing between tries but not after the last
    // one. With a count of 3, for example, there are at most two pauses.
    for (unsigned attempt = 0; attempt < RECONNECT_ATTEMPTS_COUNT; ++attempt) {
        if (reconnectCore().isOk()) {
            connected = true;
            break;
        }
        if (attempt + 1 < RECONNECT_ATTEMPTS_COUNT) {
            set.getWaitClock().sleepFor(RECONNECT_ATTEMPT_PAUSE);
        }
    }
    if (!connected) {
        return VoidResult::createError(
            "Unable to reconnect!",
            utils::format("all attempts failed - attempts count: {}", RECONNECT_ATTEMPTS_COUNT));
    }
    // The rate is restored only after a reconnect has succeeded.
    return restoreBaudrate(baudrate);
}

VoidResult PropertiesZnt640::ConnectionStateTransaction::reconnectRestartedCore(
    const Endpoint& endpoint, const std::optional<Baudrate::Item>& baudrate,
    const std::shared_ptr<connection::IDataLinkInterface>& keptLink) const {
    // The scope lasts until return, covering both the reconnect and the rate restore.
    const connection::UartLinkHold::Scope hold(getProperties().m_uartHold, keptLink);
    // One attempt: the set that restarted the core has given it its time already.
    const VoidResult connected = reconnectCoreAt(endpoint);
    if (!connected.isOk()) {
        return connected;
    }
    return restoreBaudrate(baudrate);
}

VoidResult PropertiesZnt640::ConnectionStateTransaction::restoreBaudrate(
    const std::optional<Baudrate::Item>& baudrate) const {
    // An empty optional means there is no rate to restore.
    if (!baudrate) {
        return VoidResult::createOk();
    }
    VoidResult switched = VoidResult::createOk();
    {
        // Scoped so the exclusive transaction is released before any disconnect below.
        const ConnectionExclusiveTransactionZnt640 exclusive = openConnectionExclusiveTransactionZnt640();
        switched = exclusive.setCoreBaudrate(*baudrate);
    }
    // A failed switch disconnects the core before the error is returned, so the caller never gets
    // a link left at an unconfirmed rate.
    if (!switched.isOk()) {
        disconnectCore();
    }
    return switched;
}

std::optional<Baudrate::Item> PropertiesZnt640::ConnectionStateTransaction::getCurrentBaudrate() const {
    return getProperties().getCurrentBaudrateImpl();
}

VoidResult PropertiesZnt640::ConnectionStateTransaction::connectUartAuto(const std::vector<SerialPortInfo>& ports,
                                                                         ProgressController controller) const {
    // Hands the port list and the highest-first rates to searchUartPorts, with connectUart as the
    // attempt for one port at one rate.
    return connection::searchUartPorts(ports, ratesHighestFirst(), controller,
                                       [this](const SerialPortInfo& port, Baudrate::Item rate, ProgressTask task) {
                                           return connectUart(port, rate, task);
                                       });
}

// switchCoreBaudrate gets two callbacks. The first writes the rate's code to
// UART_BAUDRATE_CURRENT. The second re-identifies the device through this same transaction. It
// also receives the set's wait clock, BAUDRATE_WINDOW and BAUDRATE_POLL.
VoidResult PropertiesZnt640::ConnectionExclusiveTransactionZnt640::setCoreBaudrate(Baudrate::Item baudrate) const {
    PropertiesZnt640& set = getProperties();
    return switchCoreBaudrate(
        set.getDeviceInterfaceZnt640().getProtocolInterface()->getDataLinkInterface(), getPropertiesTransaction(),
        baudrate, BaudrateZnt640::ALL_ITEMS,
        [this, baudrate](const auto&) {
            // The rate's item is its code, in the register's first byte.
            const uint8_t code[4] = {static_cast<uint8_t>(baudrate), 0, 0, 0};
            // Writes four bytes: the code followed by three zeros. An item of value 5, for
            // example, is written as 05 00 00 00.
            return m_transaction.writeData<uint8_t>(std::span<const uint8_t>(code),
                                                    connection::MemorySpaceZnt640::UART_BAUDRATE_CURRENT.firstAddress);
        },
        [this, &set] { return identify(set.m_model, m_transaction); }, set.getWaitClock(), BAUDRATE_WINDOW,
        BAUDRATE_POLL);
}

} // namespace core

/*
 * Implements the plug-in object. findDevices asks the SDK for the devices on every interface,
 * skips repeats by unique ID and turns each into an EbusDevice record. setIpAddress sends new IP
 * settings to a GigE Vision device by its MAC, and createConnection maps the host's serial port
 * item to the SDK port and hands everything to DataLinkEbus::createConnection. Nothing is kept
 * between calls.
 */
#include "plugins/norvane/Norvane.h"

#include <map>
#include <set>
#include <string>

#include <PvDevice.h>
#include <PvSystem.h>

#include "core/Format.h"
#include "plugins/norvane/DataLinkEbus.h"
#include "plugins/norvane/NorvaneLogging.h"

namespace core::connection {

namespace {

// Item k of the host's port enumeration is the SDK's port k - 1.
const std::map<EbusSerialPort, PvDeviceSerial>& serialPortMap() {
    // Built once on first use as a function-local static. Only items from EBUS_SERIAL_PORT_0 to
    // EBUS_SERIAL_PORT_10 are present: an item with value 3 maps to SDK port value 2, and any
    // other item makes at() throw.
    static const std::map<EbusSerialPort, PvDeviceSerial> map = [] {
        std::map<EbusSerialPort, PvDeviceSerial> made;
        for (int32_t item = EBUS_SERIAL_PORT_0; item <= EBUS_SERIAL_PORT_10; ++item) {
            made.emplace(static_cast<EbusSerialPort>(item), static_cast<PvDeviceSerial>(item - 1));
        }
        return made;
    }();
    return map;
}

// Address fields are filled only for GigE devices; USB and U3V devices get their type alone. The
// serial number is taken from the user-defined name.
EbusDevice recordFrom(const PvDeviceInfo& info) {
    EbusDevice device;
    switch (info.GetType()) {
    case PvDeviceInfoTypeGEV:
        device.type = EbusDevice::NETWORK;
        if (const auto* gev = dynamic_cast<const PvDeviceInfoGEV*>(&info)) {
            device.mac = gev->GetMACAddress().GetAscii();
            device.gateway = gev->GetDefaultGateway().GetAscii();
            device.subnet = gev->GetSubnetMask().GetAscii();
            device.ip = gev->GetIPAddress().GetAscii();
        }
        break;
    case PvDeviceInfoTypeU3V:
    case PvDeviceInfoTypeUSB:
        device.type = EbusDevice::USB;
        break;
    default:
        device.type = EbusDevice::UNKNOWN;
        break;
    }
    device.serialNumber = info.GetUserDefinedName().GetAscii();
    device.configurationValid = info.IsConfigurationValid();
    device.connectionID = info.GetConnectionID().GetAscii();
    return device;
}

} // namespace

std::shared_ptr<INorvane> Norvane::create(logging::ChannelFilters* filters) {
    attachPluginLogging(filters);
    return std::shared_ptr<INorvane>(new Norvane());
}

std::vector<EbusDevice> Norvane::findDevices() {
    std::vector<EbusDevice> devices;
    std::set<std::string> seen;
    PvSystem system;
    system.Find();
    for (uint32_t i = 0; i < system.GetInterfaceCount(); ++i) {
        const PvInterface* interface = system.GetInterface(i);
        if (interface == nullptr) {
            continue;
        }
        for (uint32_t d = 0; d < interface->GetDeviceCount(); ++d) {
            const PvDeviceInfo* info = interface->GetDeviceInfo(d);
            // A device seen on more than one interface is listed once, since inserting a repeated
            // unique ID fails.
            if (info == nullptr || !seen.insert(info->GetUniqueID().GetAscii()).second) {
                continue;
            }
            // The copy is owned here and deleted after its record is made; a null copy is skipped.
            const std::unique_ptr<const PvDeviceInfo> copy(info->Copy());
            if (copy) {
                devices.push_back(recordFrom(*copy));
            }
        }
    }
    return devices;
}

VoidResult Norvane::setIpAddress(const EbusDevice& device, const NetworkSettings& settings) {
    // Only NETWORK devices with a known MAC qualify; the settings are then sent by MAC, without a
    // connection.
    if (device.type != EbusDevice::NETWORK) {
        return VoidResult::createError("Device is not a GigE Vision device", "");
    }
    if (!device.mac) {
        return VoidResult::createError("Device MAC address is missing", "");
    }
    const PvResult result = PvDeviceGEV::SetIPConfiguration(PvString(*device.mac), PvString(settings.ip),
                                                            PvString(settings.subnet), PvString(settings.gateway));
    if (result.IsOK()) {
        return VoidResult::createOk();
    }
    return VoidResult::createError(
        "Failed to set network settings!",
        utils::format("{} - {}", result.GetCodeString().GetAscii(), result.GetDescription().GetAscii()));
}

ValueResult<std::shared_ptr<IDataLinkWithBaudrateAndStreamSource>> Norvane::createConnection(
    const EbusDevice& device, Baudrate::Item baudrate, EbusSerialPort serialPort, Size size, uint32_t frameRate) {
    using Result = ValueResult<std::shared_ptr<IDataLinkWithBaudrateAndStreamSource>>;
    const PvDeviceSerial port = serialPortMap().at(serialPort);
    // An error is passed through unchanged; success upcasts the link to the interface type.
    auto link = DataLinkEbus::createConnection(device, baudrate, port, size, frameRate);
    if (!link.isOk()) {
        return Result::createFromError(link);
    }
    return std::shared_ptr<IDataLinkWithBaudrateAndStreamSource>(link.getValue());
}

} // namespace core::connection

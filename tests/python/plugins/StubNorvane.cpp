// A GigE plug-in that sees three cameras and connects none: the middle one cannot be
// configured. It stands in for libNorvane where the host's loading and listing are tested.
#include <boost/dll/alias.hpp>

#include "core/Logging.h"
#include "core/connection/INorvane.h"

namespace {

using core::connection::EbusDevice;

// Only NETWORK devices get the fixed MAC, gateway, subnet and IP; a USB device keeps the defaults
// of those fields. The name becomes the serial number, id the connection ID, and valid sets
// configurationValid.
EbusDevice device(EbusDevice::Type type, const char* name, const char* id, bool valid) {
    EbusDevice found;
    found.type = type;
    if (type == EbusDevice::NETWORK) {
        found.mac = "00:11:22:33:44:55";
        found.gateway = "192.168.1.1";
        found.subnet = "255.255.255.0";
        found.ip = "192.168.1.20";
    }
    found.serialNumber = name;
    found.connectionID = id;
    found.configurationValid = valid;
    return found;
}

class StubNorvane : public core::connection::INorvane {
public:
    // Three devices in fixed order, the middle one with configurationValid false.
    std::vector<EbusDevice> findDevices() override {
        return {device(EbusDevice::NETWORK, "first", "id-first", true),
                device(EbusDevice::NETWORK, "unconfigurable", "id-unconfigurable", false),
                device(EbusDevice::USB, "second", "id-second", true)};
    }
    // Both operations always return an error, so no listed device can be given an address or
    // connected.
    core::VoidResult setIpAddress(const EbusDevice&, const core::connection::NetworkSettings&) override {
        return core::VoidResult::createError("Not supported", "stub plug-in");
    }
    core::ValueResult<std::shared_ptr<core::IDataLinkWithBaudrateAndStreamSource>> createConnection(
        const EbusDevice&, core::Baudrate::Item, core::connection::EbusSerialPort, core::Size, uint32_t) override {
        return core::ValueResult<std::shared_ptr<core::IDataLinkWithBaudrateAndStreamSource>>::createError(
            "Device not found", "stub plug-in");
    }
};

// Ignores the filter pointer and returns a new StubNorvane on each call.
std::shared_ptr<core::connection::INorvane> createStub(logging::ChannelFilters*) {
    return std::make_shared<StubNorvane>();
}

} // namespace

// Exports createStub under the symbol name create.
BOOST_DLL_ALIAS(createStub, create)

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Baudrate.h"
#include "core/ImageData.h"
#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/IDataLinkInterface.h"

// What crosses between the host and the GigE Vision plug-in. Both deliverables
// are built from this one declaration; the host calls the interface's virtual
// operations by position, so their order is part of the boundary.
namespace core::connection {

// One camera as the GigE SDK reports it. Texts are kept as the SDK gives them.
struct EbusDevice {
    enum Type : int32_t {
        UNKNOWN = 0,
        USB = 1,
        // GigE Vision.
        NETWORK = 2,
    };

    Type type = UNKNOWN;
    // The network fields are present only for NETWORK devices.
    std::optional<std::string> mac;
    std::optional<std::string> gateway;
    std::optional<std::string> subnet;
    std::optional<std::string> ip;
    // The device's user-defined name, not a serial-number query.
    std::string serialNumber;
    // All that connecting needs.
    std::string connectionID;
    bool configurationValid = false;
};

// New IP settings; nothing checks their form.
struct NetworkSettings {
    std::string ip;
    std::string subnet;
    std::string gateway;
};

// The serial port of the camera's serial bridge: item k is the SDK's port k - 1.
// The host always passes item 3.
enum EbusSerialPort : int32_t {
    EBUS_SERIAL_PORT_0 = 0,
    EBUS_SERIAL_PORT_1 = 1,
    EBUS_SERIAL_PORT_2 = 2,
    EBUS_SERIAL_PORT_3 = 3,
    EBUS_SERIAL_PORT_4 = 4,
    EBUS_SERIAL_PORT_5 = 5,
    EBUS_SERIAL_PORT_6 = 6,
    EBUS_SERIAL_PORT_7 = 7,
    EBUS_SERIAL_PORT_8 = 8,
    EBUS_SERIAL_PORT_9 = 9,
    EBUS_SERIAL_PORT_10 = 10,
};

// The plug-in object. Made in the plug-in, owned by the host through a shared
// pointer; everything it returns is released before the library is unloaded.
class INorvane {
public:
    virtual ~INorvane() = default;

    virtual std::vector<EbusDevice> findDevices() = 0;
    virtual VoidResult setIpAddress(const EbusDevice& device, const NetworkSettings& settings) = 0;
    // Opens a TCSI link over the camera's serial bridge, with the image stream beside it.
    // frameRate is in frames per second.
    virtual ValueResult<std::shared_ptr<IDataLinkWithBaudrateAndStreamSource>> createConnection(
        const EbusDevice& device, Baudrate::Item baudrate, EbusSerialPort serialPort, Size size,
        uint32_t frameRate) = 0;
};

} // namespace core::connection

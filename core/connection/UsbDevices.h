#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ValueResult.h"
#include "core/connection/SerialPortInfo.h"

namespace core::connection {

// One USB device as the string descriptor lookup needs it.
class IUsbDevice {
public:
    struct Descriptor {
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        uint8_t serialNumberIndex = 0;
    };

    virtual ~IUsbDevice() = default;
    // Empty when the device descriptor cannot be read.
    virtual std::optional<Descriptor> getDescriptor() = 0;
    virtual bool open() = 0;
    // The ASCII text of a string descriptor, or "Failed to get USB string descriptor".
    virtual ValueResult<std::string> readStringDescriptor(uint8_t index) = 0;
    virtual void close() = 0;
};

// The devices present now; they live as long as the list.
class IUsbDeviceList {
public:
    virtual ~IUsbDeviceList() = default;
    virtual const std::vector<IUsbDevice*>& getDevices() const = 0;
};

// Where device lists come from: libusb normally, a stand-in in tests.
class IUsbSystem {
public:
    virtual ~IUsbSystem() = default;
    // "Failed to initialize libusb" or "Failed to get device list" when it cannot list.
    virtual std::unique_ptr<IUsbDeviceList> listDevices(VoidResult& error) = 0;
};

std::unique_ptr<IUsbSystem> createLibusbSystem();

// Where a property set's USB adapters get their device lists: one system per
// adapter. Tests install a stand-in; the default is libusb.
using UsbSystemFactory = std::function<std::unique_ptr<IUsbSystem>()>;
const UsbSystemFactory& libusbSystemFactory();

// String descriptor `index` of the USB device behind the serial port: the first
// device with the port's vendor, product and serial number.
ValueResult<std::string> readUsbStringDescriptor(IUsbSystem& system, const SerialPortInfo& port, uint8_t index);

} // namespace core::connection

/*
 * Implements the USB interfaces over libusb and finds a string descriptor of the USB device behind
 * a serial port. LibusbSystem makes a fresh libusb context for each listing and hands it, with the
 * device list, to LibusbDeviceList. LibusbDeviceList wraps each device in a LibusbDevice and
 * releases the open handles, then the list, then the context. readUsbStringDescriptor walks that
 * list and matches vendor and product from each device descriptor. It then opens the device and
 * compares its serial number string with the port's. On the first match it reads the requested
 * descriptor; every device it opens is closed again before it moves on or returns.
 */
#include "core/connection/UsbDevices.h"

#include <array>

#include <libusb.h>

#include "core/Format.h"
#include "core/Logging.h"

namespace core::connection {
namespace {

// Capacity in bytes for one ASCII string descriptor; it is passed to libusb as the limit, so
// longer strings come back cut to this size.
constexpr int STRING_BUFFER_SIZE = 256;

class LibusbDevice : public IUsbDevice {
public:
    // Does not own the device: the list that made it keeps the device referenced until it is
    // freed.
    explicit LibusbDevice(libusb_device* device) : m_device(device) {}
    ~LibusbDevice() override { close(); }

    std::optional<Descriptor> getDescriptor() override {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(m_device, &descriptor) != 0) {
            return std::nullopt;
        }
        return Descriptor{descriptor.idVendor, descriptor.idProduct, descriptor.iSerialNumber};
    }

    // Opening twice is harmless: an existing handle reports success without a second libusb_open.
    bool open() override { return m_handle != nullptr || libusb_open(m_device, &m_handle) == 0; }

    ValueResult<std::string> readStringDescriptor(uint8_t index) override {
        std::array<unsigned char, STRING_BUFFER_SIZE> buffer{};
        // A negative length is a libusb error code and goes into the error detail as a number.
        const int length = libusb_get_string_descriptor_ascii(m_handle, index, buffer.data(), STRING_BUFFER_SIZE);
        if (length < 0) {
            return ValueResult<std::string>::createError("Failed to get USB string descriptor",
                                                         utils::format("libusb error: {}", length));
        }
        // The count never exceeds the buffer; clamp all the same.
        const size_t count = std::min<size_t>(static_cast<size_t>(length), buffer.size());
        // The string holds exactly the reported byte count, with no terminating zero.
        return ValueResult<std::string>(std::string(reinterpret_cast<const char*>(buffer.data()), count));
    }

    void close() override {
        if (m_handle != nullptr) {
            libusb_close(m_handle);
            // Clearing the handle makes a later close, or the destructor's close, do nothing.
            m_handle = nullptr;
        }
    }

private:
    libusb_device* m_device;
    libusb_device_handle* m_handle = nullptr;
};

class LibusbDeviceList : public IUsbDeviceList {
public:
    // Takes over the context and the list; m_owned owns the wrappers and m_devices exposes the
    // same objects, in libusb's order, as interface pointers.
    LibusbDeviceList(libusb_context* context, libusb_device** list, ssize_t count) : m_context(context), m_list(list) {
        for (ssize_t i = 0; i < count; ++i) {
            m_owned.push_back(std::make_unique<LibusbDevice>(list[i]));
            m_devices.push_back(m_owned.back().get());
        }
    }
    ~LibusbDeviceList() override {
        m_devices.clear();
        m_owned.clear(); // closes open handles before the list and the context go
        // The 1 drops the list's reference to each device, so the wrappers must be gone by now.
        libusb_free_device_list(m_list, 1);
        // The context goes last, since the list and its devices belong to it.
        libusb_exit(m_context);
    }
    const std::vector<IUsbDevice*>& getDevices() const override { return m_devices; }

private:
    libusb_context* m_context;
    libusb_device** m_list;
    std::vector<std::unique_ptr<LibusbDevice>> m_owned;
    std::vector<IUsbDevice*> m_devices;
};

class LibusbSystem : public IUsbSystem {
public:
    std::unique_ptr<IUsbDeviceList> listDevices(VoidResult& error) override {
        libusb_context* context = nullptr;
        // Every call builds its own context, so each list is independent and its destructor can
        // end that context.
        if (libusb_init(&context) != 0) {
            error = VoidResult::createError("Failed to initialize libusb", "");
            return nullptr;
        }
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context, &list);
        if (count < 0) {
            // The context is ended here because no list object exists yet to end it.
            libusb_exit(context);
            error = VoidResult::createError("Failed to get device list", "");
            return nullptr;
        }
        error = VoidResult::createOk();
        return std::make_unique<LibusbDeviceList>(context, list, count);
    }
};

} // namespace

std::unique_ptr<IUsbSystem> createLibusbSystem() { return std::make_unique<LibusbSystem>(); }

const UsbSystemFactory& libusbSystemFactory() {
    // The factory builds a new LibusbSystem on each call; only the factory object itself is
    // shared.
    static const UsbSystemFactory factory = [] { return createLibusbSystem(); };
    return factory;
}

ValueResult<std::string> readUsbStringDescriptor(IUsbSystem& system, const SerialPortInfo& port, uint8_t index) {
    VoidResult error = VoidResult::createOk();
    const std::unique_ptr<IUsbDeviceList> list = system.listDevices(error);
    if (!list) {
        // A system may return no list yet leave the error Ok; a generic error is used then, so the
        // caller always gets a failure with text.
        return ValueResult<std::string>::createFromError(
            error.isOk() ? VoidResult::createError("Failed to get device list", "") : error);
    }
    for (IUsbDevice* device : list->getDevices()) {
        const std::optional<IUsbDevice::Descriptor> descriptor = device->getDescriptor();
        // Skips devices whose descriptor cannot be read, whose vendor or product differ, or that
        // will not open.
        if (!descriptor || descriptor->vendorId != port.vendorIdentifier ||
            descriptor->productId != port.productIdentifier || !device->open()) {
            continue;
        }
        const ValueResult<std::string> serial = device->readStringDescriptor(descriptor->serialNumberIndex);
        if (!serial.isOk()) {
            device->close();
            continue;
        }
        LOG_PROPERTIES(DEBUG) << "Device serial number: " << serial.getValue()
                              << ", port serial number: " << port.serialNumber;
        // The serial numbers must match exactly, byte for byte.
        if (serial.getValue() != port.serialNumber) {
            device->close();
            continue;
        }
        LOG_PROPERTIES(INFO) << "Serial numbers match. This is the correct device.";
        // A failed read here is returned as is; the search does not go on to other devices.
        ValueResult<std::string> text = device->readStringDescriptor(index);
        if (text.isOk()) {
            LOG_PROPERTIES(INFO) << "Read USB string descriptor " << static_cast<unsigned int>(index) << ": "
                                 << text.getValue();
        }
        device->close();
        return text;
    }
    // Also the result when the list is empty or no device opened.
    return ValueResult<std::string>::createError("Device not found or serial number mismatch!", "");
}

} // namespace core::connection

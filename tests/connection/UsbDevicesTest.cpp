/*
 * Tests readUsbStringDescriptor against fake USB devices and, once, against the real libusb
 * system. FakeUsbSystem owns FakeUsbDevices and hands out lists of raw pointers to them, or
 * returns a preset listing error instead. Each FakeUsbDevice serves its descriptor and a map of
 * string descriptors, and records whether it is open. The tests check which device is chosen, that
 * every fake ends closed, and which error texts reach the caller from the device, the lookup or
 * the listing.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/connection/UsbDevices.h"

namespace core::connection {
namespace {

// A device with its string descriptors; an index it lacks fails with code -9.
class FakeUsbDevice : public IUsbDevice {
public:
    // The descriptor's third field is fixed at 3, the index under which the tests store each
    // serial number; passing readable as false makes getDescriptor return nothing.
    FakeUsbDevice(uint16_t vendor, uint16_t product, std::map<uint8_t, std::string> strings, bool readable = true)
        : m_descriptor{vendor, product, 3}, m_strings(std::move(strings)), m_readable(readable) {}
    std::optional<Descriptor> getDescriptor() override {
        return m_readable ? std::optional(m_descriptor) : std::nullopt;
    }
    // Opening never fails; the flag lets tests check that each device opened during a lookup is
    // closed again.
    bool open() override { return opened = true; }
    ValueResult<std::string> readStringDescriptor(uint8_t index) override {
        auto found = m_strings.find(index);
        if (found == m_strings.end()) {
            return ValueResult<std::string>::createError("Failed to get USB string descriptor", "libusb error: -9");
        }
        return ValueResult<std::string>(found->second);
    }
    void close() override { opened = false; }
    bool opened = false;

private:
    Descriptor m_descriptor;
    std::map<uint8_t, std::string> m_strings;
    bool m_readable;
};

class FakeUsbSystem : public IUsbSystem {
public:
    // A set listError wins over the devices: it is copied into error and no list is returned,
    // which is the path the lookup's listing-error check takes.
    std::unique_ptr<IUsbDeviceList> listDevices(VoidResult& error) override {
        if (listError) {
            error = *listError;
            return nullptr;
        }
        // The list shares the fixture's devices.
        struct View : IUsbDeviceList {
            // Copies the pointer vector, so devices added after listing are not seen; the
            // pointed-to devices stay owned by owned, so a list must not outlive this system.
            explicit View(const std::vector<IUsbDevice*>& d) : devices(d) {}
            const std::vector<IUsbDevice*>& getDevices() const override { return devices; }
            std::vector<IUsbDevice*> devices;
        };
        return std::make_unique<View>(pointers);
    }
    void add(std::unique_ptr<FakeUsbDevice> device) {
        pointers.push_back(device.get());
        owned.push_back(std::move(device));
    }
    std::optional<VoidResult> listError;
    std::vector<std::unique_ptr<FakeUsbDevice>> owned;
    std::vector<IUsbDevice*> pointers;
};

const SerialPortInfo PORT{"/dev/ttyUSB0", "ttyUSB0", "SN-2", 0x0403, 0x6015};

TEST(UsbStringDescriptor, PicksTheDeviceWithThePortsSerialNumber) {
    FakeUsbSystem usb;
    // Of the five devices only the last matches: the first has product 0x6016, the second serial
    // SN-1, the third no string at index 3, and the fourth an unreadable descriptor.
    usb.add(std::make_unique<FakeUsbDevice>(0x0403, 0x6016, std::map<uint8_t, std::string>{{3, "SN-2"}, {5, "other product"}}));
    usb.add(std::make_unique<FakeUsbDevice>(0x0403, 0x6015, std::map<uint8_t, std::string>{{3, "SN-1"}, {5, "wrong serial"}}));
    usb.add(std::make_unique<FakeUsbDevice>(0x0403, 0x6015, std::map<uint8_t, std::string>{{5, "no serial"}}));
    usb.add(std::make_unique<FakeUsbDevice>(0x0403, 0x6015, std::map<uint8_t, std::string>{{3, "SN-2"}}, false));
    usb.add(std::make_unique<FakeUsbDevice>(0x0403, 0x6015, std::map<uint8_t, std::string>{{3, "SN-2"}, {5, "1.4.2"}}));
    const ValueResult<std::string> text = readUsbStringDescriptor(usb, PORT, 5);
    ASSERT_TRUE(text.isOk()) << text.getGeneralErrorMessage();
    EXPECT_EQ(text.getValue(), "1.4.2");
    for (const auto& device : usb.owned) {
        EXPECT_FALSE(device->opened); // every opened device is closed again
    }

    // Index 7 exists on no device, so the matched device's own read error is expected to come back
    // with both messages unchanged.
    const ValueResult<std::string> missing = readUsbStringDescriptor(usb, PORT, 7);
    EXPECT_EQ(missing.getGeneralErrorMessage(), "Failed to get USB string descriptor");
    EXPECT_EQ(missing.getDetailErrorMessage(), "libusb error: -9");
}

TEST(UsbStringDescriptor, ErrorsOfTheLookup) {
    FakeUsbSystem usb;
    usb.add(std::make_unique<FakeUsbDevice>(0x0403, 0x6015, std::map<uint8_t, std::string>{{5, "no serial"}}));
    EXPECT_EQ(readUsbStringDescriptor(usb, PORT, 5).getGeneralErrorMessage(),
              "Device not found or serial number mismatch!");
    // With a listing error set, that error's general message is passed on instead of the not-found
    // text.
    usb.listError = VoidResult::createError("Failed to get device list", "");
    EXPECT_EQ(readUsbStringDescriptor(usb, PORT, 5).getGeneralErrorMessage(), "Failed to get device list");
}

TEST(UsbStringDescriptor, RealLibusbFindsNoSuchDevice) {
    // No USB device has this identity. Where libusb cannot list devices at all (a
    // container without USB), the lookup must pass the listing's own error on.
    const SerialPortInfo nowhere{"", "", "no-such-serial", 0xFFFE, 0xFFFE};
    VoidResult listed;
    // Probes the real listing once so the expectation fits hosts with and without USB access; a
    // null list must come with a failed result, and a list with an ok one.
    const bool listable = createLibusbSystem()->listDevices(listed) != nullptr;
    ASSERT_EQ(listable, listed.isOk()) << listed.getGeneralErrorMessage();
    const std::string expected =
        listable ? "Device not found or serial number mismatch!" : listed.getGeneralErrorMessage();

    const ValueResult<std::string> text = readUsbStringDescriptor(*createLibusbSystem(), nowhere, 5);
    EXPECT_EQ(text.getGeneralErrorMessage(), expected);
    EXPECT_EQ(text.getDetailErrorMessage(), "");
    EXPECT_FALSE(text.isOk());
}

} // namespace
} // namespace core::connection

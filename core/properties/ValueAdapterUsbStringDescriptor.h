#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/connection/IDataLinkInterface.h"
#include "core/connection/UsbDevices.h"
#include "core/properties/PropertyAdapterValueDevice.h"

namespace core {

// A read-only text property: one string descriptor of the USB device behind the
// serial link. Reads run as ordinary read tasks but talk to libusb, not to TCSI.
class ValueAdapterUsbStringDescriptor : public PropertyAdapterValueDevice<std::string> {
public:
    class ValueAdapterUsbStringDescriptorImpl {
    public:
        virtual ~ValueAdapterUsbStringDescriptorImpl() = default;
        virtual ValueResult<std::string> getValue() = 0;
    };

    // The two 16-bit numbers are not used: the link's port says which device it is.
    ValueAdapterUsbStringDescriptor(PropertyId propertyId, const StatusFunction& statusFunction,
                                    const Properties::AdapterTaskCreator& taskCreator, uint16_t, uint16_t,
                                    uint8_t descriptorIndex,
                                    const std::shared_ptr<connection::IDataLinkInterface>& dataLink);
    ValueAdapterUsbStringDescriptor(PropertyId propertyId, const StatusFunction& statusFunction,
                                    const Properties::AdapterTaskCreator& taskCreator,
                                    std::unique_ptr<ValueAdapterUsbStringDescriptorImpl> impl);

    void addReadTask() override;
    // Read-only: a write changes nothing.
    void addWriteTask(const std::string&, const PropertyValues::Transaction&) override {}

private:
    std::unique_ptr<ValueAdapterUsbStringDescriptorImpl> m_impl;
};

// Reads through the link's serial port description; the link may be closed by then.
class ValueAdapterUsbStringDescriptorImplUnix : public ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptorImpl {
public:
    ValueAdapterUsbStringDescriptorImplUnix(uint8_t descriptorIndex,
                                            const std::shared_ptr<connection::IDataLinkInterface>& dataLink,
                                            std::unique_ptr<connection::IUsbSystem> usb);
    ValueResult<std::string> getValue() override;

private:
    uint8_t m_descriptorIndex;
    std::shared_ptr<connection::IDataLinkInterface> m_dataLink;
    std::unique_ptr<connection::IUsbSystem> m_usb;
};

std::unique_ptr<ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptorImpl>
createValueAdapterUsbStringDescriptorImpl(uint8_t descriptorIndex,
                                          const std::shared_ptr<connection::IDataLinkInterface>& dataLink);
// The same over the device lists of `usbSystems` (a stand-in in tests).
std::unique_ptr<ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptorImpl>
createValueAdapterUsbStringDescriptorImpl(uint8_t descriptorIndex,
                                          const std::shared_ptr<connection::IDataLinkInterface>& dataLink,
                                          const connection::UsbSystemFactory& usbSystems);

} // namespace core

/*
 * Builds the USB string descriptor property and reads it. The adapter queues a read task whose
 * body asks its implementation for the text. The Unix implementation takes the serial link's port
 * and reads descriptor m_descriptorIndex through an IUsbSystem. The factory pair lets a caller
 * supply its own USB system factory, while the default uses libusb.
 */
#include "core/properties/ValueAdapterUsbStringDescriptor.h"

#include "core/connection/DataLinkUart.h"

namespace core {

// Builds the Unix implementation from the index and link, then delegates to the constructor that
// takes an implementation.
ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptor(
    PropertyId propertyId, const StatusFunction& statusFunction, const Properties::AdapterTaskCreator& taskCreator,
    uint16_t, uint16_t, uint8_t descriptorIndex, const std::shared_ptr<connection::IDataLinkInterface>& dataLink)
    : ValueAdapterUsbStringDescriptor(propertyId, statusFunction, taskCreator,
                                      createValueAdapterUsbStringDescriptorImpl(descriptorIndex, dataLink)) {}

ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptor(
    PropertyId propertyId, const StatusFunction& statusFunction, const Properties::AdapterTaskCreator& taskCreator,
    std::unique_ptr<ValueAdapterUsbStringDescriptorImpl> impl)
    : PropertyAdapterValueDevice<std::string>(propertyId, statusFunction, taskCreator, {}), m_impl(std::move(impl)) {}

void ValueAdapterUsbStringDescriptor::addReadTask() {
    // One shared range: descriptor reads never run beside each other.
    const connection::AddressRanges ranges(connection::AddressRange{0xFFFFFFFFu, 0xFFFFFFFFu});
    getTaskCreator().createTaskSimpleRead(
        ranges, makeReadTask<ValueAdapterUsbStringDescriptor>(
                    [](ValueAdapterUsbStringDescriptor& self, connection::IDeviceInterface*, const auto& getter) {
                        return self.completeRead([&] { return self.m_impl->getValue(); }, getter);
                    }));
}

ValueAdapterUsbStringDescriptorImplUnix::ValueAdapterUsbStringDescriptorImplUnix(
    uint8_t descriptorIndex, const std::shared_ptr<connection::IDataLinkInterface>& dataLink,
    std::unique_ptr<connection::IUsbSystem> usb)
    : m_descriptorIndex(descriptorIndex), m_dataLink(dataLink), m_usb(std::move(usb)) {}

ValueResult<std::string> ValueAdapterUsbStringDescriptorImplUnix::getValue() {
    // dynamic_cast yields null both for a link of another type and for an empty link pointer, so
    // both get the error below.
    const auto* uart = dynamic_cast<const connection::DataLinkUart*>(m_dataLink.get());
    if (uart == nullptr) {
        return ValueResult<std::string>::createError("Datalink is not a UART, cannot get serial number.", "");
    }
    // The port description is fetched on each read, not kept.
    return connection::readUsbStringDescriptor(*m_usb, uart->getPortInfo(), m_descriptorIndex);
}

std::unique_ptr<ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptorImpl>
createValueAdapterUsbStringDescriptorImpl(uint8_t descriptorIndex,
                                          const std::shared_ptr<connection::IDataLinkInterface>& dataLink) {
    // The default passes libusb's system factory to the overload below.
    return createValueAdapterUsbStringDescriptorImpl(descriptorIndex, dataLink, connection::libusbSystemFactory());
}

std::unique_ptr<ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptorImpl>
createValueAdapterUsbStringDescriptorImpl(uint8_t descriptorIndex,
                                          const std::shared_ptr<connection::IDataLinkInterface>& dataLink,
                                          const connection::UsbSystemFactory& usbSystems) {
    // usbSystems is called once here, and the implementation owns the system it returns.
    return std::make_unique<ValueAdapterUsbStringDescriptorImplUnix>(descriptorIndex, dataLink, usbSystems());
}

} // namespace core

/*
 * Builds the PLV1280 register-backed properties. Each property gets a value object and a simple
 * device adapter that reads and writes one address range through closures built here. Numeric and
 * boolean closures read one unsigned word from the start of the range and mask or convert it;
 * string closures move the whole range as zero-padded bytes. Access is decided by a status
 * function built from device and mode masks, which is checked against the connected device type.
 * The two USB plug-in string properties are added and removed as a pair, and are shown only while
 * the plug-in type reads as USB.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "core/Format.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueArithmetic.h"
#include "core/properties/ValueAdapterUsbStringDescriptor.h"

namespace core {

using connection::AddressRange;
using connection::AddressRanges;
using connection::IDeviceInterface;

namespace {

// The range is inclusive at both ends, so first 0x100 and last 0x10F give 16 bytes; lastAddress
// must not be below firstAddress.
uint32_t rangeSize(const AddressRange& range) { return range.lastAddress - range.firstAddress + 1; }

template <typename T>
void addSimple(Properties& set, const std::shared_ptr<PropertyValueBase>& value, PropertyId id,
               const PropertyAdapterBase::StatusFunction& status, const AddressRange& range,
               const typename PropertyAdapterValueDeviceSimple<T>::ReadFunction& read,
               const typename PropertyAdapterValueDeviceSimple<T>::WriteFunction& write) {
    // Each adapter covers exactly the one range it is given, and it runs its tasks through a task
    // creator bound to the set's own handle.
    auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<T>>(
        id, status, Properties::AdapterTaskCreator(set.getSelf()), AddressRanges(range), read, write);
    set.addValueAdapter(value, adapter);
}

// The write closure is only built when both masks are nonzero; otherwise the adapter gets an empty
// write function.
bool isWritable(uint32_t writeDevices, uint32_t writeModes) { return writeDevices != 0 && writeModes != 0; }

} // namespace

// Only the MAIN bit of the device masks counts, and the mode bit is chosen from the connected
// device type. The result is built as 1 for readable plus 2 for writable: a main device in user
// mode with read masks matching and write masks not matching gives 1, and with both matching gives
// 3.
PropertyAdapterBase::StatusFunction PropertiesPlv1280::createStatusFunction(uint32_t readDevices, uint32_t readModes,
                                                                           uint32_t writeDevices,
                                                                           uint32_t writeModes) {
    return [=](const std::optional<DeviceType>& type) {
        // With no device type known, or a type other than the two main ones, the property is not
        // available at all, whatever the masks say.
        if (!type) {
            return PropertyAdapterBase::NOT_AVAILABLE;
        }
        uint32_t mode = 0;
        if (*type == DevicesPlv1280::MAIN_ADMIN) {
            mode = ADMIN;
        } else if (*type == DevicesPlv1280::MAIN_USER) {
            mode = USER;
        } else {
            return PropertyAdapterBase::NOT_AVAILABLE;
        }
        const bool readable = (readDevices & MAIN) != 0 && (readModes & mode) != 0;
        const bool writable = (writeDevices & MAIN) != 0 && (writeModes & mode) != 0;
        return PropertyAdapterBase::Status((readable ? 1 : 0) + (writable ? 2 : 0));
    };
}

// Reads a single unsigned word at the first address of the range, even if the range is longer; a
// failed read is passed on as the error result.
ValueResult<unsigned int> PropertiesPlv1280::readRegister(IDeviceInterface* device, const AddressRange& range) {
    unsigned int word = 0;
    const VoidResult read = device->readTypedData<unsigned int>(std::span<unsigned int>(&word, 1), range.firstAddress,
                                                                ProgressTask());
    if (!read.isOk()) {
        return ValueResult<unsigned int>::createFromError(read);
    }
    return word;
}

VoidResult PropertiesPlv1280::writeRegister(IDeviceInterface* device, const AddressRange& range, unsigned int word) {
    std::array<uint8_t, 4> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Places the word in the device's byte order: 0x11223344 becomes 11 22 33 44 on a
        // big-endian device and 44 33 22 11 otherwise.
        const size_t shift = device->isBigEndian() ? 8 * (3 - i) : 8 * i;
        bytes[i] = static_cast<uint8_t>(word >> shift);
    }
    // All four bytes are always written, starting at the first address of the range.
    return device->writeData(std::span<const uint8_t>(bytes), range.firstAddress, ProgressTask());
}

std::function<ValueResult<unsigned int>(IDeviceInterface*)> PropertiesPlv1280::createUnsignedReader(
    const AddressRange& range, unsigned int mask) {
    return [range, mask](IDeviceInterface* device) -> ValueResult<unsigned int> {
        const ValueResult<unsigned int> word = readRegister(device, range);
        if (!word.isOk()) {
            return word;
        }
        // Bits outside the mask read as 0, so mask 0x0F on a word 0xAB gives 0x0B.
        return word.getValue() & mask;
    };
}

std::function<VoidResult(IDeviceInterface*, const unsigned int&)> PropertiesPlv1280::createUnsignedWriter(
    const AddressRange& range, unsigned int mask) {
    return [range, mask](IDeviceInterface* device, const unsigned int& value) {
        // Read-modify-write: the current word is read first so bits outside the mask keep their
        // value, and a failed read stops the write.
        const ValueResult<unsigned int> old = readRegister(device, range);
        if (!old.isOk()) {
            return old.toVoidResult();
        }
        // For example old 0xAB, mask 0x0F and value 0x25 give (0xA0) | (0x05) = 0xA5; value bits
        // outside the mask are dropped.
        return writeRegister(device, range, (old.getValue() & ~mask) | (value & mask));
    };
}

std::function<ValueResult<std::string>(IDeviceInterface*)> PropertiesPlv1280::createStringReader(
    const AddressRange& range) {
    return [range](IDeviceInterface* device) -> ValueResult<std::string> {
        // The buffer spans the whole range, so the longest string readable is the range size.
        std::vector<uint8_t> bytes(rangeSize(range), 0);
        const VoidResult read = device->readData(std::span<uint8_t>(bytes), range.firstAddress, ProgressTask());
        if (!read.isOk()) {
            return ValueResult<std::string>::createFromError(read);
        }
        // The text ends at the first zero byte; if the range holds none, all its bytes become the
        // string.
        const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
        return std::string(bytes.begin(), end);
    };
}

std::function<VoidResult(IDeviceInterface*, const std::string&)> PropertiesPlv1280::createStringWriter(
    const AddressRange& range) {
    return [range](IDeviceInterface* device, const std::string& text) {
        const size_t capacity = rangeSize(range);
        // A string exactly as long as the range is accepted and written with no terminating zero.
        if (text.size() > capacity) {
            return VoidResult::createError("String too long!",
                                           utils::format("size: {} max: {}", text.size(), capacity), nullptr);
        }
        // Shorter text is padded with zeros to the full range, so an empty string clears the whole
        // range.
        std::vector<uint8_t> bytes(capacity, 0);
        std::memcpy(bytes.data(), text.data(), text.size());
        return device->writeData(std::span<const uint8_t>(bytes), range.firstAddress, ProgressTask());
    };
}

void PropertiesPlv1280::addBoolDeviceValueSimpleAdapter(PropertyId id, const AddressRange& range, unsigned int mask,
                                                        uint32_t readDevices, uint32_t readModes,
                                                        uint32_t writeDevices, uint32_t writeModes) {
    PropertyAdapterValueDeviceSimple<bool>::WriteFunction write;
    if (isWritable(writeDevices, writeModes)) {
        // The whole word: every other bit of the register is written as 0.
        write = [range, mask](IDeviceInterface* device, const bool& value) {
            return writeRegister(device, range, value ? mask : 0u);
        };
    }
    auto read = [range, mask](IDeviceInterface* device) -> ValueResult<bool> {
        const ValueResult<unsigned int> word = readRegister(device, range);
        if (!word.isOk()) {
            return ValueResult<bool>::createFromError(word);
        }
        // Any set bit under the mask reads as true.
        return (word.getValue() & mask) != 0;
    };
    // The value has no limits and the range passed on is the one the closures use.
    addSimple<bool>(*this, std::make_shared<PropertyValue<bool>>(id, nullptr), id,
                    createStatusFunction(readDevices, readModes, writeDevices, writeModes), range, read, write);
}

void PropertiesPlv1280::addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyId id, const AddressRange& range,
                                                                      unsigned int mask, uint32_t readDevices,
                                                                      uint32_t readModes, uint32_t writeDevices,
                                                                      uint32_t writeModes, unsigned int minimum,
                                                                      unsigned int maximum) {
    PropertyAdapterValueDeviceSimple<unsigned int>::WriteFunction write;
    if (isWritable(writeDevices, writeModes)) {
        write = createUnsignedWriter(range, mask);
    }
    // The minimum and maximum go to the value object; the writer itself does not check them.
    addSimple<unsigned int>(*this, std::make_shared<PropertyValueArithmetic<unsigned int>>(id, minimum, maximum, nullptr),
                            id, createStatusFunction(readDevices, readModes, writeDevices, writeModes), range,
                            createUnsignedReader(range, mask), write);
}

void PropertiesPlv1280::addDoubleDeviceValueSimpleAdapter(
    PropertyId id, const AddressRange& range, uint32_t readDevices, uint32_t readModes, uint32_t writeDevices,
    uint32_t writeModes, double minimum, double maximum, const std::function<ValueResult<double>(unsigned int)>& toValue,
    const std::function<ValueResult<unsigned int>(double)>& toRaw) {
    PropertyAdapterValueDeviceSimple<double>::WriteFunction write;
    if (isWritable(writeDevices, writeModes)) {
        write = [range, toRaw](IDeviceInterface* device, const double& value) {
            // The conversion runs before any device access, so a rejected value leaves the
            // register untouched.
            const ValueResult<unsigned int> raw = toRaw(value);
            if (!raw.isOk()) {
                return raw.toVoidResult();
            }
            // The raw word is written whole, with no mask and no read of the old value.
            return writeRegister(device, range, raw.getValue());
        };
    }
    auto read = [range, toValue](IDeviceInterface* device) -> ValueResult<double> {
        const ValueResult<unsigned int> word = readRegister(device, range);
        if (!word.isOk()) {
            return ValueResult<double>::createFromError(word);
        }
        // The caller's conversion decides the result, including any error it returns for a raw
        // word.
        return toValue(word.getValue());
    };
    addSimple<double>(*this, std::make_shared<PropertyValueArithmetic<double>>(id, minimum, maximum, nullptr), id,
                      createStatusFunction(readDevices, readModes, writeDevices, writeModes), range, read, write);
}

void PropertiesPlv1280::addStringDeviceValueSimpleAdapter(PropertyId id, const AddressRange& range,
                                                          uint32_t readDevices, uint32_t readModes,
                                                          uint32_t writeDevices, uint32_t writeModes) {
    PropertyAdapterValueDeviceSimple<std::string>::WriteFunction write;
    if (isWritable(writeDevices, writeModes)) {
        write = createStringWriter(range);
    }
    PropertyAdapterValueDeviceSimple<std::string>::ReadFunction read;
    // Unlike the other adders, this one also leaves the read function empty when either read mask
    // is zero.
    if (readDevices != 0 && readModes != 0) {
        read = createStringReader(range);
    }
    addSimple<std::string>(*this, std::make_shared<PropertyValue<std::string>>(id, nullptr), id,
                           createStatusFunction(readDevices, readModes, writeDevices, writeModes), range, read, write);
}

void PropertiesPlv1280::addPropertyConstraints(PropertyId source,
                                               const PropertyAdapterBase::StatusConstraint& constraint,
                                               const std::initializer_list<PropertyId>& targets) {
    const auto& adapters = getPropertyAdapters();
    // The source and every target must already have adapters, since lookups go through at(); the
    // source adapter is the one whose value the constraint watches.
    const std::shared_ptr<PropertyAdapterBase> sourceAdapter = adapters.at(source);
    for (const PropertyId& target : targets) {
        adapters.at(target)->setStatusConstraintByValuesFunction(constraint, {sourceAdapter},
                                                                 getPropertyValues().get());
    }
}

// ---- USB plug-in properties ----

void PropertiesPlv1280::addDynamicUsbAdapters() {
    // Both USB properties are read-only for the main device in admin and user modes.
    const auto access = createStatusFunction(MAIN, ADMIN_AND_USER, NEVER_DEVICE, NEVER_MODE);
    for (const auto& [id, index] : {std::pair{PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION, USB_FIRMWARE_VERSION_DESCRIPTOR},
                                    std::pair{PropertyIdList::USB_PLUGIN_SERIAL_NUMBER, USB_SERIAL_NUMBER_DESCRIPTOR}}) {
        // The descriptor index picks which USB string each adapter reads through the data link and
        // the USB system factory.
        auto adapter = std::make_shared<ValueAdapterUsbStringDescriptor>(
            id, access, AdapterTaskCreator(getSelf()),
            createValueAdapterUsbStringDescriptorImpl(index, m_dataLink, m_usbSystemFactory));
        addValueAdapter(std::make_shared<PropertyValue<std::string>>(id, nullptr), adapter);
    }
    const PropertyAdapterBase::StatusConstraint usbOnly = [](const PropertyValues::Transaction& transaction) {
        const OptionalResult<Plugin::Item> plugin = transaction.getValue<Plugin::Item>(PropertyIdList::PLUGIN_TYPE);
        // Only a plug-in type that reads successfully as USB makes the values readable; a failed
        // or missing read hides them.
        return plugin.hasOkValue() && plugin->getValue() == Plugin::USB ? PropertyAdapterBase::READABLE
                                                                        : PropertyAdapterBase::NOT_AVAILABLE;
    };
    // When the plug-in type property exists it becomes the watched source, so the USB values
    // appear and disappear as it changes.
    if (getPropertyAdapters().count(PropertyIdList::PLUGIN_TYPE) != 0) {
        addPropertyConstraints(PropertyIdList::PLUGIN_TYPE, usbOnly,
                               {PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION, PropertyIdList::USB_PLUGIN_SERIAL_NUMBER});
        return;
    }
    // Without a plug-in type property the plug-in is unknown, so not USB: the
    // constraint still applies, with nothing to watch.
    for (const PropertyId& id : {PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION, PropertyIdList::USB_PLUGIN_SERIAL_NUMBER}) {
        getPropertyAdapters().at(id)->setStatusConstraintByValuesFunction(usbOnly, {}, getPropertyValues().get());
    }
}

void PropertiesPlv1280::removeDynamicUsbAdapters() {
    // Removes the same two adapters that addDynamicUsbAdapters added.
    for (const PropertyId& id : {PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION, PropertyIdList::USB_PLUGIN_SERIAL_NUMBER}) {
        removeValueAdapter(id);
    }
}

} // namespace core

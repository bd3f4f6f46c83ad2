/*
 * Registers ZNT640 device properties by pairing each property slot with a simple device adapter
 * whose read and write closures capture an address range and turn register words into typed values
 * and back. Each add method builds a status function from the read and write device/mode flags, a
 * reader, a writer that is created only when write modes are nonzero, and sometimes a quantising
 * transform. It then hands the adapter and a value slot to addValueAdapter. Numeric slots carry
 * min/max bounds, and fixed-point slots also get a fits check that reuses the write codec, so a
 * value the slot accepts can also be encoded. Register layout and value conversions come from the
 * znt codec functions; the closures here read, check, merge and write whole words.
 */
#include <array>
#include <cmath>
#include <memory>

#include "core/Format.h"
#include "core/devices/common/CompositeRegisterValues.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/devices/znt/PropertiesZnt640EnumAdapter.h"
#include "core/devices/znt/ZntRegisterCodecs.h"
#include "core/progress/ProgressTask.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueArithmetic.h"

// The typed register builders of the ZNT640 property set.
namespace core {

namespace {

// Bounds used by the MCP9804 builder when the caller passes no min or max; the signed and unsigned
// forms share the same upper bound.
constexpr double MCP9804_SIGNED_MIN = -128.0;
constexpr double MCP9804_UNSIGNED_MIN = 0.0;
constexpr double MCP9804_MAX = 255.9375;

// Reduces a typed register read to its first word: an error result is passed through with its
// message, an empty vector becomes an error, and any words after the first are ignored.
template <typename T>
ValueResult<T> firstWord(const ValueResult<std::vector<T>>& words) {
    if (!words.isOk()) {
        return ValueResult<T>::createFromError(words);
    }
    if (words.getValue().empty()) {
        return ValueResult<T>::createError("Invalid value!", "register shorter than one word");
    }
    return words.getValue()[0];
}

// Writes one word at the given address by wrapping it in a one-element array, since writeTypedData
// takes a sequence; each call uses its own fresh ProgressTask.
template <typename T>
VoidResult writeWord(connection::IDeviceInterface* device, uint32_t address, T word) {
    const std::array<T, 1> words = {word};
    return device->writeTypedData<T>(words, address, ProgressTask());
}

// Builds the error that writers and fits checks return when a codec cannot encode a value; the
// bounds only feed the message, while the rejection itself comes from the codec returning nothing.
VoidResult outOfRange(double value, double minValue, double maxValue) {
    return VoidResult::createError("Value out of range!",
                                   utils::format("value: {} min: {} max: {}", value, minValue, maxValue));
}

} // namespace

// Adds a uint32 slot bounded by minValue and maxValue with no extra validator; reads return the
// first register word ANDed with mask, e.g. mask 0xFF and word 0x1234 give 0x34.
void PropertiesZnt640::addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyId id,
                                                                     const connection::AddressRange& range,
                                                                     uint32_t mask, uint32_t readDevices,
                                                                     uint32_t readModes, uint32_t writeDevices,
                                                                     uint32_t writeModes, uint32_t minValue,
                                                                     uint32_t maxValue) {
    using Adapter = PropertyAdapterValueDeviceSimple<uint32_t>;
    // Stays empty when writeModes is 0, so no write closure is built for the adapter.
    Adapter::WriteFunction write;
    if (writeModes != 0) {
        write = createUnsignedWriter(range, mask);
    }
    auto adapter = std::make_shared<Adapter>(id, createStatusFunction(readDevices, readModes, writeDevices, writeModes),
                                             AdapterTaskCreator(getSelf()), connection::AddressRanges(range),
                                             createUnsignedReader(range, mask), write);
    addValueAdapter(std::make_shared<PropertyValueArithmetic<uint32_t>>(id, minValue, maxValue, nullptr), adapter);
}

// Same shape as the unsigned builder, but with int32 bounds and the signed reader and writer,
// which read and write the whole first word.
void PropertiesZnt640::addSignedDeviceValueSimpleAdapterArithmetic(PropertyId id,
                                                                   const connection::AddressRange& range,
                                                                   uint32_t mask, uint32_t readDevices,
                                                                   uint32_t readModes, uint32_t writeDevices,
                                                                   uint32_t writeModes, int32_t minValue,
                                                                   int32_t maxValue) {
    using Adapter = PropertyAdapterValueDeviceSimple<int32_t>;
    Adapter::WriteFunction write;
    if (writeModes != 0) {
        write = createSignedWriter(range, mask);
    }
    auto adapter = std::make_shared<Adapter>(id, createStatusFunction(readDevices, readModes, writeDevices, writeModes),
                                             AdapterTaskCreator(getSelf()), connection::AddressRanges(range),
                                             createSignedReader(range, mask), write);
    addValueAdapter(std::make_shared<PropertyValueArithmetic<int32_t>>(id, minValue, maxValue, nullptr), adapter);
}

void PropertiesZnt640::addBoolDeviceValueSimpleAdapter(PropertyId id, const connection::AddressRange& range,
                                                       uint32_t mask, uint32_t readDevices, uint32_t readModes,
                                                       uint32_t writeDevices, uint32_t writeModes) {
    using Adapter = PropertyAdapterValueDeviceSimple<bool>;
    Adapter::WriteFunction write;
    if (writeModes != 0) {
        // Writes the whole word instead of merging: true stores exactly mask and false stores 0,
        // so any other bits in that word are cleared on every write; with mask 0x4, true writes
        // 0x4.
        write = [range, mask](connection::IDeviceInterface* device, const bool& value) {
            return writeWord<uint32_t>(device, range.firstAddress, value ? mask : 0u);
        };
    }
    Adapter::ReadFunction read = [range, mask](connection::IDeviceInterface* device) -> ValueResult<bool> {
        const auto word = firstWord(device->readTypedDataFromRange<uint32_t>(range, ProgressTask()));
        if (!word.isOk()) {
            return ValueResult<bool>::createFromError(word);
        }
        // Any set bit under the mask reads as true, e.g. mask 0x6 and word 0x2 give true.
        return (word.getValue() & mask) != 0;
    };
    auto adapter = std::make_shared<Adapter>(id, createStatusFunction(readDevices, readModes, writeDevices, writeModes),
                                             AdapterTaskCreator(getSelf()), connection::AddressRanges(range), read,
                                             write);
    addValueAdapter(std::make_shared<PropertyValue<bool>>(id, nullptr), adapter);
}

// Adds a double slot stored as a fixed-point field of one 32-bit word, described by fractionBits,
// bitWidth and shift; reads decode the field, and writes merge a new code into the current word.
void PropertiesZnt640::addUnsignedFixedPointDeviceValueSimpleAdapter(
    PropertyId id, const connection::AddressRange& range, uint32_t readDevices, uint32_t readModes,
    uint32_t writeDevices, uint32_t writeModes, uint32_t fractionBits, uint32_t bitWidth, uint32_t shift,
    double minValue, double maxValue) {
    using Adapter = PropertyAdapterValueDeviceSimple<double>;
    const znt::FixedPointField field{fractionBits, bitWidth, shift};
    Adapter::WriteFunction write;
    if (writeModes != 0) {
        write = [range, field, minValue, maxValue](connection::IDeviceInterface* device, const double& value) {
            // An empty code means the codec cannot represent the value in this field, which is
            // reported as out of range with the slot's bounds.
            const auto code = znt::fixedPointCode(value, field);
            if (!code) {
                return outOfRange(value, minValue, maxValue);
            }
            // Bits outside the field that could not be read are never written with guesses.
            const auto old = firstWord(device->readTypedDataFromRange<uint32_t>(range, ProgressTask()));
            if (!old.isOk()) {
                return old.toVoidResult();
            }
            // mergeFixedPoint places the code into the field of the word just read, so the other
            // bits keep the values the device holds.
            return writeWord<uint32_t>(device, range.firstAddress, znt::mergeFixedPoint(old.getValue(), *code, field));
        };
    }
    Adapter::ReadFunction read = [range, field](connection::IDeviceInterface* device) -> ValueResult<double> {
        const auto word = firstWord(device->readTypedDataFromRange<uint32_t>(range, ProgressTask()));
        if (!word.isOk()) {
            return ValueResult<double>::createFromError(word);
        }
        return znt::decodeFixedPoint(word.getValue(), field);
    };
    // A value the field cannot hold stays as given, so the slot refuses it as given
    // instead of accepting what it would wrap to.
    Adapter::Transform quantise = [field](const double& value, const PropertyValues::Transaction&) {
        return znt::quantiseFixedPoint(value, field);
    };
    // Extra validator for the slot: it accepts only values the write codec can encode, so the slot
    // and the writer agree, alongside the minValue/maxValue bounds the slot is given.
    auto fits = [field, minValue, maxValue](const double& value) {
        return znt::fixedPointCode(value, field) ? VoidResult::createOk() : outOfRange(value, minValue, maxValue);
    };
    auto adapter = std::make_shared<Adapter>(id, createStatusFunction(readDevices, readModes, writeDevices, writeModes),
                                             AdapterTaskCreator(getSelf()), connection::AddressRanges(range), read,
                                             write, quantise);
    addValueAdapter(std::make_shared<PropertyValueArithmetic<double>>(id, minValue, maxValue, fits), adapter);
}

// Adds a double slot for an MCP9804-format value held in the low 16-bit half of a register;
// isSigned selects the codec form and the default lower bound.
void PropertiesZnt640::addFixedPointMCP9804DeviceValueSimpleAdapter(
    PropertyId id, const connection::AddressRange& range, uint32_t readDevices, uint32_t readModes,
    uint32_t writeDevices, uint32_t writeModes, bool isSigned, std::optional<double> minValue,
    std::optional<double> maxValue) {
    using Adapter = PropertyAdapterValueDeviceSimple<double>;
    // Missing bounds fall back to the MCP9804 limits, e.g. a signed slot with no min gets -128 and
    // an unsigned one gets 0.
    const double low = minValue.value_or(isSigned ? MCP9804_SIGNED_MIN : MCP9804_UNSIGNED_MIN);
    const double high = maxValue.value_or(MCP9804_MAX);
    Adapter::WriteFunction write;
    if (writeModes != 0) {
        write = [range, isSigned, low, high](connection::IDeviceInterface* device, const double& value) {
            const auto word = znt::mcp9804Word(value, isSigned);
            if (!word) {
                return outOfRange(value, low, high);
            }
            // The high half of the register is not part of the value and becomes 0.
            const std::array<uint16_t, 2> halves = {*word, 0};
            // Writes both halves starting at firstAddress, with the encoded half first as laid out
            // in the array.
            return device->writeTypedData<uint16_t>(halves, range.firstAddress, ProgressTask());
        };
    }
    Adapter::ReadFunction read = [range, isSigned](connection::IDeviceInterface* device) -> ValueResult<double> {
        // Reads the range as 16-bit halves and decodes only the first, the same half that writes
        // fill with the value.
        const auto half = firstWord(device->readTypedDataFromRange<uint16_t>(range, ProgressTask()));
        if (!half.isOk()) {
            return ValueResult<double>::createFromError(half);
        }
        return znt::decodeMcp9804(half.getValue(), isSigned);
    };
    // Snaps values to the MCP9804 resolution of the chosen form through the adapter's transform.
    Adapter::Transform quantise = [isSigned](const double& value, const PropertyValues::Transaction&) {
        return znt::quantiseMcp9804(value, isSigned);
    };
    // Accepts exactly the values mcp9804Word can encode, so anything the slot takes can also be
    // written.
    auto fits = [isSigned, low, high](const double& value) {
        return znt::mcp9804Word(value, isSigned) ? VoidResult::createOk() : outOfRange(value, low, high);
    };
    auto adapter = std::make_shared<Adapter>(id, createStatusFunction(readDevices, readModes, writeDevices, writeModes),
                                             AdapterTaskCreator(getSelf()), connection::AddressRanges(range), read,
                                             write, quantise);
    addValueAdapter(std::make_shared<PropertyValueArithmetic<double>>(id, low, high, fits), adapter);
}

// Adds a string slot over a byte range; the validator checks values in the slot, and the caller's
// transform is handed to the adapter as its Transform.
void PropertiesZnt640::addStringDeviceValueSimpleAdapter(
    PropertyId id, const connection::AddressRange& range, uint32_t readDevices, uint32_t readModes,
    uint32_t writeDevices, uint32_t writeModes, const std::function<VoidResult(const std::string&)>& validator,
    const std::function<std::string(const std::string&, const PropertyValues::Transaction&)>& transform) {
    using Adapter = PropertyAdapterValueDeviceSimple<std::string>;
    Adapter::WriteFunction write;
    if (writeModes != 0) {
        write = createStringWriter(range);
    }
    auto adapter = std::make_shared<Adapter>(id, createStatusFunction(readDevices, readModes, writeDevices, writeModes),
                                             AdapterTaskCreator(getSelf()), connection::AddressRanges(range),
                                             createStringReader(range), write, Adapter::Transform(transform));
    addValueAdapter(std::make_shared<PropertyValue<std::string>>(id, validator), adapter);
}

// Adds a read-only Version property decoded from the raw bytes of the range: both write flags are
// 0 and the writer is nullptr, while reads are allowed for MAIN and LOADER devices in ADMIN and
// USER modes.
void PropertiesZnt640::addVersionAdapter(PropertyId id, const connection::AddressRange& range) {
    using Adapter = PropertyAdapterValueDeviceSimple<Version>;
    Adapter::ReadFunction read = [range](connection::IDeviceInterface* device) -> ValueResult<Version> {
        const auto bytes = device->readAddressRange(range, ProgressTask());
        if (!bytes.isOk()) {
            return ValueResult<Version>::createFromError(bytes);
        }
        return znt::decodeVersion(bytes.getValue());
    };
    auto adapter = std::make_shared<Adapter>(id, createStatusFunction(MAIN | LOADER, ADMIN | USER, 0, 0),
                                             AdapterTaskCreator(getSelf()), connection::AddressRanges(range), read,
                                             nullptr);
    addValueAdapter(std::make_shared<PropertyValue<Version>>(id, nullptr), adapter);
}

// Adds the sensor capacitance enum slot, readable for MAIN in ADMIN and USER modes; writable sets
// both the write device and the write mode flags to 1, otherwise both are 0.
void PropertiesZnt640::addCintAdapter(PropertyId id, const connection::AddressRange& range, bool writable) {
    const uint32_t writeFlags = writable ? 1u : 0u;
    addEnumDeviceValueSimpleAdapter<SensorCintZnt640>(
        id, range, MAIN, ADMIN | USER, writeFlags, writeFlags, {},
        [](SensorCint::Item item, const PropertyValues::Transaction&) {
            // Kept as the core expects: an unknown capacitance is written as item 0.
            return SensorCintZnt640::ALL_ITEMS.count(item) != 0 ? item : SensorCint::CINT_6_5_GAIN_1_00;
        });
}

// Builds the reader used by both unsigned builders: a failed or empty read passes through as the
// error, otherwise the first word is masked.
std::function<ValueResult<uint32_t>(connection::IDeviceInterface*)> PropertiesZnt640::createUnsignedReader(
    const connection::AddressRange& range, uint32_t mask) const {
    return [range, mask](connection::IDeviceInterface* device) -> ValueResult<uint32_t> {
        const auto word = firstWord(device->readTypedDataFromRange<uint32_t>(range, ProgressTask()));
        if (!word.isOk()) {
            // The error result already has the reader's type, so it is returned unchanged.
            return word;
        }
        return word.getValue() & mask;
    };
}

std::function<VoidResult(connection::IDeviceInterface*, const uint32_t&)> PropertiesZnt640::createUnsignedWriter(
    const connection::AddressRange& range, uint32_t) const {
    // The slot's range keeps the value inside the mask at every call site.
    return [range](connection::IDeviceInterface* device, const uint32_t& value) {
        return writeWord<uint32_t>(device, range.firstAddress, value);
    };
}

// Reads the first word as int32 with no masking, so the whole word supplies the value and its
// sign.
std::function<ValueResult<int32_t>(connection::IDeviceInterface*)> PropertiesZnt640::createSignedReader(
    const connection::AddressRange& range, uint32_t) const {
    return [range](connection::IDeviceInterface* device) {
        return firstWord(device->readTypedDataFromRange<int32_t>(range, ProgressTask()));
    };
}

// Writes the value as the full first word at firstAddress.
std::function<VoidResult(connection::IDeviceInterface*, const int32_t&)> PropertiesZnt640::createSignedWriter(
    const connection::AddressRange& range, uint32_t) const {
    return [range](connection::IDeviceInterface* device, const int32_t& value) {
        return writeWord<int32_t>(device, range.firstAddress, value);
    };
}

std::function<ValueResult<std::string>(connection::IDeviceInterface*)> PropertiesZnt640::createStringReader(
    const connection::AddressRange& range) const {
    return [range](connection::IDeviceInterface* device) -> ValueResult<std::string> {
        const auto bytes = device->readAddressRange(range, ProgressTask());
        if (!bytes.isOk()) {
            return ValueResult<std::string>::createFromError(bytes);
        }
        return znt::dataToString(bytes.getValue());
    };
}

std::function<VoidResult(connection::IDeviceInterface*, const std::string&)> PropertiesZnt640::createStringWriter(
    const connection::AddressRange& range) const {
    // The range is inclusive at both ends, so 0x20..0x2F gives 16 bytes; the field size is
    // computed once, when the writer is built.
    const size_t size = static_cast<size_t>(range.lastAddress - range.firstAddress) + 1;
    return [range, size](connection::IDeviceInterface* device, const std::string& text) {
        // stringToField builds the byte field from the text and that size, and writeData sends it
        // starting at firstAddress.
        const std::vector<uint8_t> bytes = znt::stringToField(text, size);
        return device->writeData(bytes, range.firstAddress, ProgressTask());
    };
}

// These helpers forward to the znt codec, so string, serial number and composite value conversions
// go through the same functions.
std::vector<uint8_t> PropertiesZnt640::stringToData(const std::string& text) { return znt::stringToData(text); }

std::string PropertiesZnt640::dataToString(const std::vector<uint8_t>& data) { return znt::dataToString(data); }

std::string PropertiesZnt640::getSerialNumberRegexPattern() { return znt::serialNumberRegexPattern(); }

ValueResult<boost::posix_time::ptime> PropertiesZnt640::getDateFromSerialNumber(const std::string& serialNumber) {
    return znt::dateFromSerialNumber(serialNumber);
}

std::string PropertiesZnt640::createCompositeValueString(
    const std::vector<std::pair<std::string, VoidResult>>& members) {
    return compositeValueString(members);
}

} // namespace core

// The identity of a ZNT640 core: article numbers, serial numbers, the production
// date, the bolometer's serial number and the USB plug-in's descriptor strings.
#include <array>
#include <cctype>
#include <cstdio>
#include <regex>

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "core/Format.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/common/PropertyAdapterArticleNumber.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/DependencyRules.h"
#include "core/properties/PropertyAdapterValueComponent.h"
#include "core/properties/PropertyAdapterValueDerived.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValueEnum.h"
#include "core/properties/ValueAdapterUsbStringDescriptor.h"

namespace core {

using connection::AddressRange;
using connection::MemorySpaceZnt640;

namespace {

// Descriptor indexes on the plug-in's USB bridge (vendor 0x04B4, product 0x00F8); the
// reader finds the bridge by the link's port, so the two ids are not needed here.
constexpr uint8_t USB_FIRMWARE_VERSION_INDEX = 5;
constexpr uint8_t USB_SERIAL_NUMBER_INDEX = 3;
// The shortest serial number productionDate passes to the date decoder; shorter text gets an
// "Invalid serial number!" error without a decode attempt.
constexpr int MIN_DATE_LENGTH = 5;

// The working copy of the article number is 0x153 - 0x134 + 1 = 32 bytes long. It is registered
// read-only in the current group below.
const AddressRange ARTICLE_NUMBER_CURRENT_RANGE{0x134, 0x153};
// The flash copy has the same 32-byte length and belongs to the one group that can be written, in
// administrator mode.
const AddressRange ARTICLE_NUMBER_IN_FLASH_RANGE{0xD0800134, 0xD0800153};
// Four bytes, which readBolometerSerialNumber assembles into one big-endian word.
const AddressRange BOLOMETER_SERIAL_NUMBER_RANGE{0x50000000, 0x50000003};

using BolometerSerialNumber = std::array<uint32_t, 3>;

// These are the ids removeDynamicUsbAdapters takes away, so they must match the ids
// addDynamicUsbAdapters registers in its descriptors list.
const std::vector<PropertyId>& getDynamicPropertyAdapters() {
    static const std::vector<PropertyId> IDS = {PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION,
                                                PropertyIdList::USB_PLUGIN_SERIAL_NUMBER};
    return IDS;
}

// The length is inclusive of both ends, so 0x134..0x153 gives 32.
uint32_t rangeLength(const AddressRange& range) { return range.lastAddress - range.firstAddress + 1; }

// Takes one section out of the article-number text and looks it up in the code table. Every
// section except the frame rate is normalised before comparison, so a frame-rate field must match
// its code as written. A miss becomes an "Article number error" naming the section and the raw
// field.
template <typename Item>
ValueResult<Item> sectionItem(const std::map<Item, std::string>& codes, const std::string& text,
                              ArticleNumber::Section section) {
    const std::string field = PropertiesZnt640::getArticleNumberSection(text, section);
    const std::string compared = section == ArticleNumber::FRAMERATE ? field : ArticleNumber::normalize(field);
    if (const std::optional<Item> item = ArticleNumber::findCode(codes, compared)) {
        return *item;
    }
    return ValueResult<Item>::createError("Article number error", ArticleNumber::invalidSectionDetail(section, field));
}

// Reduces an enum description table to item to display text, the form the enum property values
// take as their names.
template <typename Item, typename D>
std::map<Item, std::string> displayNames(const std::map<Item, D>& table) {
    std::map<Item, std::string> names;
    for (const auto& [item, description] : table) {
        names.emplace(item, description.displayText);
    }
    return names;
}

// Reads the raw bytes, turns them into text and parses it. The result is accepted only if the
// sensor section is itself valid and is the ZNT640 sensor, so an article number for another sensor
// is rejected at read time.
ValueResult<ArticleNumber> readArticleNumber(connection::IDeviceInterface* device, const AddressRange& range) {
    const ValueResult<std::vector<uint8_t>> bytes = device->readAddressRange(range, ProgressTask());
    if (!bytes.isOk()) {
        return ValueResult<ArticleNumber>::createFromError(bytes);
    }
    ValueResult<ArticleNumber> parsed =
        ArticleNumber::createFromString(PropertiesZnt640::dataToString(bytes.getValue()));
    if (!parsed.isOk()) {
        return parsed;
    }
    // createFromString can succeed while a single section failed. The sensor section is therefore
    // checked on its own before it is compared.
    const ValueResult<Sensor::Item>& sensor = parsed.getValue().sensor;
    if (!sensor.isOk()) {
        return ValueResult<ArticleNumber>::createFromError(sensor);
    }
    if (sensor.getValue() != Sensor::ZNT640) {
        return ValueResult<ArticleNumber>::createError(
            "Invalid article number!", utils::format("sensor type: {} expected: {}", enumItemNumber(sensor.getValue()),
                                                     enumItemNumber(Sensor::ZNT640)));
    }
    return parsed;
}

VoidResult writeArticleNumber(connection::IDeviceInterface* device, const AddressRange& range,
                              const ArticleNumber& value) {
    // The device text is laid out for the range's inclusive length, 32 bytes for either
    // article-number range. The write then starts at the first address of that range.
    const ValueResult<std::vector<uint8_t>> bytes = value.toDeviceText(rangeLength(range));
    if (!bytes.isOk()) {
        return bytes.toVoidResult();
    }
    return device->writeTypedData<uint8_t>(bytes.getValue(), range.firstAddress, ProgressTask());
}

// Printable characters only, upper-cased: what a serial number is compared and stored as.
std::string cleanSerialNumber(const std::string& text) {
    // For example "ab\x01c" becomes "ABC": the control byte is dropped and the letters are
    // upper-cased.
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            result += static_cast<char>(std::toupper(byte));
        }
    }
    return result;
}

// Checks three things in order: the length must not exceed the range size, the class pattern must
// be found, and the embedded date must decode. The first failure is returned.
VoidResult validateSerialNumber(const std::string& text, uint32_t maxLength) {
    if (text.size() > maxLength) {
        return VoidResult::createError("Serial number too long", utils::format("{}\nMax length: {}", text, maxLength),
                                       nullptr);
    }
    // The regex is compiled once on first use and shared by every later call.
    static const std::regex PATTERN(PropertiesZnt640::getSerialNumberRegexPattern());
    // regex_search passes the text if the pattern occurs anywhere in it, unless the pattern itself
    // is anchored.
    if (!std::regex_search(text, PATTERN)) {
        return VoidResult::createError(
            "Invalid format",
            utils::format("{}\nExpected pattern: {}", text, PropertiesZnt640::getSerialNumberRegexPattern()), nullptr);
    }
    const ValueResult<boost::posix_time::ptime> date = PropertiesZnt640::getDateFromSerialNumber(text);
    return date.isOk() ? VoidResult::createOk() : date.toVoidResult();
}

// Derives "Month Year" text from the current serial number. An absent serial gives an absent date.
// A failed serial, a text shorter than MIN_DATE_LENGTH or an undecodable date each give an error.
OptionalResult<std::string> productionDate(const OptionalResult<std::string>& serialNumber) {
    static const char* const MONTHS[12] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
    // While no serial number has been read, the date stays empty rather than reporting an error.
    if (!serialNumber.has_value()) {
        return {};
    }
    if (!serialNumber->isOk()) {
        return OptionalResult<std::string>::createError("Serial number error!", "", nullptr);
    }
    const std::string& text = serialNumber->getValue();
    if (text.size() < static_cast<size_t>(MIN_DATE_LENGTH)) {
        return OptionalResult<std::string>::createError(
            "Invalid serial number!", utils::format("date minimum length: {}", MIN_DATE_LENGTH), nullptr);
    }
    const ValueResult<boost::posix_time::ptime> date = PropertiesZnt640::getDateFromSerialNumber(text);
    if (!date.isOk()) {
        return OptionalResult<std::string>::createFromError(date);
    }
    const boost::gregorian::date day = date.getValue().date();
    // The month number is 1 to 12 and indexes MONTHS after subtracting 1. For example, a date in
    // March 2021 gives index 2 and the text "March 2021".
    return OptionalResult<std::string>(ValueResult<std::string>(
        utils::format("{} {}", MONTHS[day.month().as_number() - 1], static_cast<int>(day.year()))));
}

ValueResult<BolometerSerialNumber> readBolometerSerialNumber(connection::IDeviceInterface* device) {
    const ValueResult<std::vector<uint8_t>> bytes = device->readAddressRange(BOLOMETER_SERIAL_NUMBER_RANGE, ProgressTask());
    if (!bytes.isOk()) {
        return ValueResult<BolometerSerialNumber>::createFromError(bytes);
    }
    const std::vector<uint8_t>& b = bytes.getValue();
    // Fewer than four bytes from the four-byte range is reported as a read error instead of being
    // indexed.
    if (b.size() < 4) {
        return ValueResult<BolometerSerialNumber>::createError("Read error!", "Unexpected end of memory");
    }
    // Big-endian, whatever the transfer order of words.
    const uint32_t word = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
    // Bits 0-1 are dropped and the rest splits into 14, 5 and 11-bit fields. For example, word
    // 843956 = (3 << 18) | (7 << 13) | (45 << 2) gives {3, 7, 45}.
    return BolometerSerialNumber{word >> 18, (word >> 13) & 0x1F, (word >> 2) & 0x7FF};
}

} // namespace

// The other tables take the shared code lists whole, but this one keeps only the ZNT640 entry. The
// pattern and the sensor lookup therefore accept no other sensor code. at() throws during static
// initialisation if the shared list lacks that entry.
const std::map<Sensor::Item, std::string> PropertiesZnt640::ARTICLE_NUMBER_SENSORS = {
    {Sensor::ZNT640, ArticleNumber::getCodes().sensors.at(Sensor::ZNT640)}};
const std::map<Core::Item, std::string> PropertiesZnt640::ARTICLE_NUMBER_CORE_TYPES = ArticleNumber::getCodes().coreTypes;
const std::map<DetectorSensitivity::Item, std::string> PropertiesZnt640::ARTICLE_NUMBER_DETECTOR_SENSITIVITIES =
    ArticleNumber::getCodes().detectorSensitivities;
const std::map<Focus::Item, std::string> PropertiesZnt640::ARTICLE_NUMBER_FOCUSES = ArticleNumber::getCodes().focuses;
const std::map<Framerate::Item, std::string> PropertiesZnt640::ARTICLE_NUMBER_FRAMERATES =
    ArticleNumber::getCodes().framerates;

// Builds the pattern from this model's five tables, so it reflects the sensor list restricted to
// ZNT640.
std::string PropertiesZnt640::getArticleNumberRegexPattern() {
    const ArticleNumberCodes codes{ARTICLE_NUMBER_SENSORS, ARTICLE_NUMBER_CORE_TYPES,
                                   ARTICLE_NUMBER_DETECTOR_SENSITIVITIES, ARTICLE_NUMBER_FOCUSES,
                                   ARTICLE_NUMBER_FRAMERATES};
    return codes.pattern();
}

std::string PropertiesZnt640::getArticleNumberSection(const std::string& text, ArticleSection section) {
    return ArticleNumber::getSection(text, section);
}

ValueResult<Sensor::Item> PropertiesZnt640::getSensorFromArticleNumber(const std::string& text) {
    return sectionItem(ARTICLE_NUMBER_SENSORS, text, ArticleNumber::SENSOR);
}

ValueResult<Core::Item> PropertiesZnt640::getCoreTypeFromArticleNumber(const std::string& text) {
    return sectionItem(ARTICLE_NUMBER_CORE_TYPES, text, ArticleNumber::CORE_TYPE);
}

ValueResult<DetectorSensitivity::Item> PropertiesZnt640::getDetectorSensitivityFromArticleNumber(
    const std::string& text) {
    return sectionItem(ARTICLE_NUMBER_DETECTOR_SENSITIVITIES, text, ArticleNumber::DETECTOR_SENSITIVITY);
}

ValueResult<Focus::Item> PropertiesZnt640::getFocusFromArticleNumber(const std::string& text) {
    return sectionItem(ARTICLE_NUMBER_FOCUSES, text, ArticleNumber::FOCUS);
}

ValueResult<Framerate::Item> PropertiesZnt640::getMaxFramerateFromArticleNumber(const std::string& text) {
    return sectionItem(ARTICLE_NUMBER_FRAMERATES, text, ArticleNumber::FRAMERATE);
}

// Registers two article-number groups, one for the working copy and one in flash. Each group has a
// composite adapter that reads and writes the whole text through readArticleNumber and
// writeArticleNumber. It also has five component adapters, each built over that composite and
// exposing one section through a member pointer.
void PropertiesZnt640::addArticleNumberAdapters() {
    // The maximum frame rate of a new article number must agree with the lock in force.
    const PropertyAdapterArticleNumber::Validator fpsLock = [](const ArticleNumber& value,
                                                               const PropertyValues::Transaction& transaction) {
        // The lock value comes from the same transaction as the new article number. The shared
        // rule gets the new frame-rate section, Framerate::getFramerateValue as the conversion and
        // FPS_8_57 as its reference item.
        return rules::validateFpsLockAgainstMaximum(transaction.getValue<bool>(PropertyIdList::FPS_LOCK),
                                                    OptionalResult<Framerate::Item>(value.framerate),
                                                    Framerate::getFramerateValue, Framerate::FPS_8_57);
    };
    const auto group = [this, &fpsLock](PropertyId id, const AddressRange& range,
                                        const PropertyAdapterBase::StatusFunction& status,
                                        const std::array<PropertyId, ArticleNumber::SECTION_COUNT>& components) {
        // The reader and writer capture the range by value, so they stay valid after group
        // returns.
        auto composite = std::make_shared<PropertyAdapterArticleNumber>(
            id, status, AdapterTaskCreator(getSelf()), connection::AddressRanges(range),
            [range](connection::IDeviceInterface* device) { return readArticleNumber(device, range); },
            [range](connection::IDeviceInterface* device, const ArticleNumber& value) {
                return writeArticleNumber(device, range, value);
            },
            fpsLock);
        // The value slot has no validator of its own; checking happens in the composite adapter
        // through fpsLock.
        auto slot = std::make_shared<PropertyValue<ArticleNumber>>(id, nullptr);
        // A failed toString is shown as empty text rather than as an error.
        slot->setConverter([](const ArticleNumber& value) {
            const ValueResult<std::string> text = value.toString();
            return text.isOk() ? text.getValue() : std::string();
        });
        addValueAdapter(slot, composite);

        // Item is deduced from the default item's type, so the member pointer, the default and the
        // names map passed in one call must all belong to the same enum.
        const auto component = [&](PropertyId componentId, auto member, auto defaultItem, const auto& names) {
            using Item = decltype(defaultItem);
            auto adapter = std::make_shared<PropertyAdapterValueComponent<Item, PropertyAdapterArticleNumber>>(
                componentId, status, getPropertyValues(), composite, member, defaultItem);
            addValueAdapter(std::make_shared<PropertyValueEnum<Item>>(componentId, names, nullptr), adapter);
        };
        // Only this model's sensor is a value of its sensor-type properties.
        component(components[ArticleNumber::SENSOR], &ArticleNumber::sensor, Sensor::ZNT640,
                  std::map<Sensor::Item, std::string>{
                      {Sensor::ZNT640, enumDisplayTextOrNumber(Sensor::ALL_ITEMS, Sensor::ZNT640)}});
        component(components[ArticleNumber::CORE_TYPE], &ArticleNumber::coreType, Core::NON_RADIOMETRIC,
                  displayNames(Core::ALL_ITEMS));
        component(components[ArticleNumber::DETECTOR_SENSITIVITY], &ArticleNumber::detectorSensitivity,
                  DetectorSensitivity::PERFORMANCE_NETD_50MK, displayNames(DetectorSensitivity::ALL_ITEMS));
        component(components[ArticleNumber::FOCUS], &ArticleNumber::focus, Focus::MANUAL_H25,
                  displayNames(Focus::ALL_ITEMS));
        component(components[ArticleNumber::FRAMERATE], &ArticleNumber::framerate, Framerate::FPS_8_57,
                  displayNames(Framerate::ALL_ITEMS));
    };
    // The status function has zero write devices and modes, so the current article number and its
    // five sections are read-only.
    group(PropertyIdList::ARTICLE_NUMBER_CURRENT, ARTICLE_NUMBER_CURRENT_RANGE,
          createStatusFunction(MAIN, ADMIN | USER, 0, 0),
          {PropertyIdList::SENSOR_TYPE_CURRENT, PropertyIdList::CORE_TYPE_CURRENT,
           PropertyIdList::DETECTOR_SENSITIVITY_CURRENT, PropertyIdList::FOCUS_TYPE_CURRENT,
           PropertyIdList::MAX_FRAMERATE_CURRENT});
    // Writable only on the main device in administrator mode. Reading is allowed in both modes.
    group(PropertyIdList::ARTICLE_NUMBER_IN_FLASH, ARTICLE_NUMBER_IN_FLASH_RANGE,
          createStatusFunction(MAIN, ADMIN | USER, MAIN, ADMIN),
          {PropertyIdList::SENSOR_TYPE_IN_FLASH, PropertyIdList::CORE_TYPE_IN_FLASH,
           PropertyIdList::DETECTOR_SENSITIVITY_IN_FLASH, PropertyIdList::FOCUS_TYPE_IN_FLASH,
           PropertyIdList::MAX_FRAMERATE_IN_FLASH});
}

// Registers the flash and current core serial numbers, plus the production date derived from the
// current one. The lambda returns its adapter so the current serial can be handed to the date as
// its source.
void PropertiesZnt640::addCoreSerialNumberAdapters() {
    const auto serialNumber = [this](PropertyId id, const AddressRange& range,
                                     const PropertyAdapterBase::StatusFunction& status, bool writable) {
        // The range length serves both as the writer's padding size and as the validator's length
        // limit.
        const uint32_t length = rangeLength(range);
        PropertyAdapterValueDeviceSimple<std::string>::WriteFunction write;
        if (writable) {
            write = [range, length](connection::IDeviceInterface* device, const std::string& text) {
                std::vector<uint8_t> bytes = stringToData(text);
                // Zero bytes pad the text to the full range, so a shorter serial overwrites
                // whatever a longer one left. For example, 10 characters in a 16-byte range get 6
                // zeros. Longer text would be cut, but the validator already rejects text longer
                // than the range.
                bytes.resize(length, 0);
                return device->writeData(bytes, range.firstAddress, ProgressTask());
            };
        }
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<std::string>>(
            id, status, AdapterTaskCreator(getSelf()), connection::AddressRanges(range),
            [range](connection::IDeviceInterface* device) -> ValueResult<std::string> {
                const ValueResult<std::vector<uint8_t>> bytes = device->readAddressRange(range, ProgressTask());
                if (!bytes.isOk()) {
                    return ValueResult<std::string>::createFromError(bytes);
                }
                return dataToString(bytes.getValue());
            },
            write, [](const std::string& text, const PropertyValues::Transaction&) { return cleanSerialNumber(text); });
        addValueAdapter(std::make_shared<PropertyValue<std::string>>(
                            id, [length](const std::string& text) { return validateSerialNumber(text, length); }),
                        adapter);
        return adapter;
    };
    serialNumber(PropertyIdList::SERIAL_NUMBER_IN_FLASH, MemorySpaceZnt640::SERIAL_NUMBER_IN_FLASH,
                 createStatusFunction(MAIN, ADMIN | USER, MAIN, ADMIN), true);
    // The current copy is read-only and is the source the production date follows.
    const auto current = serialNumber(PropertyIdList::SERIAL_NUMBER_CURRENT, MemorySpaceZnt640::SERIAL_NUMBER_CURRENT,
                                      createStatusFunction(MAIN, ADMIN | USER, 0, 0), false);

    // The production date has no device range of its own. It is computed from the current serial
    // number through productionDate, with the same read-only status.
    auto date = std::make_shared<PropertyAdapterValueDerivedFrom1<std::string, std::string>>(
        PropertyIdList::PRODUCTION_DATE, createStatusFunction(MAIN, ADMIN | USER, 0, 0), getPropertyValues(), current,
        [](const OptionalResult<std::string>& serial, const PropertyValues::Transaction&) {
            return productionDate(serial);
        });
    addValueAdapter(std::make_shared<PropertyValue<std::string>>(PropertyIdList::PRODUCTION_DATE, nullptr), date);
}

void PropertiesZnt640::addBolometerSerialNumberAdapter() {
    auto slot = std::make_shared<PropertyValue<BolometerSerialNumber>>(PropertyIdList::BOLOMETER_SERIAL_NUMBER, nullptr);
    // For example, {3, 7, 45} is shown as "3-07-045": the middle field is padded to two digits,
    // the last to three, and the first is not padded.
    slot->setConverter([](const BolometerSerialNumber& number) {
        char middle[16];
        char last[16];
        std::snprintf(middle, sizeof(middle), "%02u", static_cast<unsigned>(number[1]));
        std::snprintf(last, sizeof(last), "%03u", static_cast<unsigned>(number[2]));
        return utils::format("{}-{}-{}", number[0], middle, last);
    });
    // The writer is null and the write masks are zero, so the bolometer serial number can only be
    // read.
    addValueAdapter(slot, std::make_shared<PropertyAdapterValueDeviceSimple<BolometerSerialNumber>>(
                              PropertyIdList::BOLOMETER_SERIAL_NUMBER, createStatusFunction(MAIN, ADMIN | USER, 0, 0),
                              AdapterTaskCreator(getSelf()), connection::AddressRanges(BOLOMETER_SERIAL_NUMBER_RANGE),
                              readBolometerSerialNumber, nullptr));
}

// Adds the two USB plug-in descriptor properties for the current data link.
// removeDynamicUsbAdapters removes them by the ids in getDynamicPropertyAdapters.
void PropertiesZnt640::addDynamicUsbAdapters() {
    // Readable only while the core reports the USB plug-in; nothing is known before PLUGIN_TYPE is.
    const PropertyAdapterBase::StatusConstraint usbOnly = [](const PropertyValues::Transaction& transaction) {
        const OptionalResult<Plugin::Item> plugin = transaction.getValue<Plugin::Item>(PropertyIdList::PLUGIN_TYPE);
        return plugin.hasOkValue() && plugin->getValue() == Plugin::USB ? PropertyAdapterBase::READABLE
                                                                         : PropertyAdapterBase::NOT_AVAILABLE;
    };
    std::vector<std::shared_ptr<PropertyAdapterBase>> sources;
    // Without a registered PLUGIN_TYPE adapter, the constraint gets an empty source list.
    if (const auto plugin = getPropertyAdapters().find(PropertyIdList::PLUGIN_TYPE);
        plugin != getPropertyAdapters().end()) {
        sources.push_back(plugin->second);
    }
    const std::pair<PropertyId, uint8_t> descriptors[] = {
        {PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION, USB_FIRMWARE_VERSION_INDEX},
        {PropertyIdList::USB_PLUGIN_SERIAL_NUMBER, USB_SERIAL_NUMBER_INDEX},
    };
    // These are readable on LOADER devices as well as MAIN devices. Each one reads its string
    // descriptor by index through m_dataLink and m_usbSystemFactory.
    for (const auto& [id, index] : descriptors) {
        // Bound to the link of this connect: the next link change removes it.
        auto adapter = std::make_shared<ValueAdapterUsbStringDescriptor>(
            id, createStatusFunction(MAIN | LOADER, ADMIN | USER, 0, 0), AdapterTaskCreator(getSelf()),
            createValueAdapterUsbStringDescriptorImpl(index, m_dataLink, m_usbSystemFactory));
        // The constraint is evaluated against the property values, with the PLUGIN_TYPE adapter as
        // the source it depends on.
        adapter->setStatusConstraintByValuesFunction(usbOnly, sources, getPropertyValues().get());
        addValueAdapter(std::make_shared<PropertyValue<std::string>>(id, nullptr), adapter);
    }
}

void PropertiesZnt640::removeDynamicUsbAdapters() {
    // removeValueAdapter is called for each id from getDynamicPropertyAdapters.
    for (const PropertyId& id : getDynamicPropertyAdapters()) {
        removeValueAdapter(id);
    }
}

} // namespace core

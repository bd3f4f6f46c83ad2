// The general and security groups of the PLV1280: temperatures, serial and article
// number, plug-in type, firmware version, LEDs and the administrator public key.
#include <memory>
#include <string>

#include "core/Format.h"
#include "core/HexToken.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/common/PropertyAdapterArticleNumber.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/PlvRegisterCodecs.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/devices/plv1280/PropertiesPlv1280EnumAdapter.h"
#include "core/properties/DependencyRules.h"
#include "core/properties/PropertyAdapterValueComponent.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueEnum.h"

namespace core {

using connection::AddressRange;
using connection::MemorySpacePlv1280;
using Ids = PropertyIdList;

namespace {

// Short forms of the device and mode masks used in the argument lists below.
constexpr uint32_t M = PropertiesPlv1280::MAIN;
constexpr uint32_t A = PropertiesPlv1280::ADMIN;
constexpr uint32_t AU = PropertiesPlv1280::ADMIN_AND_USER;

// Range of the temperature properties, from absolute zero to 1000 °C.
constexpr double LOWEST_CELSIUS = -273.15;
constexpr double HIGHEST_CELSIUS = 1000.0;
// Key length as hex text, in characters.
constexpr size_t ADMIN_PUBLIC_KEY_SIZE = 64;

// The empty key clears it; anything else is 64 lowercase hexadecimal characters.
VoidResult validateAdminPublicKey(const std::string& key) {
    if (key.empty()) {
        return VoidResult::createOk();
    }
    return utils::validateLowercaseHexToken(key, ADMIN_PUBLIC_KEY_SIZE, "admin public key");
}

// Limits an enum's choices to the allowed items. Each one gets its text from
// enumDisplayTextOrNumber on the full table.
template <typename Item, typename D>
std::map<Item, std::string> displayNames(const std::map<Item, D>& table, std::initializer_list<Item> allowed) {
    std::map<Item, std::string> names;
    for (const Item item : allowed) {
        names.emplace(item, enumDisplayTextOrNumber(table, item));
    }
    return names;
}

// The article number is a single string register that a composite adapter parses into an
// ArticleNumber. Five component properties each take one member of it. The register is readable in
// admin and user mode but writable only in admin mode, and every component shares that status
// function.
void addArticleNumberAdapters(PropertiesPlv1280& set) {
    const AddressRange range = MemorySpacePlv1280::ARTICLE_NUMBER_CURRENT;
    const auto status = PropertiesPlv1280::createStatusFunction(M, AU, M, A);
    const auto readText = set.createStringReader(range);
    const auto writeText = set.createStringWriter(range);
    auto composite = std::make_shared<PropertyAdapterArticleNumber>(
        Ids::ARTICLE_NUMBER_CURRENT, status, Properties::AdapterTaskCreator(set.getSelf()), connection::AddressRanges(range),
        [readText](connection::IDeviceInterface* device) -> ValueResult<ArticleNumber> {
            const ValueResult<std::string> text = readText(device);
            if (!text.isOk()) {
                return ValueResult<ArticleNumber>::createFromError(text);
            }
            ValueResult<ArticleNumber> parsed = ArticleNumber::createFromString(text.getValue());
            if (!parsed.isOk()) {
                return parsed;
            }
            const ValueResult<Sensor::Item>& sensor = parsed.getValue().sensor;
            if (!sensor.isOk()) {
                return ValueResult<ArticleNumber>::createFromError(sensor);
            }
            if (sensor.getValue() != Sensor::PLV1280) {
                return ValueResult<ArticleNumber>::createError(
                    "Invalid article number!",
                    utils::format("sensor type: {} expected: {}", enumItemNumber(sensor.getValue()),
                                  enumItemNumber(Sensor::PLV1280)));
            }
            return parsed;
        },
        [writeText](connection::IDeviceInterface* device, const ArticleNumber& value) {
            // Converts to text first, so an ArticleNumber that has no string form is never
            // written.
            const ValueResult<std::string> text = value.toString();
            if (!text.isOk()) {
                return text.toVoidResult();
            }
            return writeText(device, text.getValue());
        },
        // A faster maximum than 8.57 frames per second only while the lock is off.
        [](const ArticleNumber& value, const PropertyValues::Transaction& transaction) {
            return rules::validateFpsLockAgainstMaximum(transaction.getValue<bool>(Ids::FPS_LOCK),
                                                        OptionalResult<Framerate::Item>(value.framerate),
                                                        &Framerate::getFramerateValue, Framerate::FPS_8_57);
        });
    // The slot has no validator. Its text is the article string, or empty when toString fails.
    auto slot = std::make_shared<PropertyValue<ArticleNumber>>(Ids::ARTICLE_NUMBER_CURRENT, nullptr);
    slot->setConverter([](const ArticleNumber& value) {
        const ValueResult<std::string> text = value.toString();
        return text.isOk() ? text.getValue() : std::string();
    });
    set.addValueAdapter(slot, composite);

    // Each component lists only what a PLV1280 can be; a read member outside that
    // becomes an error of its own while the others keep their values.
    const auto component = [&](PropertyId id, auto member, auto defaultItem, const auto& names) {
        using Item = decltype(defaultItem);
        auto adapter = std::make_shared<PropertyAdapterValueComponent<Item, PropertyAdapterArticleNumber>>(
            id, status, set.getPropertyValues(), composite, member, defaultItem);
        set.addValueAdapter(std::make_shared<PropertyValueEnum<Item>>(id, names, nullptr), adapter);
    };
    // The sensor offers only PLV1280, and the core type offers radiometric or non-radiometric.
    // Sensitivity and focus each allow one item, and the maximum frame rate allows 8.57 or 30 fps.
    component(Ids::SENSOR_TYPE_CURRENT, &ArticleNumber::sensor, Sensor::PLV1280,
              displayNames(Sensor::ALL_ITEMS, {Sensor::PLV1280}));
    component(Ids::CORE_TYPE_CURRENT, &ArticleNumber::coreType, Core::NON_RADIOMETRIC,
              displayNames(Core::ALL_ITEMS, {Core::RADIOMETRIC, Core::NON_RADIOMETRIC}));
    component(Ids::DETECTOR_SENSITIVITY_CURRENT, &ArticleNumber::detectorSensitivity,
              DetectorSensitivity::PERFORMANCE_NETD_50MK,
              displayNames(DetectorSensitivity::ALL_ITEMS, {DetectorSensitivity::PERFORMANCE_NETD_50MK}));
    component(Ids::FOCUS_TYPE_CURRENT, &ArticleNumber::focus, Focus::MANUAL_H34,
              displayNames(Focus::ALL_ITEMS, {Focus::MANUAL_H34}));
    component(Ids::MAX_FRAMERATE_CURRENT, &ArticleNumber::framerate, Framerate::FPS_8_57,
              displayNames(Framerate::ALL_ITEMS, {Framerate::FPS_8_57, Framerate::FPS_30}));
}

} // namespace

// The key is read and written as a string, only in admin mode. The value's validator accepts an
// empty string or 64 lowercase hex characters.
void PropertiesPlv1280::addSecurityAdapters() {
    const AddressRange range = MemorySpacePlv1280::ADMIN_PUBLIC_KEY;
    auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<std::string>>(
        Ids::ADMIN_PUBLIC_KEY, createStatusFunction(M, A, M, A), AdapterTaskCreator(getSelf()),
        connection::AddressRanges(range), createStringReader(range), createStringWriter(range));
    addValueAdapter(std::make_shared<PropertyValue<std::string>>(Ids::ADMIN_PUBLIC_KEY, &validateAdminPublicKey),
                    adapter);
}

void PropertiesPlv1280::addGeneralAdapters() {
    // Temperatures are read-only (write masks 0). Raw words go through centiKelvinToCelsius, and
    // the result must lie from −273.15 to 1000 °C.
    addDoubleDeviceValueSimpleAdapter(Ids::FPGA_BOARD_TEMPERATURE, MemorySpacePlv1280::FPGA_BOARD_TEMPERATURE, M, AU, 0,
                                      0, LOWEST_CELSIUS, HIGHEST_CELSIUS, &plv::centiKelvinToCelsius, nullptr);
    addDoubleDeviceValueSimpleAdapter(Ids::SHUTTER_TEMPERATURE, MemorySpacePlv1280::SHUTTER_TEMPERATURE, M, AU, 0, 0,
                                      LOWEST_CELSIUS, HIGHEST_CELSIUS, &plv::centiKelvinToCelsius, nullptr);
    // The serial number is readable in admin and user mode and writable only in admin mode.
    addStringDeviceValueSimpleAdapter(Ids::SERIAL_NUMBER_CURRENT, MemorySpacePlv1280::SERIAL_NUMBER_CURRENT, M, AU, M,
                                      A);
    // Read-only, taken from bit 0. The article-number validator reads its value from the pending
    // transaction.
    addBoolDeviceValueSimpleAdapter(Ids::FPS_LOCK, MemorySpacePlv1280::FPS_LOCK, 0x1, M, AU, 0, 0);
    addArticleNumberAdapters(*this);
    // Read-only. The plug-in constraints in the imaging file depend on it.
    addEnumDeviceValueSimpleAdapter<PluginPlv1280>(Ids::PLUGIN_TYPE, MemorySpacePlv1280::PLUGIN_TYPE, M, AU, 0, 0);

    const AddressRange versionRange = MemorySpacePlv1280::MAIN_FIRMWARE_VERSION;
    // The firmware version is one register word that versionFromWord turns into a Version. It has
    // no writer, so it is read-only.
    auto version = std::make_shared<PropertyAdapterValueDeviceSimple<Version>>(
        Ids::MAIN_FIRMWARE_VERSION, createStatusFunction(M, AU, 0, 0), AdapterTaskCreator(getSelf()),
        connection::AddressRanges(versionRange),
        [versionRange](connection::IDeviceInterface* device) -> ValueResult<Version> {
            const ValueResult<unsigned int> word = readRegister(device, versionRange);
            if (!word.isOk()) {
                return ValueResult<Version>::createFromError(word);
            }
            return plv::versionFromWord(word.getValue());
        },
        nullptr);
    addValueAdapter(std::make_shared<PropertyValue<Version>>(Ids::MAIN_FIRMWARE_VERSION, nullptr), version);

    // Red cannot be switched off.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::LED_R_BRIGHTNESS_CURRENT,
                                                  MemorySpacePlv1280::LED_R_BRIGHTNESS_CURRENT, 0x7, M, AU, M, AU, 1, 7);
    // Green and blue can go down to 0. All three LEDs use the low three bits, so their maximum is
    // 7.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::LED_G_BRIGHTNESS_CURRENT,
                                                  MemorySpacePlv1280::LED_G_BRIGHTNESS_CURRENT, 0x7, M, AU, M, AU, 0, 7);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::LED_B_BRIGHTNESS_CURRENT,
                                                  MemorySpacePlv1280::LED_B_BRIGHTNESS_CURRENT, 0x7, M, AU, M, AU, 0, 7);
}

} // namespace core

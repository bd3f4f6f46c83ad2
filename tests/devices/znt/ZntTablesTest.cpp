/*
 * Unit tests for the ZNT640 device tables, checked through their public static functions and one
 * default property set. They cover status-word decoding and update-group flags, memory descriptors
 * per identified device type, unit conversions, access-status functions, video formats, UART
 * ordering, admin-key parsing, trigger support and the two-way mapping of device codes. Most tests
 * drive table-driven cases under SCOPED_TRACE, so a failing case reports its name or input. No
 * device or adapter is needed: the property set is built with null collaborators, and every input
 * is a literal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/MemorySpaceZnt640.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/devices/znt/StatusZnt640.h"
#include "core/properties/PropertyIdList.h"

namespace core {
namespace {

using connection::AddressRange;
using connection::MemorySpaceZnt640;
using connection::MemoryTypeZnt640;

// A zero status word decodes as ready with no device type. Bit 1 (value 2) flips ready to N. The
// device type comes from bits 3 and 4 (0x08, 0x10, 0x18), and bits 7 and 8 (0x180) give bayonet
// state 3.
TEST(StatusZnt640Test, BitsAndDeviceTypes) {
    EXPECT_EQ(StatusZnt640(0).toString(), "isReady: Y");
    EXPECT_EQ(StatusZnt640(2).toString(), "isReady: N");
    EXPECT_FALSE(StatusZnt640(0).getDeviceType().has_value());
    EXPECT_EQ(StatusZnt640(0x08).getDeviceType(), DevicesZnt640::MAIN_USER);
    EXPECT_EQ(StatusZnt640(0x10).getDeviceType(), DevicesZnt640::MAIN_ADMIN);
    EXPECT_EQ(StatusZnt640(0x18).getDeviceType(), DevicesZnt640::LOADER);
    EXPECT_TRUE(StatusZnt640(0x800).isAnyTriggerActive());
    EXPECT_FALSE(StatusZnt640(0x400).isAnyTriggerActive());
    EXPECT_EQ(StatusZnt640(0x180).getBayonetState(), 3u);
    const StatusZnt640 changed(0xF8000000u);
    // 0xF8000000 sets bits 27 through 31, which is enough to raise all four register-changed flags
    // at once.
    EXPECT_TRUE(changed.nucRegistersChanged() && changed.bolometerRegistersChanged() &&
                changed.focusRegistersChanged() && changed.presetsRegistersChanged());
    // Bit 29 belongs to no group.
    for (auto group : {PropertiesZnt640::UpdateGroup::NUC, PropertiesZnt640::UpdateGroup::BOLOMETER,
                       PropertiesZnt640::UpdateGroup::FOCUS, PropertiesZnt640::UpdateGroup::PRESETS}) {
        // Bit 29 alone matches none of the groups, yet every group reports changed for 0xF8000000.
        // So each group tests its own bit, and bit 29 merely rides along in that word.
        EXPECT_FALSE(PropertiesZnt640::isUpdateGroupChanged(StatusZnt640(1u << 29), group));
        EXPECT_TRUE(PropertiesZnt640::isUpdateGroupChanged(changed, group));
    }
    // The loader has no image, so it reports a 0 by 0 size, while a main-firmware type reports 640
    // by 480.
    EXPECT_EQ(DevicesZnt640::getSizeInPixels(DevicesZnt640::LOADER), (Size{0, 0}));
    EXPECT_EQ(DevicesZnt640::getSizeInPixels(DevicesZnt640::MAIN_ADMIN), (Size{640, 480}));
}

// Each case resolves an address range against the memory space of one device type, or of no
// identified type. It expects either a descriptor type with its minimum and maximum data sizes, or
// a refusal with the general message "Invalid address!".
TEST(MemorySpaceZnt640Test, DescriptorsPerDeviceType) {
    struct Case {
        const char* name;
        std::optional<DeviceType> type;
        AddressRange range;
        std::optional<MemoryTypeZnt640> expected; // empty: refused
        uint32_t minimum = 0;
        uint32_t maximum = 0;
    };
    const AddressRange bolometerSerial{0x50000000, 0x50000003};
    // The sizes follow from inclusive ranges. 0xD0000000 to 0xD00000FB covers 0xFB + 1 = 252
    // bytes, the flash maximum. 0xE0000000 to 0xE00000F7 covers 248 bytes, the RAM maximum. Before
    // identification only the status register resolves; the trigger is refused.
    const std::vector<Case> cases = {
        {"status before identification", std::nullopt, MemorySpaceZnt640::STATUS, MemoryTypeZnt640::CONFIGURATION_REGISTERS, 4, 4},
        {"trigger before identification", std::nullopt, MemorySpaceZnt640::TRIGGER, std::nullopt},
        {"serial number in the loader", DevicesZnt640::LOADER, MemorySpaceZnt640::SERIAL_NUMBER_CURRENT, std::nullopt},
        {"baud rate in the loader", DevicesZnt640::LOADER, MemorySpaceZnt640::UART_BAUDRATE_CURRENT, MemoryTypeZnt640::CONFIGURATION_REGISTERS, 4, 4},
        {"flash in the loader", DevicesZnt640::LOADER, {0xD0000000, 0xD00000FB}, MemoryTypeZnt640::FLASH, 4, 252},
        {"flash serial in main", DevicesZnt640::MAIN_USER, MemorySpaceZnt640::SERIAL_NUMBER_IN_FLASH, MemoryTypeZnt640::FLASH, 4, 252},
        {"RAM in main", DevicesZnt640::MAIN_ADMIN, {0xE0000000, 0xE00000F7}, MemoryTypeZnt640::RAM, 8, 248},
        {"sensor in main", DevicesZnt640::MAIN_USER, bolometerSerial, MemoryTypeZnt640::SENSOR_REGISTERS, 1, 1},
        {"across the register end", DevicesZnt640::MAIN_USER, {0x000, 0x1000}, std::nullopt},
        {"between tables and palettes", DevicesZnt640::MAIN_USER, {0x24000000, 0x24000003}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // getMemoryDescriptor returns a result object. Its value is read only after isOk, since
        // refused ranges carry only error messages.
        const auto found = MemorySpaceZnt640::getDeviceSpace(c.type).getMemoryDescriptor(c.range);
        if (!c.expected) {
            ASSERT_FALSE(found.isOk());
            EXPECT_EQ(found.getGeneralErrorMessage(), "Invalid address!");
            continue;
        }
        ASSERT_TRUE(found.isOk()) << found.getDetailErrorMessage();
        EXPECT_EQ(found.getValue().type, *c.expected);
        EXPECT_EQ(found.getValue().minimumDataSize, c.minimum);
        EXPECT_EQ(found.getValue().maximumDataSize, c.maximum);
    }
    const auto refused =
        MemorySpaceZnt640::getDeviceSpace(DevicesZnt640::MAIN_USER).getMemoryDescriptor({0x000, 0x1000});
    // The refusal detail prints both ends of the range as eight-digit hexadecimal inside brackets.
    EXPECT_EQ(refused.getDetailErrorMessage(), "range: [0x00000000 - 0x00001000]");
    // In main firmware flash resolves to the flash memory, listed before the loader's copy.
    const auto flash = MemorySpaceZnt640::getDeviceSpace(DevicesZnt640::MAIN_USER)
                           .getMemoryDescriptor(MemorySpaceZnt640::SERIAL_NUMBER_IN_FLASH);
    // A flash address that falls in more than one table entry resolves to the first entry listed.
    // In main firmware that entry spans FLASH_MEMORY.
    EXPECT_EQ(flash.getValue().range, MemorySpaceZnt640::FLASH_MEMORY);
}

TEST(MemorySpaceZnt640Test, CommonFormAndSizes) {
    std::vector<uint32_t> types;
    // toCommonMemorySpace turns each descriptor into its generic form, keeping the type as a plain
    // integer. The expected list pins both the order and the count of the main-user entries.
    const connection::MemorySpace common = MemorySpaceZnt640::getDeviceSpace(DevicesZnt640::MAIN_USER).toCommonMemorySpace();
    for (const auto& descriptor : common.getMemoryDescriptors()) {
        types.push_back(descriptor.memoryType);
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1, 2, 3, 2, 2}));
    // Type value 2 has no data size bounds of its own, so both getters give 0 for it. RAM is
    // bounded to 8 through 248 bytes.
    EXPECT_EQ(connection::MemoryDescriptorZnt640::getMinimumDataSize(static_cast<MemoryTypeZnt640>(2)), 0u);
    EXPECT_EQ(connection::MemoryDescriptorZnt640::getMaximumDataSize(static_cast<MemoryTypeZnt640>(2)), 0u);
    EXPECT_EQ(connection::MemoryDescriptorZnt640::getMinimumDataSize(MemoryTypeZnt640::RAM), 8u);
    EXPECT_EQ(connection::MemoryDescriptorZnt640::getMaximumDataSize(MemoryTypeZnt640::RAM), 248u);
    // The baud rate stored in flash sits at a fixed offset of 0xD0800000 above the address of the
    // live baud-rate register.
    EXPECT_EQ(MemorySpaceZnt640::UART_BAUDRATE_IN_FLASH.firstAddress,
              0xD0800000u + MemorySpaceZnt640::UART_BAUDRATE_CURRENT.firstAddress);
}

TEST(PropertiesZnt640Test, UnitConversions) {
    // The DAC full scale of 16383 maps to exactly 2.5 V and back, and 0 V maps to code 0.
    EXPECT_DOUBLE_EQ(PropertiesZnt640::dacToVoltage(16383), 2.5);
    EXPECT_EQ(PropertiesZnt640::voltageToDac(2.5), 16383u);
    EXPECT_EQ(PropertiesZnt640::voltageToDac(0.0), 0u);
    // One microsecond gives 19 psync counts, but 191 counts give exactly 10 µs. So the forward
    // conversion is not an exact inverse at every value, while the amplified-voltage pair does
    // round-trip 1.2 V.
    EXPECT_EQ(PropertiesZnt640::getIntegrationTimePsyncFromUs(1.0), 19u);
    EXPECT_DOUBLE_EQ(PropertiesZnt640::getIntegrationTimeUsFromPsync(191), 10.0);
    EXPECT_DOUBLE_EQ(PropertiesZnt640::amplifiedVoltageToVoltage(PropertiesZnt640::voltageToAmplifiedVoltage(1.2)), 1.2);
}

TEST(PropertiesZnt640Test, StatusFunctionByDeviceAndMode) {
    using P = PropertiesZnt640;
    // The test expects 3 when the device matches both the first and the second device/mode pair,
    // and 1 when only the first pair matches. Any other device gives 0, including nullopt for a
    // device not yet identified.
    const auto adminOnly = P::createStatusFunction(P::MAIN, P::ADMIN, P::MAIN, P::ADMIN);
    EXPECT_EQ(adminOnly(DevicesZnt640::MAIN_ADMIN), 3);
    EXPECT_EQ(adminOnly(DevicesZnt640::MAIN_USER), 0);
    EXPECT_EQ(adminOnly(DevicesZnt640::LOADER), 0);
    const auto userRead = P::createStatusFunction(P::MAIN | P::LOADER, P::USER, 0, 0);
    EXPECT_EQ(userRead(DevicesZnt640::MAIN_USER), 1);
    EXPECT_EQ(userRead(DevicesZnt640::LOADER), 1);
    EXPECT_EQ(userRead(DevicesZnt640::MAIN_ADMIN), 0);
    EXPECT_EQ(userRead(std::nullopt), 0);
    EXPECT_EQ(adminOnly(std::nullopt), 0);
}

TEST(PropertiesZnt640Test, VideoFormatsPerPlugin) {
    using P = PropertiesZnt640;
    // Allowed formats depend on the plugin. USB accepts post-coloring but not post-IGC. ONVIF
    // accepts pre-IGC only among those tested, and GIGE accepts post-IGC. QOMB, HDMI and SDI
    // reject pre-IGC.
    EXPECT_FALSE(P::isValidVideoFormat(Plugin::USB, VideoFormat::POST_IGC));
    EXPECT_TRUE(P::isValidVideoFormat(Plugin::USB, VideoFormat::POST_COLORING));
    EXPECT_FALSE(P::isValidVideoFormat(Plugin::QOMB, VideoFormat::PRE_IGC));
    EXPECT_TRUE(P::isValidVideoFormat(Plugin::ONVIF, VideoFormat::PRE_IGC));
    EXPECT_FALSE(P::isValidVideoFormat(Plugin::ONVIF, VideoFormat::POST_IGC));
    EXPECT_TRUE(P::isValidVideoFormat(Plugin::GIGE, VideoFormat::POST_IGC));
    EXPECT_FALSE(P::isValidVideoFormat(Plugin::HDMI, VideoFormat::PRE_IGC));
    EXPECT_FALSE(P::isValidVideoFormat(Plugin::SDI, VideoFormat::PRE_IGC));
}

TEST(PropertiesZnt640Test, SortUartsPutsCameraBridgesFirst) {
    // Builds a port entry carrying only a name and the USB vendor and product IDs that sortUarts
    // examines.
    auto port = [](const char* name, uint16_t vendor, uint16_t product) {
        connection::SerialPortInfo info;
        info.portName = name;
        info.vendorIdentifier = vendor;
        info.productIdentifier = product;
        return info;
    };
    auto names = [](const std::vector<connection::SerialPortInfo>& ports) {
        std::vector<std::string> out;
        for (const auto& p : ports) {
            out.push_back(p.portName);
        }
        return out;
    };
    std::vector<connection::SerialPortInfo> ports = {port("ttyS0", 0, 0), port("ttyUSB0", 0x0403, 0x6015),
                                                     port("ttyUSB1", 0x1A86, 0x7523), port("ttyACM0", 0x04B4, 0x00F9)};
    // Expected order: the 0x0403/0x6015 and 0x04B4/0x00F9 ports come first, then the 0x1A86/0x7523
    // port, and the port with zero IDs comes last.
    PropertiesZnt640::sortUarts(ports);
    EXPECT_EQ(names(ports), (std::vector<std::string>{"ttyUSB0", "ttyACM0", "ttyUSB1", "ttyS0"}));
    // Vendor and product are tested apart: every pair of the two sets is a bridge.
    ports = {port("a", 0, 0), port("b", 0x0403, 0x00F9), port("c", 0x0403, 0x0001)};
    // A known vendor paired with a product from the other vendor's list still sorts first. A known
    // vendor with unknown product 0x0001 lands between that port and the all-zero one.
    PropertiesZnt640::sortUarts(ports);
    EXPECT_EQ(names(ports), (std::vector<std::string>{"b", "c", "a"}));
    ports = {port("x", 0, 0), port("x", 0, 0)};
    // Duplicate entries and an empty list go through unchanged, with no error.
    PropertiesZnt640::sortUarts(ports);
    EXPECT_EQ(names(ports), (std::vector<std::string>{"x", "x"}));
    ports.clear();
    PropertiesZnt640::sortUarts(ports);
    EXPECT_TRUE(ports.empty());
}

TEST(PropertiesZnt640Test, PasswordToAdminKey) {
    const std::vector<uint8_t> expected = {0x33, 0x22, 0x11, 0x00, 0x77, 0x66, 0x55, 0x44,
                                           0xBB, 0xAA, 0x99, 0x88, 0xFF, 0xEE, 0xDD, 0xCC};
    // The parse is not case-sensitive. The expected key shows each group of four parsed bytes
    // stored in reverse order, so 00 11 22 33 becomes 33 22 11 00.
    for (const char* password : {"00112233445566778899AABBCCDDEEFF", "00112233445566778899aabbccddeeff"}) {
        SCOPED_TRACE(password);
        const auto key = PropertiesZnt640::passwordToAdminKey(password);
        ASSERT_TRUE(key.isOk());
        EXPECT_EQ(key.getValue(), expected);
    }
    struct Case {
        std::string password;
        std::string detail;
    };
    // Length is checked before content, and exactly 32 characters are required. The first non-hex
    // character is reported by its zero-based index, so the 'x' of a "0x" prefix fails at position
    // 0.
    const std::vector<Case> cases = {
        {std::string(31, '0'), "invalid length: 31 expected: 32"},
        {std::string(33, '0'), "invalid length: 33 expected: 32"},
        {"0011zz33445566778899AABBCCDDEEFF", "not hex number at position 4"},
        {"00112233445566778899AABBCCDDEEF-", "not hex number at position 30"},
        {"0x112233445566778899AABBCCDDEEFF", "not hex number at position 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        const auto key = PropertiesZnt640::passwordToAdminKey(c.password);
        ASSERT_FALSE(key.isOk());
        EXPECT_EQ(key.getGeneralErrorMessage(), "Invalid password!");
        EXPECT_EQ(key.getDetailErrorMessage(), c.detail);
    }
}

TEST(PropertiesZnt640Test, TriggerTablesAndVersionedIds) {
    // Trigger items 0 through 5 are supported by both tables, and item 6 is rejected by both.
    for (int item = 0; item <= 5; ++item) {
        EXPECT_TRUE(PropertiesZnt640::supportsCommonTrigger(static_cast<CommonTrigger::Item>(item)));
        EXPECT_TRUE(PropertiesZnt640::supportsResetTrigger(static_cast<ResetTrigger::Item>(item)));
    }
    EXPECT_FALSE(PropertiesZnt640::supportsCommonTrigger(static_cast<CommonTrigger::Item>(6)));
    EXPECT_FALSE(PropertiesZnt640::supportsResetTrigger(static_cast<ResetTrigger::Item>(6)));

    // Built with null collaborators, the DIRECT set still exposes its static id lists: 24
    // versioned, 8 volatile and 4 update groups. Digital zoom is allowed from firmware 3.1.13 on,
    // not at 3.1.12.
    auto set = PropertiesZnt640::createInstance(Properties::DIRECT, nullptr, nullptr, nullptr);
    EXPECT_EQ(set->getVersionedPropertyIds().size(), 24u);
    EXPECT_FALSE(set->isVersionedPropertyAllowed(PropertyIdList::DIGITAL_ZOOM_SCALE_CURRENT, Version(3, 1, 12)));
    EXPECT_TRUE(set->isVersionedPropertyAllowed(PropertyIdList::DIGITAL_ZOOM_SCALE_CURRENT, Version(3, 1, 13)));
    EXPECT_EQ(set->getVolatilePropertyIds().size(), 8u);
    EXPECT_EQ(set->getUpdateGroupPropertyIds().size(), 4u);
    EXPECT_EQ(set->getNorvane(), nullptr);
    auto transaction = set->createPropertiesTransaction();
    // Nothing connected: no adapter is available.
    EXPECT_FALSE(transaction.isPropertyReadable(PropertyIdList::STATUS));
    // With no adapter, the status property cannot be read, so the device type stays unknown and
    // the size falls back to 0 by 0.
    EXPECT_EQ(set->getSizeInPixels(transaction), (Size{0, 0}));
}

} // namespace
} // namespace core

namespace core {
namespace {

TEST(DeviceCodesZnt640Test, TablesRoundTripAndPresetFields) {
    auto roundTrip = [](const auto& table) {
        for (const auto& [item, description] : table) {
            SCOPED_TRACE(description.id);
            bool found = false;
            for (const auto& [other, otherDescription] : table) {
                found = found || (otherDescription.deviceValue == description.deviceValue && other == item);
            }
            EXPECT_TRUE(found);
        }
    };
    roundTrip(SensorCintZnt640::ALL_ITEMS);
    roundTrip(BaudrateZnt640::ALL_ITEMS);
    roundTrip(ImageEqualizationTypeZnt640::ALL_ITEMS);
    // For each preset code table, every item must map to its listed device value, and that value
    // must convert back to the same item through getFromDeviceValue.
    auto presetRoundTrip = [](auto codes) {
        using Codes = decltype(codes);
        for (const auto& [item, description] : Codes::ALL_ITEMS) {
            SCOPED_TRACE(description.id);
            EXPECT_EQ(Codes::getDeviceValue(item), description.deviceValue);
            const auto back = Codes::getFromDeviceValue(description.deviceValue);
            ASSERT_TRUE(back.isOk());
            EXPECT_EQ(back.getValue(), item);
        }
    };
    presetRoundTrip(RangeZnt640{});
    presetRoundTrip(LensZnt640{});
    presetRoundTrip(LensVariantZnt640{});
    presetRoundTrip(PresetVersionZnt640{});

    // Baud-rate entries carry both display text and a device code, and 921600 is sent as 7.
    EXPECT_EQ(BaudrateZnt640::ALL_ITEMS.at(Baudrate::B_921600).displayText, "921600");
    EXPECT_EQ(BaudrateZnt640::ALL_ITEMS.at(Baudrate::B_921600).deviceValue, 7u);
    // One word: each converter looks at its own field only.
    const uint32_t word = 0x0000000Fu | 0x00u | 0xF000u | 0x01000000u;
    EXPECT_EQ(RangeZnt640::getFromDeviceValue(word).getValue(), Range::NOT_DEFINED);
    EXPECT_EQ(LensZnt640::getFromDeviceValue(word).getValue(), Lens::ZNT_35);
    EXPECT_EQ(PresetVersionZnt640::getFromDeviceValue(word).getValue(), PresetVersion::PRESET_VERSION_NOT_DEFINED);
    EXPECT_EQ(LensVariantZnt640::getFromDeviceValue(word).getValue(), LensVariant::B);
    EXPECT_EQ(LensZnt640::getFromDeviceValue(0x1234).getValue(), Lens::ZNT_7_5);
    // A range code past the table fails with "Value out of range!" and the raw value in the
    // detail. Unknown lens, preset-version and variant fields fail the same way.
    const auto outOfRange = RangeZnt640::getFromDeviceValue(10);
    EXPECT_EQ(outOfRange.getGeneralErrorMessage(), "Value out of range!");
    EXPECT_EQ(outOfRange.getDetailErrorMessage(), "value: 10");
    EXPECT_FALSE(LensZnt640::getFromDeviceValue(0xD0).isOk());
    EXPECT_FALSE(PresetVersionZnt640::getFromDeviceValue(0x2000).isOk());
    EXPECT_FALSE(LensVariantZnt640::getFromDeviceValue(0x03000000).isOk());
}

} // namespace
} // namespace core

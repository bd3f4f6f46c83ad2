/*
 * Tests the static tables and register helpers of PropertiesPlv1280. It covers access-status
 * functions built from device and mode flags, the trigger, video-format and versioned-id tables,
 * lowercase hex token validation, and masked and string register readers and writers. The register
 * tests run against MemoryDeviceInterface, whose memory vector and call log let a test check both
 * the bytes left behind and the order of reads and writes. Every instance is created with DIRECT
 * and null arguments, so no device is connected and no device type is known.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/HexToken.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/properties/PropertyIdList.h"
#include "tests/connection/MemoryDeviceInterface.h"

namespace core {
namespace {

using connection::AddressRange;
using P = PropertiesPlv1280;
using testing_support::MemoryDeviceInterface;

// Copies the four bytes at address into a word in host byte order, with no bounds check, so
// address + 4 must stay within the vector.
uint32_t wordAt(const std::vector<uint8_t>& memory, uint32_t address) {
    uint32_t word = 0;
    std::memcpy(&word, memory.data() + address, 4);
    return word;
}

// Counterpart of wordAt: stores the word's four bytes at address in host byte order, with the same
// bounds precondition.
void putWord(std::vector<uint8_t>& memory, uint32_t address, uint32_t word) {
    std::memcpy(memory.data() + address, &word, 4);
}

TEST(PropertiesPlv1280Units, StatusFunctionByFlags) {
    struct Case {
        uint32_t readDevices, readModes, writeDevices, writeModes;
        PropertyAdapterBase::Status none, user, admin;
    };
    // As the rows show, a mode bit of 1 grants the admin and a mode bit of 2 grants the user, and
    // a devices value of 0 denies that access to both. For example, row three's read flags (0, 3)
    // block every read, and its write flags (1, 2) let only the user write.
    const Case cases[] = {
        {1, 3, 1, 1, PropertyAdapterBase::NOT_AVAILABLE, PropertyAdapterBase::READABLE,
         PropertyAdapterBase::READABLE_AND_WRITABLE},
        {1, 1, 0, 0, PropertyAdapterBase::NOT_AVAILABLE, PropertyAdapterBase::NOT_AVAILABLE,
         PropertyAdapterBase::READABLE},
        {0, 3, 1, 2, PropertyAdapterBase::NOT_AVAILABLE, PropertyAdapterBase::WRITABLE,
         PropertyAdapterBase::NOT_AVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.readDevices << c.readModes << c.writeDevices << c.writeModes);
        const auto status = P::createStatusFunction(c.readDevices, c.readModes, c.writeDevices, c.writeModes);
        // With no device type, every flag combination gives NOT_AVAILABLE.
        EXPECT_EQ(status(std::nullopt), c.none);
        EXPECT_EQ(status(DevicesPlv1280::MAIN_USER), c.user);
        EXPECT_EQ(status(DevicesPlv1280::MAIN_ADMIN), c.admin);
    }
}

TEST(PropertiesPlv1280Units, TablesOfTriggersFormatsAndVersions) {
    // Items 0 to 5 cover each table: common triggers 1 and 3 are unsupported, and reset triggers
    // 0, 1 and 3 are unsupported.
    for (int item = 0; item < 6; ++item) {
        SCOPED_TRACE(item);
        EXPECT_EQ(P::supportsCommonTrigger(static_cast<CommonTrigger::Item>(item)), item != 1 && item != 3);
        EXPECT_EQ(P::supportsResetTrigger(static_cast<ResetTrigger::Item>(item)), item >= 2 && item != 3);
    }
    const auto& common = P::getCommonTriggerDescriptors();
    EXPECT_EQ(common.at(CommonTrigger::SET_SELECTED_PRESET).value, 0x8u);
    EXPECT_EQ(common.at(static_cast<CommonTrigger::Item>(4)).deviceTypes, std::set<DeviceType>{DevicesPlv1280::MAIN_ADMIN});
    EXPECT_EQ(common.at(static_cast<CommonTrigger::Item>(5)).value, 0x20000000u);
    const auto& reset = P::getResetTriggerDescriptors();
    EXPECT_EQ(reset.at(static_cast<ResetTrigger::Item>(5)).value, 0x80000000u);
    EXPECT_EQ(reset.at(ResetTrigger::RESET_TO_FACTORY_DEFAULT).value, 0x10u);
    // Every reset descriptor shares the TRIGGER range and lists exactly two device types.
    for (const auto& [item, descriptor] : reset) {
        EXPECT_EQ(descriptor.range, connection::MemorySpacePlv1280::TRIGGER);
        EXPECT_EQ(descriptor.deviceTypes.size(), 2u);
    }

    // The valid pairs over plugins 0 to 10 and formats 0 to 2 are exactly USB with any format
    // except POST_IGC.
    for (int plugin = 0; plugin <= 10; ++plugin) {
        for (int format = 0; format <= 2; ++format) {
            const bool expected = plugin == Plugin::USB && format != VideoFormat::POST_IGC;
            EXPECT_EQ(P::isValidVideoFormat(static_cast<Plugin::Item>(plugin), static_cast<VideoFormat::Item>(format)),
                      expected)
                << plugin << " " << format;
        }
    }

    auto one = P::createInstance(Properties::DIRECT, nullptr, nullptr);
    auto other = P::createInstance(Properties::DIRECT, nullptr, nullptr);
    const auto& versions = one->getVersionedPropertyIds();
    // Comparing addresses shows that both instances hand out one shared map, not a copy each.
    EXPECT_EQ(&versions, &other->getVersionedPropertyIds());
    EXPECT_EQ(versions.size(), 11u);
    EXPECT_EQ(versions.at(PropertyIdList::GROUP_SAVE_TRIGGER), Version(0, 2, 0));
    EXPECT_EQ(versions.at(PropertyIdList::GAMMA_CORRECTION_CURRENT), Version(0, 1, 0));
    EXPECT_EQ(one->getAlwaysRefreshedPropertyIds(),
              (std::set<PropertyId>{PropertyIdList::STATUS, PropertyIdList::FPGA_BOARD_TEMPERATURE,
                                    PropertyIdList::SHUTTER_TEMPERATURE, PropertyIdList::SHUTTER_COUNTER,
                                    PropertyIdList::TIME_FROM_LAST_NUC_OFFSET_UPDATE,
                                    PropertyIdList::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT,
                                    PropertyIdList::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT,
                                    PropertyIdList::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT,
                                    PropertyIdList::AVAILABLE_PRESET_INDEXES, PropertyIdList::CURRENT_PRESET_INDEX,
                                    PropertyIdList::GROUP_DIRTY_FLAGS,
                                    PropertyIdList::BOLOMETER_TEMPERATURE_IN_CELSIUS}));
    // Nothing connected: no size, the identification map, no USB properties.
    auto transaction = one->createPropertiesTransaction();
    // The size needs a device type, so with nothing connected it is 0 by 0. This differs from
    // DevicesPlv1280::getSizeInPixels, which never returns 0 by 0.
    EXPECT_EQ(one->getSizeInPixels(transaction), (Size{0, 0}));
    EXPECT_EQ(one->getCurrentMemorySpace(transaction).getMemoryDescriptors().size(), 3u);
    EXPECT_FALSE(transaction.hasProperty(PropertyIdList::USB_PLUGIN_SERIAL_NUMBER));
    EXPECT_TRUE(transaction.hasProperty(PropertyIdList::STATUS));
}

TEST(PropertiesPlv1280Units, LowercaseHexTokens) {
    struct Case {
        std::string text;
        size_t length;
        std::string general, detail;
    };
    // The length check comes before the character check, so 127 valid characters report the size.
    // Uppercase, 'g' and an embedded NUL all fail as non-lowercase-hex. The label passed in is
    // placed in the general message.
    const Case cases[] = {
        {std::string(128, 'a'), 128, "", ""},
        {"0123456789abcdef", 16, "", ""},
        {std::string(127, 'a'), 128, "Invalid admin password!", "size: 127 expected: 128"},
        {std::string(127, 'a') + "A", 128, "Invalid admin password!", "expected lowercase hexadecimal characters"},
        {std::string(127, 'a') + "g", 128, "Invalid admin password!", "expected lowercase hexadecimal characters"},
        {std::string(127, 'a') + '\0', 128, "Invalid admin password!", "expected lowercase hexadecimal characters"},
        {"", 128, "Invalid admin password!", "size: 0 expected: 128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const VoidResult result = utils::validateLowercaseHexToken(c.text, c.length, "admin password");
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
    }
    // A different label changes the general message. Here a two-character token fails the
    // 64-length check.
    EXPECT_EQ(utils::validateLowercaseHexToken("ab", 64, "admin public key").getGeneralErrorMessage(),
              "Invalid admin public key!");
}

// The device has 256 zeroed bytes in little-endian order. Both ranges include their lastAddress,
// so word covers 4 bytes and text covers 0x40 to 0x5F inclusive.
class RegisterHelpers : public ::testing::Test {
protected:
    MemoryDeviceInterface device{connection::IDeviceInterface::LITTLE, std::vector<uint8_t>(0x100, 0)};
    std::shared_ptr<P> set = P::createInstance(Properties::DIRECT, nullptr, nullptr);
    const AddressRange word{0x20, 0x23};
    const AddressRange text{0x40, 0x5F}; // 32 bytes
};

TEST_F(RegisterHelpers, MaskedReadsAndReadModifyWrite) {
    putWord(device.memory, word.firstAddress, 0x12345678);
    // The mask selects bits but keeps their position: 0x12345678 with mask 0xF gives 0x8, and with
    // 0xF0 gives 0x70.
    EXPECT_EQ(set->createUnsignedReader(word, 0xF)(&device).getValue(), 0x8u);
    // Left in place, not shifted down.
    EXPECT_EQ(set->createUnsignedReader(word, 0xF0)(&device).getValue(), 0x70u);

    putWord(device.memory, word.firstAddress, 0xABCD1230);
    device.calls.clear();
    // A read-modify-write: only the masked bits of the value are merged in. The value 0x25
    // contributes 0x5, so 0xABCD1230 becomes 0xABCD1235, and this takes one read and one write.
    ASSERT_TRUE(set->createUnsignedWriter(word, 0xF)(&device, 0x25).isOk());
    EXPECT_EQ(wordAt(device.memory, word.firstAddress), 0xABCD1235u);
    ASSERT_EQ(device.calls.size(), 2u);
    EXPECT_FALSE(device.calls[0].write);
    EXPECT_TRUE(device.calls[1].write);

    // A failed read writes nothing and passes the device's error on.
    device.calls.clear();
    // The injected failure hits the first call, which is the read, so the write step never runs.
    device.failNext = VoidResult::createError("Read error!", "timeout", nullptr);
    const VoidResult failed = set->createUnsignedWriter(word, 0xF)(&device, 1);
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(failed.getDetailErrorMessage(), "timeout");
    EXPECT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(wordAt(device.memory, word.firstAddress), 0xABCD1235u);
}

TEST_F(RegisterHelpers, TextFieldsAreZeroPaddedAndBounded) {
    const auto write = set->createStringWriter(text);
    const auto read = set->createStringReader(text);
    const std::string full(32, 'x');
    ASSERT_TRUE(write(&device, full).isOk());
    // A 32-byte value fills the field exactly, and the byte at 0x60 stays untouched.
    EXPECT_EQ(device.memory.at(text.lastAddress + 1), 0); // no terminator past the field
    EXPECT_EQ(read(&device).getValue(), full);            // no zero byte: all 32

    device.calls.clear();
    // The length check runs before any device access; the call log stays empty.
    const VoidResult tooLong = write(&device, std::string(33, 'y'));
    EXPECT_EQ(tooLong.getGeneralErrorMessage(), "String too long!");
    EXPECT_EQ(tooLong.getDetailErrorMessage(), "size: 33 max: 32");
    EXPECT_EQ(tooLong.getSpecificInfo(), nullptr);
    EXPECT_TRUE(device.calls.empty());

    ASSERT_TRUE(write(&device, "ab").isOk());
    // A short value still writes all 32 bytes, zero-filling the rest. That is why the 'x' written
    // earlier at lastAddress reads back as 0.
    EXPECT_EQ(device.calls.back().size, 32u);
    EXPECT_EQ(read(&device).getValue(), "ab");
    EXPECT_EQ(device.memory.at(text.lastAddress), 0);
    ASSERT_TRUE(write(&device, "").isOk());
    EXPECT_EQ(read(&device).getValue(), "");
}

TEST_F(RegisterHelpers, TextFieldWithoutReadRightsIsNeverReadable) {
    // The read flags are NEVER_DEVICE and NEVER_MODE and the write flags are MAIN and ADMIN. The
    // property keeps its string type but is never readable.
    set->addStringDeviceValueSimpleAdapter(PropertyIdList::SERIAL_NUMBER_CURRENT, text, P::NEVER_DEVICE,
                                           P::NEVER_MODE, P::MAIN, P::ADMIN);
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(transaction.getPropertyTypeInfo(PropertyIdList::SERIAL_NUMBER_CURRENT), typeid(std::string));
    EXPECT_FALSE(transaction.isPropertyReadable(PropertyIdList::SERIAL_NUMBER_CURRENT));
    putWord(device.memory, word.firstAddress, 0x01020304);
    // A range whose first and last addresses are equal still yields the full four-byte word at
    // that address.
    EXPECT_EQ(P::readRegister(&device, AddressRange{word.firstAddress, word.firstAddress}).getValue(), 0x01020304u);
}

} // namespace
} // namespace core

/*
 * Unit tests for the PLV1280 enum register readers and writers and the scalar codecs, run against
 * an in-memory device whose byte vector and call log the tests inspect. Readers take the word at
 * REGISTER, keep only the bits under the type's mask and report codes without an item. Writers
 * read the word first and replace only the masked bits, so a failed read writes nothing. The codec
 * test checks temperature, float, version and serial text conversions with fixed numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/devices/common/EnumRegister.h"
#include "core/devices/plv1280/PlvEnumRegister.h"
#include "core/devices/plv1280/PlvRegisterCodecs.h"
#include "tests/connection/MemoryDeviceInterface.h"

namespace core {
namespace {

using connection::AddressRange;
using testing_support::MemoryDeviceInterface;

// Four bytes at 0x10 to 0x13, inside the 0x20-byte memory each test builds.
const AddressRange REGISTER{0x10, 0x13};

// Copies in host byte order, which matches the LITTLE device on a little-endian host.
uint32_t wordAt(const MemoryDeviceInterface& device) {
    uint32_t word = 0;
    std::memcpy(&word, device.memory.data() + REGISTER.firstAddress, 4);
    return word;
}

void putWord(MemoryDeviceInterface& device, uint32_t word) {
    std::memcpy(device.memory.data() + REGISTER.firstAddress, &word, 4);
}

// Every item of E read from a word whose other bits are all set, and written into
// such a word: the code goes into the mask, nothing else changes.
template <typename E>
void checkEveryItem(uint32_t mask) {
    SCOPED_TRACE(typeid(E).name());
    EXPECT_EQ(EnumRegisterMaskPlv1280<E>::VALUE, mask);
    const auto tables = EnumRegisterTables<E>::build();
    const auto read = makeEnumRegisterReaderPlv1280<E>(REGISTER, tables.items);
    const auto write = makeEnumRegisterWriterPlv1280<E>(REGISTER, tables.codes);
    MemoryDeviceInterface device{connection::IDeviceInterface::LITTLE, std::vector<uint8_t>(0x20, 0)};
    for (const auto& [item, row] : E::ALL_ITEMS) {
        SCOPED_TRACE(row.displayText);
        // A code outside the mask could never be read back, so the table itself is checked first.
        ASSERT_EQ(row.deviceValue & ~mask, 0u);
        // E.g. Framerate with mask 0x3 and code 2: the word is 0xFFFFFFFE, and the read must still
        // give that item.
        putWord(device, ~mask | row.deviceValue);
        const auto value = read(&device);
        ASSERT_TRUE(value.isOk()) << value.getDetailErrorMessage();
        EXPECT_EQ(value.getValue(), item);
        // Starting from all ones, a write that touched other bits would show in the comparison
        // below.
        putWord(device, 0xFFFFFFFF);
        ASSERT_TRUE(write(&device, item).isOk());
        EXPECT_EQ(wordAt(device), ~mask | row.deviceValue);
    }
}

TEST(PlvEnumRegisters, EveryTypeUnderItsMask) {
    checkEveryItem<PluginPlv1280>(0xF);
    checkEveryItem<ImageGeneratorPlv1280>(0x7);
    checkEveryItem<Framerate>(0x3);
    checkEveryItem<VideoFormat>(0x3);
    checkEveryItem<ShutterUpdateModePlv1280>(0x3);
    checkEveryItem<InternalShutterState>(0x1);
    checkEveryItem<BaudratePlv1280>(0x3);
    checkEveryItem<SensorCintPlv1280>(0x7);
    checkEveryItem<BolometerConfigurationSelectPlv1280>(0x1);
    checkEveryItem<ImageEqualizationTypePlv1280>(0x1);
}

TEST(PlvEnumRegisters, CodesWithoutAnItem) {
    MemoryDeviceInterface device{connection::IDeviceInterface::LITTLE, std::vector<uint8_t>(0x20, 0)};
    const auto plugins = EnumRegisterTables<PluginPlv1280>::build();
    const auto readPlugin = makeEnumRegisterReaderPlv1280<PluginPlv1280>(REGISTER, plugins.items);
    // 0xF3 masks to 3 under 0xF, the CVBS code.
    putWord(device, 0xF3);
    EXPECT_EQ(readPlugin(&device).getValue(), Plugin::CVBS);
    for (const uint32_t code : {4u, 6u, 8u, 10u, 12u, 13u}) {
        SCOPED_TRACE(code);
        // The upper bits are set, so the detail shows that the masked code is what gets reported,
        // in decimal.
        putWord(device, 0xFFFFFF00 | code);
        const auto unknown = readPlugin(&device);
        EXPECT_EQ(unknown.getGeneralErrorMessage(), "Unknown enum value!");
        EXPECT_EQ(unknown.getDetailErrorMessage(), std::to_string(code));
        // Unknown codes carry no specific info.
        EXPECT_EQ(unknown.getSpecificInfo(), nullptr);
    }

    const auto rates = EnumRegisterTables<BaudratePlv1280>::build();
    putWord(device, 3);
    EXPECT_EQ(makeEnumRegisterReaderPlv1280<BaudratePlv1280>(REGISTER, rates.items)(&device).getDetailErrorMessage(),
              "3");

    const auto cints = EnumRegisterTables<SensorCintPlv1280>::build();
    putWord(device, 14); // masks to 6
    EXPECT_EQ(makeEnumRegisterReaderPlv1280<SensorCintPlv1280>(REGISTER, cints.items)(&device).getDetailErrorMessage(),
              "6");
    // An item the table lacks goes nowhere near the device.
    device.calls.clear();
    // Item 0 has no code in the table, so the writer fails before any device call.
    const VoidResult refused = makeEnumRegisterWriterPlv1280<SensorCintPlv1280>(REGISTER, cints.codes)(
        &device, static_cast<SensorCint::Item>(0));
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Value is not valid for this device!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "value: 0");
    EXPECT_TRUE(device.calls.empty());
}

TEST(PlvEnumRegisters, EqualisationCodesAreSwappedAndAFailedReadWritesNothing) {
    MemoryDeviceInterface device{connection::IDeviceInterface::LITTLE, std::vector<uint8_t>(0x20, 0)};
    const auto tables = EnumRegisterTables<ImageEqualizationTypePlv1280>::build();
    // Code 1 reads as AUTO_GAIN_CONTROL; MANUAL_GAIN_CONTROL is written with bit 0 clear, as 0x101
    // becoming 0x100 shows.
    putWord(device, 1);
    EXPECT_EQ(makeEnumRegisterReaderPlv1280<ImageEqualizationTypePlv1280>(REGISTER, tables.items)(&device).getValue(),
              ImageEqualizationType::AUTO_GAIN_CONTROL);
    const auto write = makeEnumRegisterWriterPlv1280<ImageEqualizationTypePlv1280>(REGISTER, tables.codes);
    putWord(device, 0x101);
    ASSERT_TRUE(write(&device, ImageEqualizationType::MANUAL_GAIN_CONTROL).isOk());
    EXPECT_EQ(wordAt(device), 0x100u);

    device.calls.clear();
    // The failure hits the writer's read, so the single call is that read and the word keeps
    // 0x100.
    device.failNext = VoidResult::createError("Read error!", "no answer", nullptr);
    const VoidResult failed = write(&device, ImageEqualizationType::AUTO_GAIN_CONTROL);
    EXPECT_EQ(failed.getDetailErrorMessage(), "no answer");
    EXPECT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(wordAt(device), 0x100u);
}

TEST(PlvRegisterCodecs, WordsAndTheirValues) {
    // 29315 centikelvin is 293.15 K, which is 20 °C; 1.0 °C becomes 27415.
    EXPECT_NEAR(plv::centiKelvinToCelsius(29315).getValue(), 20.0, 1e-9);
    EXPECT_DOUBLE_EQ(plv::centiKelvinToCelsius(0).getValue(), -273.15);
    EXPECT_EQ(plv::celsiusToCentiKelvin(1.0).getValue(), 27415u);
    EXPECT_NEAR(plv::centiKelvinToCelsius(27415).getValue(), 1.0, 1e-9);
    EXPECT_FALSE(plv::celsiusToCentiKelvin(std::nan("")).isOk());
    // IEEE single-precision bits: 0x3F800000 is 1.0, 0x3FC00000 is 1.5.
    EXPECT_EQ(plv::doubleToFloatBits(1.0).getValue(), 0x3F800000u);
    EXPECT_DOUBLE_EQ(plv::floatBitsToDouble(0x3FC00000).getValue(), 1.5);
    // The bytes 0x03, 0x01 and 0x0D give 3.1.13.
    EXPECT_EQ(plv::versionFromWord(0x0301000D), Version(3, 1, 13));
    // The parts are padded to at least two and three digits and are never cut.
    EXPECT_EQ(plv::bolometerSerialText({14, 5, 7}), "14-05-007");
    EXPECT_EQ(plv::bolometerSerialText({123, 45, 6789}), "123-45-6789");
}

} // namespace
} // namespace core

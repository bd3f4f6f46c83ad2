/*
 * Checks the PLV1280 register map in its two shapes: the small identification map used before a
 * device type is known, and the full map for the main user and admin types. Tests compare the
 * block layout and the conversion to the common memory space. They also check that lookups must
 * fall inside one block and that a device object refuses out-of-map accesses before writing any
 * frame to its MemoryLink.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/connection/Status.h"
#include "core/devices/plv1280/DeviceInterfacePlv1280.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "tests/connection/MemoryLink.h"

namespace cc = core::connection;
using cc::AddressRange;
using cc::MemorySpacePlv1280;

namespace {

// Collects the ranges while checking that every descriptor is a PLV1280 register of 1 to 128
// bytes; EXPECT lets one bad descriptor be reported without hiding the rest.
std::vector<AddressRange> rangesOf(const MemorySpacePlv1280& space) {
    std::vector<AddressRange> ranges;
    for (const auto& descriptor : space.getMemoryDescriptors()) {
        EXPECT_EQ(descriptor.memoryType, cc::MEMORY_TYPE_PLV1280_REGISTER);
        EXPECT_EQ(descriptor.minimumDataSize, 1u);
        EXPECT_EQ(descriptor.maximumDataSize, 128u);
        ranges.push_back(descriptor.range);
    }
    return ranges;
}

} // namespace

TEST(MemorySpacePlv1280, MapsOfTheTwoConnectionStates) {
    // Before identification only three four-byte blocks exist, covering 0x0 to 0xB; either main
    // type gets two blocks, split between 0xB07 and 0xB08, reaching the top of the address space.
    EXPECT_EQ(rangesOf(MemorySpacePlv1280::getDeviceSpace(std::nullopt)),
              (std::vector<AddressRange>{{0x0, 0x3}, {0x4, 0x7}, {0x8, 0xB}}));
    for (const core::DeviceType& type : {core::DevicesPlv1280::MAIN_USER, core::DevicesPlv1280::MAIN_ADMIN}) {
        EXPECT_EQ(rangesOf(MemorySpacePlv1280::getDeviceSpace(type)),
                  (std::vector<AddressRange>{{0x0, 0xB07}, {0xB08, 0xFFFFFFFF}}));
    }
    // Conversion keeps the ranges and size limits but turns the type into the generic register
    // type.
    const cc::MemorySpace common = MemorySpacePlv1280::getDeviceSpace(core::DevicesPlv1280::MAIN_USER)
                                       .toCommonMemorySpace();
    EXPECT_EQ(common.getMemoryDescriptors(),
              (std::vector<cc::MemoryDescriptor>{{{0x0, 0xB07}, cc::MEMORY_TYPE_REGISTER, 1, 128},
                                                 {{0xB08, 0xFFFFFFFF}, cc::MEMORY_TYPE_REGISTER, 1, 128}}));
    // The values 0 and 2, cast to the type, report zero size limits.
    EXPECT_EQ(cc::MemoryDescriptorPlv1280::getMaximumDataSize(static_cast<cc::MemoryTypePlv1280>(0)), 0u);
    EXPECT_EQ(cc::MemoryDescriptorPlv1280::getMinimumDataSize(static_cast<cc::MemoryTypePlv1280>(2)), 0u);
}

TEST(MemorySpacePlv1280, DescriptorLookup) {
    const MemorySpacePlv1280 full = MemorySpacePlv1280::getDeviceSpace(core::DevicesPlv1280::MAIN_ADMIN);
    const MemorySpacePlv1280 identification = MemorySpacePlv1280::getDeviceSpace(std::nullopt);
    struct Row {
        const MemorySpacePlv1280& space;
        AddressRange range;
        std::optional<AddressRange> block;
    };
    // A lookup succeeds only when the range lies inside one block, and it returns that whole
    // block. 0xB06 to 0xB09 crosses the 0xB07/0xB08 border, and 0x0 to 0xB spans all three
    // identification blocks.
    const Row rows[] = {
        {full, MemorySpacePlv1280::GROUP_SAVE_TRIGGER, MemorySpacePlv1280::CONFIGURATION_REGISTERS},
        {full, {0xB06, 0xB09}, std::nullopt},
        {full, MemorySpacePlv1280::ADMIN_PUBLIC_KEY, MemorySpacePlv1280::REST_OF_DEVICE},
        {identification, MemorySpacePlv1280::STATUS, MemorySpacePlv1280::STATUS},
        {identification, MemorySpacePlv1280::UPDATE_STATUS, std::nullopt},
        {identification, {0x0, 0xB}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.range.toHexString());
        const auto descriptor = row.space.getMemoryDescriptor(row.range);
        if (row.block) {
            ASSERT_TRUE(descriptor.isOk());
            EXPECT_EQ(descriptor.getValue().range, *row.block);
        } else {
            EXPECT_EQ(descriptor.getGeneralErrorMessage(), "Invalid address!");
            EXPECT_EQ(descriptor.getDetailErrorMessage(), "range: " + row.range.toHexString());
        }
    }
    // The detail prints both bounds as eight-digit hex.
    EXPECT_EQ(full.getMemoryDescriptor({0xB06, 0xB09}).getDetailErrorMessage(),
              "range: [0x00000B06 - 0x00000B09]");
}

// The device object refuses what the map refuses before anything reaches the wire.
TEST(MemorySpacePlv1280, DeviceObjectRefusesOutsideTheMap) {
    auto status = std::make_shared<cc::Status>();
    auto engine = std::make_shared<cc::ProtocolInterfaceTCSI>(status);
    auto link = std::make_shared<testutil::MemoryLink>();
    engine->setDataLinkInterface(link);
    // Starts on the identification map, so a four-byte read at 0xC covers 0xC to 0xF, past its
    // last block.
    cc::DeviceInterfacePlv1280 device(cc::IDeviceInterface::LITTLE, engine,
                                      MemorySpacePlv1280::getDeviceSpace(std::nullopt), status);
    std::vector<uint8_t> word(4);
    const core::VoidResult beforeIdentification = device.readData(word, 0xC, {});
    EXPECT_FALSE(beforeIdentification.isOk());
    EXPECT_EQ(beforeIdentification.getDetailErrorMessage(), "range: [0x0000000C - 0x0000000F]");

    // After switching to the user map, the same four bytes at 0xB06 cross the block border and are
    // refused too.
    device.setMemorySpace(MemorySpacePlv1280::getDeviceSpace(core::DevicesPlv1280::MAIN_USER));
    const core::VoidResult straddling = device.writeData(word, 0xB06, {});
    EXPECT_FALSE(straddling.isOk());
    EXPECT_EQ(straddling.getDetailErrorMessage(), "range: [0x00000B06 - 0x00000B09]");
    // Neither refusal produced a frame on the link.
    EXPECT_TRUE(link->written.empty());
}

/*
 * Tests how MemorySpace picks a descriptor for an address range. Also tests how IDeviceInterface
 * turns byte transfers into range reads and typed, byte-order-aware reads and writes, with
 * MemoryDeviceInterface as the device. The device's call log shows the address and byte count that
 * reach readData and writeData. Its failNext turns the next transfer into an error, and that
 * error's messages and kind must come back unchanged.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/connection/MemorySpace.h"
#include "tests/connection/MemoryDeviceInterface.h"

using core::connection::AddressRange;
using core::connection::IDeviceInterface;
using core::connection::MemoryDescriptor;
using core::connection::MemorySpace;
using testing_support::MemoryDeviceInterface;

TEST(MemorySpace, FirstContainingDescriptorWins) {
    // Descriptors are tried in order. The wide third one only matters for ranges the first two
    // cannot hold whole.
    const MemorySpace space({
        {{0x00, 0x0F}, 0, 4, 4},
        {{0x10, 0x1F}, 1, 1, 1},
        {{0x00, 0xFF}, 2, 4, 252},
    });
    struct Row {
        AddressRange range;
        uint32_t expectedType;
    };
    const Row rows[] = {
        {{0x00, 0x0F}, 0},  // equal to the first descriptor
        {{0x04, 0x07}, 0},  // inside two: the earlier wins
        {{0x10, 0x10}, 1},
        {{0x0C, 0x13}, 2},  // straddles the first two: only the wide one holds it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.range.toHexString());
        auto found = space.getMemoryDescriptor(row.range);
        ASSERT_TRUE(found.isOk());
        EXPECT_EQ(found.getValue().memoryType, row.expectedType);
    }

    // 0x100 lies past the wide descriptor's end of 0xFF, so no descriptor holds the range; the
    // error carries no specific info.
    auto missing = space.getMemoryDescriptor({0xF0, 0x100});
    ASSERT_FALSE(missing.isOk());
    EXPECT_EQ(missing.getGeneralErrorMessage(), "Invalid address!");
    EXPECT_EQ(missing.getDetailErrorMessage(), "range: " + (AddressRange{0xF0, 0x100}).toHexString());
    EXPECT_EQ(missing.getSpecificInfo(), nullptr);

    // Adjacent descriptors together do not serve a range across their border.
    const MemorySpace adjacent({{{0x00, 0x0F}, 0, 4, 4}, {{0x10, 0x1F}, 0, 4, 4}});
    EXPECT_FALSE(adjacent.getMemoryDescriptor({0x0C, 0x13}).isOk());
    // An empty space finds nothing, even for the single address 0.
    EXPECT_FALSE(MemorySpace().getMemoryDescriptor({0, 0}).isOk());
}

TEST(DeviceInterface, ReadAddressRange) {
    MemoryDeviceInterface device(IDeviceInterface::LITTLE, {1, 2, 3, 4, 5, 6, 7, 8});
    // Both ends of {2, 5} are included: four bytes from index 2.
    auto read = device.readAddressRange({2, 5}, {});
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(read.getValue(), (std::vector<uint8_t>{3, 4, 5, 6}));
    EXPECT_EQ(device.calls.back().address, 2u);

    device.failNext = core::VoidResult::createError("Read error!", "detail", &core::connection::INFO_NO_RESPONSE);
    auto failed = device.readAddressRange({2, 5}, {});
    EXPECT_FALSE(failed.hasValue());
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(failed.getDetailErrorMessage(), "detail");
    EXPECT_EQ(core::connection::getDeviceErrorKind(failed), core::connection::KIND_NO_RESPONSE);

    // The whole 32-bit space has length 0 modulo 2^32.
    device.readAddressRange({0, 0xFFFFFFFF}, {});
    // The size reaching the device is 0, not 2^32.
    EXPECT_EQ(device.calls.back().size, 0u);
}

TEST(DeviceInterface, TypedReadsFollowTheByteOrder) {
    const std::vector<uint8_t> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    MemoryDeviceInterface little(IDeviceInterface::LITTLE, bytes);
    // Any value other than 0 counts as big-endian.
    MemoryDeviceInterface big(static_cast<IDeviceInterface::DeviceEndianity>(7), bytes);

    std::array<uint32_t, 2> words{};
    ASSERT_TRUE(little.readTypedData<uint32_t>(words, 0, {}).isOk());
    // Little-endian puts the first byte lowest: 01 02 03 04 reads as 0x04030201.
    EXPECT_EQ(words, (std::array<uint32_t, 2>{0x04030201, 0x08070605}));
    ASSERT_TRUE(big.readTypedData<uint32_t>(words, 0, {}).isOk());
    // Big-endian keeps memory order: the same bytes read as 0x01020304.
    EXPECT_EQ(words, (std::array<uint32_t, 2>{0x01020304, 0x05060708}));

    std::array<int16_t, 1> half{};
    ASSERT_TRUE(big.readTypedData<int16_t>(half, 0, {}).isOk());
    EXPECT_EQ(half[0], 0x0102);
    std::array<int32_t, 1> negative{};
    big.memory = {0xFF, 0xFF, 0xFF, 0xFE};
    ASSERT_TRUE(big.readTypedData<int32_t>(negative, 0, {}).isOk());
    // FF FF FF FE in big-endian order is 0xFFFFFFFE, which as int32_t is -2.
    EXPECT_EQ(negative[0], -2);

    std::array<uint8_t, 3> raw{};
    big.memory = bytes;
    // Single bytes have no order to follow; starting at address 1 gives 2, 3, 4.
    ASSERT_TRUE(big.readTypedData<uint8_t>(raw, 1, {}).isOk());
    EXPECT_EQ(raw, (std::array<uint8_t, 3>{2, 3, 4}));
}

TEST(DeviceInterface, TypedWritesFollowTheByteOrder) {
    MemoryDeviceInterface little(IDeviceInterface::LITTLE, std::vector<uint8_t>(8));
    MemoryDeviceInterface big(IDeviceInterface::BIG, std::vector<uint8_t>(8));
    const std::array<uint32_t, 1> word{0x01020304};
    const std::array<uint16_t, 2> halves{0x0A0B, 0x0C0D};
    ASSERT_TRUE(little.writeTypedData<uint32_t>(word, 0, {}).isOk());
    ASSERT_TRUE(little.writeTypedData<uint16_t>(halves, 4, {}).isOk());
    // Little-endian writes each element's low byte first. 0x01020304 becomes 4 3 2 1, and 0x0A0B
    // at address 4 becomes 0B 0A.
    EXPECT_EQ(little.memory, (std::vector<uint8_t>{4, 3, 2, 1, 0x0B, 0x0A, 0x0D, 0x0C}));
    ASSERT_TRUE(big.writeTypedData<uint32_t>(word, 0, {}).isOk());
    ASSERT_TRUE(big.writeTypedData<uint16_t>(halves, 4, {}).isOk());
    EXPECT_EQ(big.memory, (std::vector<uint8_t>{1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D}));

    big.failNext = core::VoidResult::createError("Write error!", "d", &core::connection::INFO_ACCESS_DENIED);
    // The device's error comes back with its detail kept, and its kind is taken from the specific
    // info.
    auto failed = big.writeTypedData<uint32_t>(word, 0, {});
    EXPECT_EQ(failed.getDetailErrorMessage(), "d");
    EXPECT_EQ(core::connection::getDeviceErrorKind(failed), core::connection::KIND_ACCESS_DENIED);
}

TEST(DeviceInterface, FailedTypedReadLeavesTheElementsAlone) {
    MemoryDeviceInterface device(IDeviceInterface::BIG, std::vector<uint8_t>(16, 0x55));
    std::array<uint32_t, 4> out{1, 2, 3, 4};
    device.failNext = core::VoidResult::createError("Read error!", "gone", &core::connection::INFO_NO_CONNECTION);
    auto result = device.readTypedData<uint32_t>(out, 0, {});
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(result.getDetailErrorMessage(), "gone");
    // The device had filled half the bytes before failing, yet out keeps 1, 2, 3, 4: a failed
    // transfer leaves the elements untouched.
    EXPECT_EQ(out, (std::array<uint32_t, 4>{1, 2, 3, 4}));
}

TEST(DeviceInterface, TypedRangeReadsAndEmptyTransfers) {
    MemoryDeviceInterface device(IDeviceInterface::LITTLE, {1, 0, 2, 0, 3, 0, 4, 0});
    struct Row {
        AddressRange range;
        size_t expectedBytesRead;
    };
    // 32-bit elements: trailing bytes of the range are dropped.
    for (const Row& row : {Row{{0, 5}, 4}, Row{{0, 2}, 0}, Row{{0, 7}, 8}}) {
        SCOPED_TRACE(row.range.toHexString());
        // {0,5} is 6 bytes and holds one 4-byte element; {0,2} is 3 bytes and holds none; {0,7} is
        // 8 bytes and holds two. Only the whole elements' bytes are asked of the device.
        auto read = device.readTypedDataFromRange<uint32_t>(row.range, {});
        ASSERT_TRUE(read.isOk());
        EXPECT_EQ(read.getValue().size() * 4, row.expectedBytesRead);
        EXPECT_EQ(device.calls.back().size, row.expectedBytesRead);
    }
    auto halves = device.readTypedDataFromRange<uint16_t>({2, 7}, {});
    ASSERT_TRUE(halves.isOk());
    // {2,7} is 6 bytes from index 2: 02 00, 03 00, 04 00 read little-endian give 2, 3, 4.
    EXPECT_EQ(halves.getValue(), (std::vector<uint16_t>{2, 3, 4}));

    // Empty spans still reach the byte interface, at the given address.
    device.calls.clear();
    // Neither empty transfer fails, and each is logged once, so the call log has exactly two
    // entries.
    EXPECT_TRUE(device.readTypedData<uint16_t>({}, 6, {}).isOk());
    EXPECT_TRUE(device.writeTypedData<int32_t>({}, 5, {}).isOk());
    ASSERT_EQ(device.calls.size(), 2u);
    EXPECT_EQ(device.calls[0].address, 6u);
    EXPECT_EQ(device.calls[1].address, 5u);
    EXPECT_TRUE(device.calls[1].write);
}

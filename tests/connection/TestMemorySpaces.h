/*
 * Defines two small memory maps for the simulator's test personalities and binds each into a
 * device-interface type. Each map is a list of descriptors, each holding an address range, a
 * memory type and a smallest and largest data size. A map answers a range lookup by passing its
 * whole list to core::connection::findMemoryDescriptor, and it names a four-address status range
 * that matches one of its own descriptors. The ZNT map uses a typed enumeration and gets the
 * flash-capable interface base; the PLV map uses plain uint32_t types and the base without flash.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "core/ValueResult.h"
#include "core/connection/AddressRange.h"
#include "core/connection/MemorySpace.h"
#include "core/connection/TcsiFlashDeviceInterfaceBase.h"

// Small maps of the same shape as the camera models', served by the simulator's
// "znt-test" and "plv-test" personalities.
namespace testing_support {

// Memory types of the ZNT map; the values are distinct powers of two.
enum class MemoryTypeZntTest : uint32_t {
    REGISTER = 1,
    BYTE = 4,
    FLASH = 8,
    TABLE = 16,
};

// Same shape as the models' descriptors; Type is the model's memory-type enumeration.
template <typename Type>
struct TestMemoryDescriptor {
    core::connection::AddressRange range;
    Type memoryType;
    uint32_t minimumDataSize;
    uint32_t maximumDataSize;
};

// Shared base of both maps: STATUS_FIRST fixes the status range and Descriptor the element type
// that the lookup returns.
template <typename Descriptor, uint32_t STATUS_FIRST>
struct TestMemorySpace {
    // Four addresses from STATUS_FIRST: 0x0C..0x0F for ZNT and 0x08..0x0B for PLV, each equal to
    // one descriptor's range below.
    static constexpr core::connection::AddressRange STATUS{STATUS_FIRST, STATUS_FIRST + 3};

    std::vector<Descriptor> descriptors;

    // Returns whatever findMemoryDescriptor yields for this map's full descriptor list and the
    // asked range.
    core::ValueResult<Descriptor> getMemoryDescriptor(const core::connection::AddressRange& range) const {
        return core::connection::findMemoryDescriptor(descriptors, range);
    }
};

using MemoryDescriptorZntTest = TestMemoryDescriptor<MemoryTypeZntTest>;
using MemoryDescriptorPlvTest = TestMemoryDescriptor<uint32_t>;

// First addresses of the flash, table and byte regions; each equals the start of its descriptor
// below.
struct MemorySpaceZntTest : TestMemorySpace<MemoryDescriptorZntTest, 0x0C> {
    static constexpr uint32_t FLASH_FIRST = 0x00100000;
    static constexpr uint32_t TABLE_FIRST = 0x00400000;
    static constexpr uint32_t BYTES_FIRST = 0x100;

    MemorySpaceZntTest() {
        // Listed in ascending address order with no gaps up to 0x1FF; register regions move
        // exactly 4 bytes, byte regions 1.
        descriptors = {
            {{0x00000000, 0x0000000B}, MemoryTypeZntTest::REGISTER, 4, 4},
            {{0x0000000C, 0x0000000F}, MemoryTypeZntTest::REGISTER, 4, 4},
            {{0x00000010, 0x000000FF}, MemoryTypeZntTest::REGISTER, 4, 4},
            {{0x00000100, 0x000001FF}, MemoryTypeZntTest::BYTE, 1, 1},
            {{0x00100000, 0x002FFFFF}, MemoryTypeZntTest::FLASH, 4, 252},
            {{0x00400000, 0x0040FFFF}, MemoryTypeZntTest::TABLE, 8, 248},
        };
    }
};

// As the simulator's regions before a device type is known.
struct MemorySpacePlvTest : TestMemorySpace<MemoryDescriptorPlvTest, 0x08> {
    MemorySpacePlvTest() {
        // Every region has type 1 and sizes from 1 to 128 bytes; the last one reaches to the top
        // of the 32-bit address space.
        descriptors = {
            {{0x00000000, 0x00000007}, 1, 1, 128},
            {{0x00000008, 0x0000000B}, 1, 1, 128},
            {{0x0000000C, 0x00000B07}, 1, 1, 128},
            {{0x00000B08, 0xFFFFFFFF}, 1, 1, 128},
        };
    }
};

using DeviceInterfaceZntTest = core::connection::TcsiFlashDeviceInterfaceBase<
    MemorySpaceZntTest, MemoryDescriptorZntTest, MemoryTypeZntTest, MemoryTypeZntTest::FLASH>;
using DeviceInterfacePlvTest = core::connection::TcsiDeviceInterfaceBase<MemorySpacePlvTest, MemoryDescriptorPlvTest>;

} // namespace testing_support

#pragma once

#include "tests/sim/Behaviour.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// What a region does with a write request. Reads are allowed everywhere.
enum class RegionKind {
    ReadWrite, // plain registers
    ReadOnly,  // identification and status: a write is answered "WRONG ADDRESS"
    Flash,     // written only inside a flash burst, 64 KiB sectors
};

// One region of the camera's memory map; first and last are inclusive byte addresses.
// An access is checked against the region of its first byte: it must start at a multiple
// of minAccess and have a length that is a multiple of minAccess and at most maxAccess
// (bytes). It may run on into following regions with the same access sizes; a write must
// not touch a read-only region, and flash only together with flash.
struct Region {
    std::string name;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t minAccess = 1;
    uint32_t maxAccess = 1;
    RegionKind kind = RegionKind::ReadWrite;
    uint8_t fill = 0x00; // content of bytes never written (0xFF for erased flash)
};

// Bytes the camera holds from power-on (identifier, version, serial number).
struct InitialBytes {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

// A device on the camera's internal bus: `size` bytes of register memory, addressed by the
// register-address bytes of a bus command taken as one big-endian number.
struct BusDevice {
    uint32_t busAddress = 0;
    uint32_t size = 256;
};

// A camera model as the simulator serves it: its data, and optionally the code that makes
// it act (resets, triggers, rate changes). Adding a model is adding a function that fills
// one of these and a row in the table of named personalities.
struct Personality {
    std::string name;
    std::vector<Region> regions; // first containing region wins, as on the host side
    uint32_t statusAddress = 0;  // 4 bytes, little-endian, inside a region
    uint32_t statusValue = 0;
    std::vector<InitialBytes> initialBytes;
    std::vector<BusDevice> busDevices;
    // The two numbers of the file-system statistics answer, in answer order.
    uint32_t fileSystemBlockSize = 4096;
    uint32_t fileSystemBlockCount = 256;
    // The memory map, and the bytes that differ from initialBytes, while the core runs its
    // loader; empty for a model without one. The behaviour switches between the two maps.
    std::vector<Region> loaderRegions;
    std::vector<InitialBytes> loaderBytes;
    // Makes the code side of the model; empty for a camera that is data only.
    std::function<std::unique_ptr<Behaviour>()> behaviour;
};

// Flash sectors are 64 KiB; a burst never crosses a sector boundary.
inline constexpr uint32_t FLASH_SECTOR_SIZE = 0x10000;

// The small ZNT-like test map, "znt-test":
//   0x00000000..0x0000000B identification, 4/4, read-only ("ZNTT", 1.10.0.0, serial 0x12345678)
//   0x0000000C..0x0000000F status word, 4/4, read-only (initial value 0x00000001)
//   0x00000010..0x000000FF registers, 4/4
//   0x00000100..0x000001FF byte registers, 1/1
//   0x00100000..0x002FFFFF flash, 4/252, erased to 0xFF
//   0x00400000..0x0040FFFF table memory, 8/248
Personality zntTestPersonality();

// The small PLV-like test map, "plv-test", everything 1/128:
//   0x00000000..0x00000007 identification, read-only ("PLVT", 1.10.0.0)
//   0x00000008..0x0000000B status word, read-only (initial value 0x00000001)
//   0x0000000C..0x00000B07 configuration registers
//   0x00000B08..0xFFFFFFFF rest of the device
// Bus device 0x50 with 64 KiB (16-bit register addresses); file store with the root only.
Personality plvTestPersonality();

// "flat-test": the whole address space as one read-write region, 1/255, status word at
// 12..15 (writable here), for exchanges of every payload size, e.g. in benchmarks.
Personality flatTestPersonality();

// The ZNT640 core, "znt640", with its default ZntCore options: see ZntCore.h.
// The ZNT640V2 core, "znt640v2", likewise: see ZntCoreV2.h.
// The PLV1280 core, "plv1280", with its default PlvCore options: see PlvCore.h.

// Looks a personality up by its name ("znt-test", "plv-test", "flat-test", "znt640",
// "znt640v2", "plv1280"); empty
// for an unknown name.
std::optional<Personality> findPersonality(const std::string& name);
std::vector<std::string> personalityNames();

} // namespace sim

#pragma once

#include "tests/sim/Behaviour.h"
#include "tests/sim/CameraModel.h"
#include "tests/sim/Personality.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The ZNT640's bulk tables: the dead-pixel lists (working copies, each a dead-pixel table
// and a replacement table of zero-terminated records) and the 16 palette slots (a table of
// 256 {0, Y, Cb, Cr} entries and a 16-byte name each, in the palette registers and in
// flash). The tables are plain memory of the "znt640" map; only the two list-clearing
// triggers act on them.
namespace znt_tables {

constexpr uint32_t FACTORY_DEAD_PIXELS = 0x20000000;
constexpr uint32_t FACTORY_REPLACEMENTS = 0x21000000;
constexpr uint32_t USER_DEAD_PIXELS = 0x22000000;
constexpr uint32_t USER_REPLACEMENTS = 0x23000000;
constexpr uint32_t DEAD_PIXEL_TABLE_SIZE = 8192;
constexpr uint32_t REPLACEMENT_TABLE_SIZE = 32768;

constexpr uint32_t PALETTE_TABLES = 0x30000000;
constexpr uint32_t PALETTE_NAMES = 0x30004000;
constexpr uint32_t PALETTE_FLASH_OFFSET = 0xA0941000;
constexpr uint32_t PALETTE_TABLE_SIZE = 1024;
constexpr uint32_t PALETTE_NAME_SIZE = 16;
constexpr uint32_t PALETTE_COUNT = 16;
constexpr uint32_t FACTORY_PALETTE_COUNT = 14;

// Triggers: 0x8 at 4 clears the user list, 0x1 at 8 the factory list (working copies).
constexpr uint32_t CLEAN_USER_LIST_ADDRESS = 0x4;
constexpr uint32_t CLEAN_USER_LIST_VALUE = 0x8;
constexpr uint32_t CLEAN_FACTORY_LIST_ADDRESS = 0x8;
constexpr uint32_t CLEAN_FACTORY_LIST_VALUE = 0x1;

// Slot 1 to 16; flash: the copy in flash.
uint32_t paletteTableAddress(uint32_t slot, bool flash);
uint32_t paletteNameAddress(uint32_t slot, bool flash);

// The power-on contents of a factory slot (1 to 14): named "FACTORY <slot>", entry i
// {0, i, 128 + slot, 128 - slot}. User slots 15 and 16 are erased: all 0xFF.
std::vector<uint8_t> factoryPaletteTable(uint32_t slot);
std::string factoryPaletteName(uint32_t slot);

// Adds the palettes to the power-on bytes of both copies. The dead-pixel lists start empty.
void addPowerOnContents(Personality& personality);

// Carries out a list-clearing trigger (main firmware): both tables of the list become
// zero. True when the trigger was one of them.
bool runListTrigger(CameraModel& model, uint32_t address, uint32_t value);

} // namespace znt_tables
} // namespace sim

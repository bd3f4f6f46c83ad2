/*
 * Lays out the ZNT640's palette slots and dead-pixel lists in memory. It computes addresses for
 * the 1-based slots and supplies the power-on bytes of both palette copies. It also handles the
 * two trigger writes that zero a dead-pixel list. addPowerOnContents() fills a personality before
 * use, and runListTrigger() is offered each trigger write and tells whether it acted.
 */
#include "tests/sim/ZntBulkTables.h"

#include <algorithm>

namespace sim::znt_tables {

namespace {

void clearList(CameraModel& model, uint32_t deadPixels, uint32_t replacements) {
    // Both tables are zeroed in full, 8192 and 32768 bytes, which empties every record.
    model.poke(deadPixels, std::vector<uint8_t>(DEAD_PIXEL_TABLE_SIZE, 0x00));
    model.poke(replacements, std::vector<uint8_t>(REPLACEMENT_TABLE_SIZE, 0x00));
}

} // namespace

uint32_t paletteTableAddress(uint32_t slot, bool flash) {
    // Slot 1 lies at 0x30000000 and each further slot 1024 bytes on, so slot 3 is at 0x30000800;
    // the flash copy adds 0xA0941000.
    return PALETTE_TABLES + PALETTE_TABLE_SIZE * (slot - 1) + (flash ? PALETTE_FLASH_OFFSET : 0);
}

uint32_t paletteNameAddress(uint32_t slot, bool flash) {
    return PALETTE_NAMES + PALETTE_NAME_SIZE * (slot - 1) + (flash ? PALETTE_FLASH_OFFSET : 0);
}

std::vector<uint8_t> factoryPaletteTable(uint32_t slot) {
    std::vector<uint8_t> table;
    table.reserve(PALETTE_TABLE_SIZE);
    // 256 entries of 4 bytes fill the 1024-byte table; slot 3's entry 5 is {0, 5, 131, 125}.
    for (uint32_t i = 0; i < 256; ++i) {
        table.insert(table.end(), {0x00, static_cast<uint8_t>(i), static_cast<uint8_t>(128 + slot),
                                   static_cast<uint8_t>(128 - slot)});
    }
    return table;
}

std::string factoryPaletteName(uint32_t slot) { return "FACTORY " + std::to_string(slot); }

void addPowerOnContents(Personality& personality) {
    for (const bool flash : {false, true}) {
        for (uint32_t slot = 1; slot <= PALETTE_COUNT; ++slot) {
            // Slots past the factory ones keep these all-0xFF erased bytes.
            std::vector<uint8_t> name(PALETTE_NAME_SIZE, 0xFF);
            std::vector<uint8_t> table(PALETTE_TABLE_SIZE, 0xFF);
            if (slot <= FACTORY_PALETTE_COUNT) {
                const std::string text = factoryPaletteName(slot);
                // Factory names are zero-padded: "FACTORY 14" takes 10 of the 16 bytes.
                name.assign(PALETTE_NAME_SIZE, 0x00);
                std::copy(text.begin(), text.end(), name.begin());
                table = factoryPaletteTable(slot);
            }
            personality.initialBytes.push_back({paletteNameAddress(slot, flash), std::move(name)});
            personality.initialBytes.push_back({paletteTableAddress(slot, flash), std::move(table)});
        }
    }
}

bool runListTrigger(CameraModel& model, uint32_t address, uint32_t value) {
    // Only the exact address and value pair acts; any other value at 4 or 8 returns false.
    if (address == CLEAN_USER_LIST_ADDRESS && value == CLEAN_USER_LIST_VALUE) {
        clearList(model, USER_DEAD_PIXELS, USER_REPLACEMENTS);
        return true;
    }
    if (address == CLEAN_FACTORY_LIST_ADDRESS && value == CLEAN_FACTORY_LIST_VALUE) {
        clearList(model, FACTORY_DEAD_PIXELS, FACTORY_REPLACEMENTS);
        return true;
    }
    return false;
}

} // namespace sim::znt_tables

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>

namespace sim {

struct CameraControl;

// The preset table a ZNT core announces. The descriptor at 0xA10 holds the attribute
// count n (byte 0) and the preset count p (byte 2); a write of {q, 0, i, 0} to 0xA08
// selects attribute code q of preset i, and 0xA0C then answers its flash address. A
// pair not listed answers 0xFFFFFFFF, which lies outside flash.
struct ZntPresetTable {
    static constexpr uint32_t DESCRIPTOR = 0xA10;
    static constexpr uint32_t QUERY = 0xA08;
    static constexpr uint32_t ADDRESS = 0xA0C;
    static constexpr uint32_t SELECTED_INDEX = 0xA00;
    static constexpr uint32_t CURRENT_INDEX = 0xA04;
    // The trigger at 4 that makes the selected preset the current one.
    static constexpr uint32_t SET_SELECTED_PRESET = 0x10;

    // Where laidOut puts preset 0, and the space each preset takes.
    static constexpr uint32_t FLASH_BASE = 0xD1000000;
    static constexpr uint32_t PRESET_STRIDE = 0x130000;

    uint8_t attributeCount = 0;
    uint8_t presetCount = 0;
    // (preset index, query code) -> flash address.
    std::map<std::pair<uint8_t, uint8_t>, uint32_t> addresses;

    // Presets one after another from FLASH_BASE, codes 1 to 14 each, in the order
    // time stamp, identity, gain matrix, offset/SNUC matrix, GSK table, the eight
    // words, SNUC table.
    static ZntPresetTable laidOut(uint8_t attributeCount, uint8_t presetCount);
    // Where laidOut puts a code of a preset.
    static uint32_t laidOutAddress(uint8_t preset, uint8_t code);

    std::optional<uint32_t> addressOf(uint8_t preset, uint8_t code) const;
};

// The preset side of a ZNT core, called from ZntCore's hooks.
void presetsPowerOn(CameraControl& control, const ZntPresetTable& table);
// Answers a preset query; SET_SELECTED_PRESET in main firmware copies the selected
// index to the current one and gives true when presets are announced (the core then
// reports its presets changed).
bool presetsAfterWrite(CameraControl& control, const ZntPresetTable& table, uint32_t address,
                       std::span<const uint8_t> bytes, bool mainFirmware);

} // namespace sim

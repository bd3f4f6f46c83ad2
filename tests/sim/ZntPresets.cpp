/*
 * Emulates the preset side of a ZNT core. A ZntPresetTable maps each (preset, query code) pair to
 * a flash address, either built by laidOut or filled in by a test. presetsPowerOn writes the
 * descriptor that announces the attribute and preset counts. presetsAfterWrite runs after each
 * host write. It answers queries at QUERY through ADDRESS, and in main firmware it turns the
 * SET_SELECTED_PRESET trigger into a copy of the selected index to the current one.
 */
#include "tests/sim/ZntPresets.h"

#include "tests/sim/Behaviour.h"
#include "tests/sim/CameraModel.h"

#include <vector>

namespace sim {

namespace {

// Reads up to four bytes as a little-endian word; a shorter span leaves the high bytes 0.
uint32_t wordAt(std::span<const uint8_t> bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i) {
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

std::vector<uint8_t> wordBytes(uint32_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

// Each of the gain and offset/SNUC matrices takes this many bytes, so code 4 sits at 0x100 +
// 614400 = 0x96100 and code 5 at 0x12C100.
constexpr uint32_t MATRIX_BYTES = 614400;

// Offsets inside one preset's space, by query code.
uint32_t offsetOf(uint8_t code) {
    switch (code) {
    case 1: return 0;
    case 2: return 4;
    case 3: return 0x100;
    case 4: return 0x100 + MATRIX_BYTES;
    case 5: return 0x100 + 2 * MATRIX_BYTES;
    case 14: return 0x100 + 2 * MATRIX_BYTES + 0x400;
    // Code 6 lands at 0x12C300 and code 13 at 0x12C300 + 28 = 0x12C31C; code 14 follows at
    // 0x12C500.
    default: return 0x100 + 2 * MATRIX_BYTES + 0x200 + 4u * (code - 6u); // the words 6 to 13
    }
}

} // namespace

// Example: preset 1, code 2 gives 0xD1000000 + 0x130000 + 4 = 0xD1130004.
uint32_t ZntPresetTable::laidOutAddress(uint8_t preset, uint8_t code) {
    return FLASH_BASE + preset * PRESET_STRIDE + offsetOf(code);
}

ZntPresetTable ZntPresetTable::laidOut(uint8_t attributeCount, uint8_t presetCount) {
    ZntPresetTable table;
    table.attributeCount = attributeCount;
    table.presetCount = presetCount;
    for (uint8_t preset = 0; preset < presetCount; ++preset) {
        for (uint8_t code = 1; code <= 14; ++code) {
            table.addresses[{preset, code}] = laidOutAddress(preset, code);
        }
    }
    return table;
}

std::optional<uint32_t> ZntPresetTable::addressOf(uint8_t preset, uint8_t code) const {
    const auto found = addresses.find({preset, code});
    if (found == addresses.end()) {
        return std::nullopt;
    }
    return found->second;
}

void presetsPowerOn(CameraControl& control, const ZntPresetTable& table) {
    // The counts sit in bytes 0 and 2 of a little-endian word, with bytes 1 and 3 zero.
    const std::vector<uint8_t> descriptor = {table.attributeCount, 0, table.presetCount, 0};
    control.model.poke(ZntPresetTable::DESCRIPTOR, descriptor);
}

bool presetsAfterWrite(CameraControl& control, const ZntPresetTable& table, uint32_t address,
                       std::span<const uint8_t> bytes, bool mainFirmware) {
    if (bytes.size() != 4) {
        return false;
    }
    if (address == ZntPresetTable::QUERY) {
        // The query word is {code, 0, preset, 0}, so byte 2 selects the preset and byte 0 the
        // code; an unlisted pair answers 0xFFFFFFFF.
        const uint32_t answer = table.addressOf(bytes[2], bytes[0]).value_or(0xFFFFFFFF);
        control.model.poke(ZntPresetTable::ADDRESS, wordBytes(answer));
        // A query never reports the presets as changed.
        return false;
    }
    // Only a full 4-byte write of 0x10 to register 4 counts, and only in main firmware; in the
    // loader it falls through to false.
    if (mainFirmware && address == 0x004 && wordAt(bytes) == ZntPresetTable::SET_SELECTED_PRESET) {
        const std::vector<uint8_t> selected = control.model.peek(ZntPresetTable::SELECTED_INDEX, 4);
        control.model.poke(ZntPresetTable::CURRENT_INDEX, selected);
        // The index is copied even when no presets are announced, but only a table with presets
        // reports a change.
        return table.presetCount > 0;
    }
    return false;
}

} // namespace sim

#pragma once

#include "tests/sim/Personality.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class SimulatedCamera;

// One named register of the ZNT640 and what it holds at power-on. A register with a
// flash copy also answers to its name with _IN_FLASH in place of _CURRENT (or added),
// at 0xD0800000 plus its address, holding the same bytes.
struct ZntRegister {
    std::string name;
    uint32_t address = 0;
    std::vector<uint8_t> bytes; // 4 for a word register, 32 for a text
    bool flashCopy = false;
};

// Where a named register lives and how many bytes it has.
struct ZntRegisterPlace {
    uint32_t address = 0;
    uint32_t size = 0;
};

// The ZNT640's registers with plausible contents: the configuration registers (versions
// 3.1.13 / 1.2.0, plug-in CMOS, serial number 12345-678-2103, article number
// ZNT640-R-S-E25-30, lens strings, temperatures 25.0625 and 24.5 degrees, DACs), the
// flash copies, and the bolometer serial number 30 39 07 1C at 0x50000000.
const std::vector<ZntRegister>& znt640Registers();
// "PLUGIN_TYPE", "SERIAL_NUMBER_IN_FLASH", "BOLOMETER_SERIAL_NUMBER", ...; empty for an unknown name.
std::optional<ZntRegisterPlace> znt640Register(const std::string& name);

// A little-endian word; a text cut or padded with 0 to `size` bytes.
std::vector<uint8_t> zntWord(uint32_t value);
std::vector<uint8_t> zntText(const std::string& text, uint32_t size = 32);

// Adds the register contents to a personality's power-on bytes.
void addZnt640Registers(Personality& personality);

// Changes a register by name on a running camera (a version, the plug-in, a text);
// false for an unknown name or bytes that do not fit.
bool setZnt640Register(SimulatedCamera& camera, const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> getZnt640Register(const SimulatedCamera& camera, const std::string& name);

} // namespace sim

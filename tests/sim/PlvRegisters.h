#pragma once

#include "tests/sim/Personality.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class SimulatedCamera;

// One named register of the PLV1280 and what it holds at power-on.
struct PlvRegister {
    std::string name;
    uint32_t address = 0;
    std::vector<uint8_t> bytes; // 4 for a word, 12 for the bolometer serial, 32 or 64 for a text
};

// The PLV1280's configuration registers with plausible contents: main firmware 1.2.3,
// the HDMI plug-in (code 1), the article number PLV1280-N-P-H34-30, temperatures in
// hundredths of a kelvin (FPGA 35, shutter 25, bolometer 30 degrees), the LEDs, the
// NUC and bolometer settings, the bolometer serial number {14, 5, 7}, gain control with
// contrast 1000 / brightness 500, the amplification 1.5 and gamma 1.0 as single floats,
// the palette index 2 at 0x20C, both correction bits at 0x800 and 0x804, and no admin
// public key. Every one of them can be changed while the camera runs (setPlv1280Word),
// the firmware version to one below 0.2.0 as well.
const std::vector<PlvRegister>& plv1280Registers();
// "PLUGIN_TYPE", "ARTICLE_NUMBER_CURRENT", ...; empty for an unknown name.
std::optional<PlvRegister> plv1280Register(const std::string& name);

// A single float's bit pattern as a little-endian word; a text padded with 0 to `size` bytes.
std::vector<uint8_t> plvFloat(float value);
std::vector<uint8_t> plvText(const std::string& text, uint32_t size);

// Adds the register contents to a personality's power-on bytes (they win over earlier ones).
void addPlv1280Registers(Personality& personality);

// Puts a word into a named register of a running camera; false for an unknown name.
bool setPlv1280Word(SimulatedCamera& camera, const std::string& name, uint32_t word);

} // namespace sim

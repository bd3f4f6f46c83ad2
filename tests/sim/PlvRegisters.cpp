/*
 * Holds the initial register image of a simulated PLV1280 core as a named table and gives ways to
 * use it. Each entry carries a name, a start address and its initial bytes, built from words,
 * floats or padded texts. addPlv1280Registers copies the table into a Personality's initial bytes.
 * plv1280Register and setPlv1280Word look entries up by name, the latter to overwrite one on a
 * running SimulatedCamera.
 */
#include "tests/sim/PlvRegisters.h"

#include "tests/sim/CoreRegisters.h"
#include "tests/sim/SimulatedCamera.h"

#include <cstring>

namespace sim {

namespace {

PlvRegister word(const char* name, uint32_t address, uint32_t value) { return {name, address, wordBytes(value)}; }

} // namespace

std::vector<uint8_t> plvFloat(float value) {
    uint32_t bits = 0;
    // memcpy carries the float's IEEE bit pattern into the word unchanged, so the register holds
    // the float's bits, not a rounded integer.
    std::memcpy(&bits, &value, sizeof(bits));
    return wordBytes(bits);
}

std::vector<uint8_t> plvText(const std::string& text, uint32_t size) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Shorter text is padded with zero bytes up to size, and longer text is cut at size bytes. An
    // empty text gives size zero bytes, as for the 64-byte key below.
    bytes.resize(size, 0);
    return bytes;
}

const std::vector<PlvRegister>& plv1280Registers() {
    // Built once on first call and shared afterwards. Byte lengths must keep neighbours apart: for
    // example, the 32-byte serial at 0x110 ends at 0x12F, just before the article number at 0x130.
    static const std::vector<PlvRegister> REGISTERS = {
        // General: patch in the low 16 bits, minor, major on top.
        word("MAIN_FIRMWARE_VERSION", 0x100, 0x01020003),
        word("PLUGIN_TYPE", 0x104, 1), // HDMI
        word("FPGA_BOARD_TEMPERATURE", 0x108, 30815), // 35 degrees
        word("SHUTTER_TEMPERATURE", 0x10C, 29815),    // 25 degrees
        {"SERIAL_NUMBER_CURRENT", 0x110, plvText("PLV1280-SIM-0001", 32)},
        {"ARTICLE_NUMBER_CURRENT", 0x130, plvText("PLV1280-N-P-H34-30", 32)},
        word("LED_R_BRIGHTNESS_CURRENT", 0x150, 4),
        word("LED_G_BRIGHTNESS_CURRENT", 0x154, 2),
        word("LED_B_BRIGHTNESS_CURRENT", 0x158, 1),
        word("FPS_LOCK", 0x15C, 0),
        // Video.
        word("TEST_PATTERN", 0x200, 0),
        word("FRAMERATE_CURRENT", 0x204, 1), // 30 fps
        word("VIDEO_FORMAT_CURRENT", 0x208, 0),
        word("PALETTE_INDEX_CURRENT", 0x20C, 2),
        // NUC and shutter.
        word("NUC_ENABLE", 0x300, 1),
        word("SNUC_ENABLE", 0x304, 1),
        word("NUC_UPDATE_MODE_ENABLE", 0x308, 1),
        word("NUC_UPDATE_MODE_CURRENT", 0x30C, 0), // periodic
        word("NUC_MAX_PERIOD_CURRENT", 0x310, 600),
        word("NUC_ADAPTIVE_THRESHOLD_CURRENT", 0x314, 27465), // 1.5 kelvin in the same scale
        word("INTERNAL_SHUTTER_POSITION", 0x318, 0),         // open
        word("SHUTTER_COUNTER", 0x31C, 1234),
        word("TIME_FROM_LAST_NUC_OFFSET_UPDATE", 0x320, 42),
        word("USE_INTERNAL_SHUTTER", 0x3FC, 1),
        // Bolometer.
        {"BOLOMETER_SERIAL_NUMBER", 0x500, [] {
             std::vector<uint8_t> bytes;
             // Three words back to back make 12 bytes, filling 0x500 to 0x50B and ending just
             // below the temperature at 0x50C.
             for (const uint32_t w : {14u, 5u, 7u}) {
                 const std::vector<uint8_t> one = wordBytes(w);
                 bytes.insert(bytes.end(), one.begin(), one.end());
             }
             return bytes;
         }()},
        word("BOLOMETER_TEMPERATURE_IN_CELSIUS", 0x50C, 30315), // 30 degrees
        word("CURRENT_GSK_DAC", 0x510, 512),
        word("CURRENT_GFID_DAC", 0x514, 128),
        word("CURRENT_C_INT", 0x518, 5), // 6.0 pF
        word("CURRENT_T_INT", 0x51C, 800),
        word("MANUAL_GSK_DAC_CURRENT", 0x520, 500),
        word("MANUAL_GFID_DAC_CURRENT", 0x524, 120),
        word("MANUAL_C_INT_CURRENT", 0x528, 3),
        word("MANUAL_T_INT_CURRENT", 0x52C, 700),
        word("INTERLINE_CURRENT", 0x530, 16),
        word("INTERFRAME_CURRENT", 0x534, 32),
        word("BOLOMETER_CONFIGURATION_SELECT", 0x538, 1), // preset
        // Filters.
        word("SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT", 0x600, 1),
        word("SMART_MEDIAN_THRESHOLD_CURRENT", 0x604, 40),
        // Gain control.
        word("IMAGE_EQUALIZATION_TYPE_CURRENT", 0x700, 1), // automatic
        word("MGC_CONTRAST_CURRENT", 0x704, 1000),
        word("MGC_BRIGHTNESS_CURRENT", 0x708, 500),
        word("AGC_NH_SMOOTHING_CURRENT", 0x70C, 2),
        word("AUTO_LINEAR_CONTRAST_CURRENT", 0x710, 40000),
        word("AUTO_LINEAR_BRIGHTNESS_CURRENT", 0x714, 20000),
        word("LINEAR_GAIN_WEIGHT_CURRENT", 0x718, 5),
        word("CLIP_LIMIT_CURRENT", 0x71C, 50),
        word("PLATEAU_TAIL_REJECTION_CURRENT", 0x720, 10),
        {"MAX_AMPLIFICATION_CURRENT", 0x724, plvFloat(1.5f)},
        word("PLATEAU_SMOOTHING_CURRENT", 0x728, 20),
        {"GAMMA_CORRECTION_CURRENT", 0x72C, plvFloat(1.0f)},
        // Pixel correction: user and factory lists both applied.
        word("DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT", 0x800, 1),
        word("DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT", 0x804, 1),
        {"ADMIN_PUBLIC_KEY", 0xC00, plvText("", 64)},
    };
    return REGISTERS;
}

std::optional<PlvRegister> plv1280Register(const std::string& name) {
    // A linear search in table order: the first entry with the name is returned as a copy, and an
    // unknown name gives nullopt.
    for (const PlvRegister& reg : plv1280Registers()) {
        if (reg.name == name) {
            return reg;
        }
    }
    return std::nullopt;
}

void addPlv1280Registers(Personality& personality) {
    for (const PlvRegister& reg : plv1280Registers()) {
        // Entries are appended in table order after whatever initialBytes already holds.
        personality.initialBytes.push_back({reg.address, reg.bytes});
    }
}

bool setPlv1280Word(SimulatedCamera& camera, const std::string& name, uint32_t word) {
    const std::optional<PlvRegister> reg = plv1280Register(name);
    // Short-circuits, so an unknown name returns false without writing; otherwise the result is
    // the poke's. Only one word is written, even into a longer text register.
    return reg && camera.poke(reg->address, wordBytes(word));
}

} // namespace sim

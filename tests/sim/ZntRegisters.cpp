/*
 * Describes the ZNT640's named registers and their power-on contents, and reaches them by name.
 * The table from znt640Registers is the single source. addZnt640Registers turns it into a
 * personality's power-on bytes. znt640Register resolves a name, or a flash-copy name, to an
 * address and a size. setZnt640Register and getZnt640Register then poke or peek that place on a
 * running SimulatedCamera. Because a flash copy's address and name are both derived from its
 * entry, the table, the power-on bytes and the lookups always agree.
 */
#include "tests/sim/ZntRegisters.h"

#include "tests/sim/SimulatedCamera.h"

namespace sim {

namespace {

// A flash copy lives at this base plus the register's own address, e.g. 0x114 gives 0xD0800114.
constexpr uint32_t FLASH_COPY_OFFSET = 0xD0800000;

// Word registers always take 4 bytes through zntWord.
ZntRegister word(const char* name, uint32_t address, uint32_t value, bool flashCopy = false) {
    return {name, address, zntWord(value), flashCopy};
}

// Text registers take zntText's default of 32 bytes, so a value longer than that is cut and a
// shorter one is padded with 0.
ZntRegister text(const char* name, uint32_t address, const char* value, bool flashCopy = false) {
    return {name, address, zntText(value), flashCopy};
}

// "SERIAL_NUMBER_CURRENT" becomes "SERIAL_NUMBER_IN_FLASH", and a name without the suffix, such as
// "X", becomes "X_IN_FLASH".
std::string flashName(const std::string& name) {
    const std::string current = "_CURRENT";
    // The strict greater-than keeps a name that is only "_CURRENT" from being stripped to nothing;
    // it becomes "_CURRENT_IN_FLASH" instead.
    if (name.size() > current.size() && name.compare(name.size() - current.size(), current.size(), current) == 0) {
        return name.substr(0, name.size() - current.size()) + "_IN_FLASH";
    }
    return name + "_IN_FLASH";
}

} // namespace

std::vector<uint8_t> zntWord(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

std::vector<uint8_t> zntText(const std::string& value, uint32_t size) {
    std::vector<uint8_t> bytes(value.begin(), value.end());
    // resize both cuts a longer text and pads a shorter one with zero bytes, so the result always
    // has exactly `size` bytes and carries no terminator when the text fills it.
    bytes.resize(size, 0);
    return bytes;
}

// The table is a function-local static, built on the first call and shared by every later caller,
// so the returned reference stays valid for the rest of the program.
const std::vector<ZntRegister>& znt640Registers() {
    static const std::vector<ZntRegister> REGISTERS = {
        // Identity: patch (16 bits), minor, major.
        {"MAIN_FIRMWARE_VERSION", 0x100, {0x0D, 0x00, 0x01, 0x03}, false},
        word("PLUGIN_TYPE", 0x104, 15), // CMOS
        word("MAIN_FIRMWARE_TYPE", 0x108, 15),
        word("FPGA_BOARD_TEMPERATURE", 0x10C, 0x0191), // 25.0625 degrees
        word("SHUTTER_TEMPERATURE", 0x110, 0x0188),    // 24.5 degrees
        text("SERIAL_NUMBER_CURRENT", 0x114, "12345-678-2103", true),
        text("ARTICLE_NUMBER_CURRENT", 0x134, "ZNT640-R-S-E25-30", true),
        word("LED_R_BRIGHTNESS_CURRENT", 0x164, 4, true),
        word("LED_G_BRIGHTNESS_CURRENT", 0x168, 2, true),
        word("LED_B_BRIGHTNESS_CURRENT", 0x16C, 1, true),
        {"LOADER_FIRMWARE_VERSION", 0x170, {0x00, 0x00, 0x02, 0x01}, false},
        word("AUXILARY_TRIGGER_MODE_CURRENT", 0x174, 0, true),
        word("AUXILARY_TRIGGER_PIN_0_CURRENT", 0x178, 0, true),
        word("AUXILARY_TRIGGER_PIN_1_CURRENT", 0x17C, 0, true),
        word("AUXILARY_TRIGGER_PIN_2_CURRENT", 0x180, 0, true),
        // Video.
        word("PALETTE_INDEX_CURRENT", 0x200, 0, true),
        word("FRAMERATE_CURRENT", 0x204, 1, true), // 30 fps
        word("IMAGE_FLIP_CURRENT", 0x208, 0, true),
        word("IMAGE_FREEZE", 0x20C, 0),
        word("VIDEO_FORMAT_CURRENT", 0x210, 0, true),
        word("TEST_PATTERN", 0x214, 0),
        word("FPS_LOCK", 0x220, 0),
        word("DIGITAL_ZOOM_SCALE_CURRENT", 0x224, 32, true),
        word("DIGITAL_ZOOM_CENTER_X_CURRENT", 0x228, 320, true),
        word("DIGITAL_ZOOM_CENTER_Y_CURRENT", 0x22C, 240, true),
        word("RETICLE_MODE_CURRENT", 0x234, 0, true),
        word("RETICLE_SHIFT_X_AXIS_CURRENT", 0x238, 0, true),
        word("RETICLE_SHIFT_Y_AXIS_CURRENT", 0x23C, 0, true),
        word("VIDEO_STANDARD_HDMI_CURRENT", 0x240, 0, true),
        word("VIDEO_STANDARD_CVBS_CURRENT", 0x244, 0, true),
        // NUC.
        word("SHUTTER_COUNTER", 0x300, 1234),
        word("TIME_FROM_LAST_NUC_OFFSET_UPDATE", 0x304, 12),
        word("NUC_UPDATE_MODE_CURRENT", 0x308, 1, true), // periodic
        word("NUC_ENABLE", 0x30C, 1),
        word("NUC_UPDATE_MODE_ENABLE", 0x310, 1),
        word("INTERNAL_SHUTTER_POSITION", 0x314, 0),
        word("SNUC_ENABLE", 0x318, 0),
        word("NUC_MAX_PERIOD_CURRENT", 0x320, 600, true),
        word("NUC_ADAPTIVE_THRESHOLD_CURRENT", 0x324, 0x10, true), // 1.0 degree
        word("UART_BAUDRATE_CURRENT", 0x400, 4, true),              // 115200 bit/s
        // Bolometer: temperature ADC, DACs, integration.
        word("BOLOMETER_TEMPERATURE_ADC", 0x500, 8192),
        word("CURRENT_GSK_DAC", 0x504, 12000),
        word("CURRENT_GFID_DAC", 0x508, 8000),
        word("CURRENT_VOFF_DAC", 0x50C, 4000),
        word("TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT", 0x510, 1),
        word("CURRENT_C_INT", 0x514, 5), // 6.5 pF
        word("CURRENT_T_INT", 0x518, 100),
        word("MANUAL_GSK_DAC_CURRENT", 0x51C, 12000, true),
        word("MANUAL_GFID_DAC_CURRENT", 0x520, 8000, true),
        word("MANUAL_VOFF_DAC_CURRENT", 0x524, 4000, true),
        word("MANUAL_C_INT_CURRENT", 0x528, 5, true),
        word("MANUAL_T_INT_CURRENT", 0x52C, 100, true),
        // Filters.
        word("TIME_DOMAIN_AVERAGE_CURRENT", 0x600, 0, true),
        word("IMAGE_EQUALIZATION_TYPE_CURRENT", 0x604, 0, true),
        word("MGC_CONTRAST_BRIGHTNESS_CURRENT", 0x608, 0x20002000, true),
        word("FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT", 0x60C, 0x20002000),
        word("AGC_NH_SMOOTHING_CURRENT", 0x610, 2, true),
        word("SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT", 0x614, 1, true),
        word("LINEAR_GAIN_WEIGHT_CURRENT", 0x620, 5, true),
        word("CLIP_LIMIT_CURRENT", 0x624, 50, true),
        word("PLATEAU_TAIL_REJECTION_CURRENT", 0x628, 5, true),
        word("SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT", 0x62C, 10, true),
        word("SMART_MEDIAN_THRESHOLD_CURRENT", 0x630, 10, true),
        word("GAMMA_CORRECTION_CURRENT", 0x634, 0x10, true), // 1.0
        word("MAX_AMPLIFICATION_CURRENT", 0x638, 0x10, true), // 2.0
        word("PLATEAU_SMOOTHING_CURRENT", 0x63C, 10, true),
        word("ENABLE_USER_DP_REPLACEMENT_CURRENT", 0x800, 1, true),
        word("ENABLE_ADMIN_DP_REPLACEMENT", 0x804, 1),
        // Focus.
        word("MOTOR_FOCUS_MODE", 0x900, 1), // manual focus
        word("CURRENT_MF_POSITION", 0x904, 1500),
        word("TARGET_MF_POSITION", 0x908, 1500),
        word("MAXIMAL_MF_POSITION", 0x90C, 3000),
        text("LENS_SERIAL_NUMBER", 0x910, "12345-678-2104"),
        text("LENS_ARTICLE_NUMBER", 0x930, "L-ZNT-25-KQ-12"),
        word("SELECTED_PRESET_INDEX_CURRENT", 0xA00, 0, true),
        word("CURRENT_PRESET_INDEX", 0xA04, 0),
        // Flash only: the loader is not entered at power-on.
        word("BOOT_TO_LOADER_IN_FLASH", 0xD0800000, 0),
        // The detector's serial number, four byte registers.
        {"BOLOMETER_SERIAL_NUMBER", 0x50000000, {0x30, 0x39, 0x07, 0x1C}, false},
    };
    // BOOT_TO_LOADER_IN_FLASH is listed at 0xD0800000 itself rather than as a flash copy, so it
    // gets no plain-address twin.
    return REGISTERS;
}

// The search is linear in table order and returns the first entry whose plain name or derived
// flash name matches.
std::optional<ZntRegisterPlace> znt640Register(const std::string& name) {
    for (const ZntRegister& entry : znt640Registers()) {
        const auto size = static_cast<uint32_t>(entry.bytes.size());
        if (entry.name == name) {
            // The size is the entry's byte count: 4 for a word, 32 for a text, and 4 for the two
            // literal version entries and the bolometer serial.
            return ZntRegisterPlace{entry.address, size};
        }
        // Only entries marked flashCopy answer to an _IN_FLASH name, so "SHUTTER_COUNTER_IN_FLASH"
        // finds nothing.
        if (entry.flashCopy && flashName(entry.name) == name) {
            return ZntRegisterPlace{FLASH_COPY_OFFSET + entry.address, size};
        }
    }
    return std::nullopt;
}

void addZnt640Registers(Personality& personality) {
    for (const ZntRegister& entry : znt640Registers()) {
        // Entries are appended in table order; a flash copy follows its register with the same
        // bytes at FLASH_COPY_OFFSET plus the address.
        personality.initialBytes.push_back({entry.address, entry.bytes});
        if (entry.flashCopy) {
            personality.initialBytes.push_back({FLASH_COPY_OFFSET + entry.address, entry.bytes});
        }
    }
}

bool setZnt640Register(SimulatedCamera& camera, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::optional<ZntRegisterPlace> place = znt640Register(name);
    // Short-circuiting means an unknown name or an oversized value returns false before anything
    // is poked. Bytes shorter than the register are accepted and poked from its first address, and
    // the result is whatever poke reports.
    return place && bytes.size() <= place->size && camera.poke(place->address, bytes);
}

std::vector<uint8_t> getZnt640Register(const SimulatedCamera& camera, const std::string& name) {
    const std::optional<ZntRegisterPlace> place = znt640Register(name);
    // Reads the register's full size, e.g. all 32 bytes of a text; an unknown name gives an empty
    // vector rather than a read.
    return place ? camera.peek(place->address, place->size) : std::vector<uint8_t>();
}

} // namespace sim

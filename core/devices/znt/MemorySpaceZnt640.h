/*
 * Describes the ZNT640 address map. A memory kind fixes how many bytes one access may move, a
 * descriptor joins an address range to its kind and those limits, and MemorySpaceZnt640 keeps an
 * ordered list of descriptors for one device state. The many AddressRange constants name both the
 * regions that become descriptors and single registers or tables inside them. A register constant
 * is only an address, reached through whichever descriptor covers it. Many settings appear twice,
 * as a live _CURRENT register and a stored _IN_FLASH copy.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/DeviceType.h"
#include "core/ValueResult.h"
#include "core/connection/AddressRange.h"
#include "core/connection/MemorySpace.h"

namespace core::connection {

// Kinds of ZNT640 memory; the value is also what one access may move at most
// and at least (see MemoryDescriptorZnt640).
enum class MemoryTypeZnt640 : uint32_t {
    // The values are separate bits (1, 4, 8, 16; 2 is not used), and the byte limits come from the
    // switch in the descriptor's static getters.
    CONFIGURATION_REGISTERS = 1, // 32-bit registers and word tables: 4 / 4 bytes
    SENSOR_REGISTERS = 4,        // the detector's byte registers: 1 / 1
    FLASH = 8,                   // 4 / 252, written in 64 KiB sectors
    RAM = 16,                    // 8 / 248
};

// The constructor copies the range and kind and fills both sizes from the kind; the fields are
// public, so a later change is not checked against the kind.
struct MemoryDescriptorZnt640 {
    MemoryDescriptorZnt640(const AddressRange& descriptorRange, MemoryTypeZnt640 memoryType);

    // Both ends are inclusive: {0x000, 0x003} is the four bytes of one 32-bit word.
    AddressRange range;
    MemoryTypeZnt640 type;
    uint32_t minimumDataSize;
    uint32_t maximumDataSize;

    // Bytes per access of a kind; 0 for a value that is no kind.
    static uint32_t getMinimumDataSize(MemoryTypeZnt640 type);
    static uint32_t getMaximumDataSize(MemoryTypeZnt640 type);

    // Member-wise: range, kind and both sizes must all match.
    bool operator==(const MemoryDescriptorZnt640&) const = default;
};

// The ZNT640 memory map: descriptors in insertion order, the first that holds a
// whole access wins. Device words are little-endian.
class MemorySpaceZnt640 {
public:
    // An empty list, so no range resolves until a list is given.
    MemorySpaceZnt640() = default;
    // Takes the list by value and moves it in, keeping the given order.
    explicit MemorySpaceZnt640(std::vector<MemoryDescriptorZnt640> descriptors);

    // What the host may reach with a device type: identifier and STATUS before
    // identification, the update path in the loader, everything in main firmware.
    static MemorySpaceZnt640 getDeviceSpace(const std::optional<DeviceType>& deviceType);
    // The same maps for any ZNT model, by what its device type means.
    static MemorySpaceZnt640 getDeviceSpace(bool identified, bool loader);

    // "Invalid address!" / "range: [...]" when no descriptor holds the whole range.
    ValueResult<MemoryDescriptorZnt640> getMemoryDescriptor(const AddressRange& range) const;
    // Common types: sensor 1, flash 2, RAM 3, registers 0.
    MemorySpace toCommonMemorySpace() const;
    // A reference into this object's list, valid as long as the object lives.
    const std::vector<MemoryDescriptorZnt640>& getMemoryDescriptors() const { return m_descriptors; }

    // The largest number of pixels in one dead-pixel list.
    static constexpr uint32_t MAX_DEADPIXELS_COUNT = 2047;

    // Ranges that form descriptors.
    static constexpr AddressRange CONFIGURATION_REGISTERS{0x000, 0xFFF};
    // 0x2000 bytes, room for 2048 four-byte words, one more than MAX_DEADPIXELS_COUNT.
    static constexpr AddressRange DEAD_PIXELS_FACTORY_CURRENT{0x20000000, 0x20001FFF};
    // 0x8000 bytes, four times the size of its pixel list.
    static constexpr AddressRange DEAD_PIXELS_REPLACEMENTS_FACTORY_CURRENT{0x21000000, 0x21007FFF};
    // The same sizes as the factory pair, placed at 0x22000000 and 0x23000000.
    static constexpr AddressRange DEAD_PIXELS_USER_CURRENT{0x22000000, 0x22001FFF};
    static constexpr AddressRange DEAD_PIXELS_REPLACEMENTS_USER_CURRENT{0x23000000, 0x23007FFF};
    // 0x4100 bytes of tables, reached four bytes at a time as register memory.
    static constexpr AddressRange PALETTES_REGISTERS{0x30000000, 0x300040FF};
    // 0xFA = 250 bytes; the only SENSOR_REGISTERS descriptor, so each access moves exactly one
    // byte.
    static constexpr AddressRange SENSOR_ULIS{0x50000000, 0x500000F9};
    // The whole 256 MiB window from 0xD0000000; every _IN_FLASH constant below lies inside it, so
    // each one resolves with 4 to 252 bytes per access.
    static constexpr AddressRange FLASH_MEMORY{0xD0000000, 0xDFFFFFFF};
    // Runs to the last 32-bit address; PostProcessingMatrices::ADDRESS 0xE0960000 lies inside it,
    // so those words move in accesses of 8 to 248 bytes.
    static constexpr AddressRange RAM{0xE0000000, 0xFFFFFFFF};
    // The same bounds and kind as FLASH_MEMORY, so it adds no reach to the main map but is the
    // flash region of the loader map.
    static constexpr AddressRange LOADER_FIRMWARE_DATA{0xD0000000, 0xDFFFFFFF};
    // 0x40C544 bytes, outside both the configuration block and the flash window, and listed as
    // flash in both the loader and main maps.
    static constexpr AddressRange LOADER_FIRMWARE_DATA_OLD{0x003F0000, 0x007FC543};

    // Registers inside CONFIGURATION_REGISTERS (one 32-bit word per access).
    static constexpr AddressRange DEVICE_IDENTIFICATOR{0x000, 0x003};
    // TRIGGER is in the loader map; TRIGGER_FACTORY at 0x008 sits between it and STATUS but is in
    // neither pre-main list.
    static constexpr AddressRange TRIGGER{0x004, 0x007};
    // STATUS is reachable in all three maps, so it can be read before the device type is known.
    static constexpr AddressRange STATUS{0x00C, 0x00F};
    // Both firmware-version registers are in the loader map; MAIN_FIRMWARE_TYPE at 0x108 is not.
    static constexpr AddressRange MAIN_FIRMWARE_VERSION{0x100, 0x103};
    static constexpr AddressRange PLUGIN_TYPE{0x104, 0x107};
    static constexpr AddressRange MAIN_FIRMWARE_TYPE{0x108, 0x10B};
    static constexpr AddressRange FPGA_BOARD_TEMPERATURE{0x10C, 0x10F};
    static constexpr AddressRange SHUTTER_TEMPERATURE{0x110, 0x113};
    // 32 bytes; with at most 4 bytes per access in the configuration block, reading it takes eight
    // accesses.
    static constexpr AddressRange SERIAL_NUMBER_CURRENT{0x114, 0x133};
    static constexpr AddressRange LED_R_BRIGHTNESS_CURRENT{0x164, 0x167};
    static constexpr AddressRange LED_G_BRIGHTNESS_CURRENT{0x168, 0x16B};
    static constexpr AddressRange LED_B_BRIGHTNESS_CURRENT{0x16C, 0x16F};
    static constexpr AddressRange LOADER_FIRMWARE_VERSION{0x170, 0x173};
    static constexpr AddressRange AUXILARY_TRIGGER_MODE_CURRENT{0x174, 0x177};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_0_CURRENT{0x178, 0x17B};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_1_CURRENT{0x17C, 0x17F};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_2_CURRENT{0x180, 0x183};
    static constexpr AddressRange PALETTE_INDEX_CURRENT{0x200, 0x203};
    static constexpr AddressRange FRAME_RATE_CURRENT{0x204, 0x207};
    static constexpr AddressRange IMAGE_FLIP_CURRENT{0x208, 0x20B};
    static constexpr AddressRange IMAGE_FREEZE{0x20C, 0x20F};
    static constexpr AddressRange VIDEO_FORMAT_CURRENT{0x210, 0x213};
    static constexpr AddressRange TEST_PATTERN{0x214, 0x217};
    // 0x218 to 0x21F have no constant, and FPS_LOCK has no _IN_FLASH twin.
    static constexpr AddressRange FPS_LOCK{0x220, 0x223};
    // The three digital-zoom registers and their flash twins are hidden by MemorySpaceZnt640V2's
    // private using-declarations.
    static constexpr AddressRange DIGITAL_ZOOM_SCALE_CURRENT{0x224, 0x227};
    static constexpr AddressRange DIGITAL_ZOOM_CENTER_X_CURRENT{0x228, 0x22B};
    static constexpr AddressRange DIGITAL_ZOOM_CENTER_Y_CURRENT{0x22C, 0x22F};
    static constexpr AddressRange RETICLE_MODE_CURRENT{0x234, 0x237};
    static constexpr AddressRange CROSS_SHIFT_X_AXIS_CURRENT{0x238, 0x23B};
    static constexpr AddressRange CROSS_SHIFT_Y_AXIS_CURRENT{0x23C, 0x23F};
    static constexpr AddressRange VIDEO_STANDARD_HDMI_CURRENT{0x240, 0x243};
    static constexpr AddressRange VIDEO_STANDARD_CVBS_CURRENT{0x244, 0x247};
    // SHUTTER_COUNTER and TIME_FROM_LAST_NUC_OFFSET_UPDATE have no flash twin, unlike
    // NUC_UPDATE_MODE_CURRENT.
    static constexpr AddressRange SHUTTER_COUNTER{0x300, 0x303};
    static constexpr AddressRange TIME_FROM_LAST_NUC_OFFSET_UPDATE{0x304, 0x307};
    static constexpr AddressRange NUC_UPDATE_MODE_CURRENT{0x308, 0x30B};
    static constexpr AddressRange NUC_ENABLE{0x30C, 0x30F};
    static constexpr AddressRange NUC_UPDATE_MODE_ENABLE{0x310, 0x313};
    static constexpr AddressRange INTERNAL_SHUTTER_POSITION{0x314, 0x317};
    static constexpr AddressRange SNUC_ENABLE{0x318, 0x31B};
    static constexpr AddressRange NUC_MAX_PERIOD_CURRENT{0x320, 0x323};
    static constexpr AddressRange NUC_ADAPTIVE_THRESHOLD_CURRENT{0x324, 0x327};
    // The only _CURRENT register that the loader map lists.
    static constexpr AddressRange UART_BAUDRATE_CURRENT{0x400, 0x403};
    // 0x500 to 0x518 have no flash twin; the MANUAL_ registers from 0x51C each have one.
    static constexpr AddressRange BOLOMETER_TEMPERATURE_ADC{0x500, 0x503};
    static constexpr AddressRange CURRENT_GSK_DAC{0x504, 0x507};
    static constexpr AddressRange CURRENT_GFID_DAC{0x508, 0x50B};
    static constexpr AddressRange CURRENT_VOFF_DAC{0x50C, 0x50F};
    static constexpr AddressRange TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT{0x510, 0x513};
    static constexpr AddressRange CURRENT_C_INT{0x514, 0x517};
    static constexpr AddressRange CURRENT_T_INT{0x518, 0x51B};
    static constexpr AddressRange MANUAL_GSK_DAC_CURRENT{0x51C, 0x51F};
    static constexpr AddressRange MANUAL_GFID_DAC_CURRENT{0x520, 0x523};
    static constexpr AddressRange MANUAL_VOFF_DAC_CURRENT{0x524, 0x527};
    static constexpr AddressRange MANUAL_C_INT_CURRENT{0x528, 0x52B};
    static constexpr AddressRange MANUAL_T_INT_CURRENT{0x52C, 0x52F};
    static constexpr AddressRange TIME_DOMAIN_AVERAGE_CURRENT{0x600, 0x603};
    static constexpr AddressRange IMAGE_EQUALIZATION_TYPE_CURRENT{0x604, 0x607};
    static constexpr AddressRange MGC_CONTRAST_BRIGHTNESS_CURRENT{0x608, 0x60B};
    static constexpr AddressRange FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT{0x60C, 0x60F};
    static constexpr AddressRange AGC_NH_SMOOTHING_CURRENT{0x610, 0x613};
    static constexpr AddressRange SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT{0x614, 0x617};
    static constexpr AddressRange LINEAR_GAIN_WEIGHT_CURRENT{0x620, 0x623};
    static constexpr AddressRange CLIP_LIMIT_CURRENT{0x624, 0x627};
    static constexpr AddressRange PLATEAU_TAIL_REJECTION_CURRENT{0x628, 0x62B};
    static constexpr AddressRange SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT{0x62C, 0x62F};
    static constexpr AddressRange SMART_MEDIAN_THRESHOLD_CURRENT{0x630, 0x633};
    static constexpr AddressRange GAMMA_CORRECTION_CURRENT{0x634, 0x637};
    static constexpr AddressRange MAX_AMPLIFICATION_CURRENT{0x638, 0x63B};
    static constexpr AddressRange PLATEAU_SMOOTHING_CURRENT{0x63C, 0x63F};
    // The user switch has a flash twin; the admin switch at 0x804 does not.
    static constexpr AddressRange ENABLE_USER_DP_REPLACEMENT_CURRENT{0x800, 0x803};
    static constexpr AddressRange ENABLE_ADMIN_DP_REPLACEMENT{0x804, 0x807};
    static constexpr AddressRange MOTOR_FOCUS_MODE{0x900, 0x903};
    static constexpr AddressRange CURRENT_MF_POSITION{0x904, 0x907};
    static constexpr AddressRange TARGET_MF_POSITION{0x908, 0x90B};
    static constexpr AddressRange MAXIMAL_MF_POSITION{0x90C, 0x90F};
    // 32 bytes each, like SERIAL_NUMBER_CURRENT.
    static constexpr AddressRange LENS_SERIAL_NUMBER{0x910, 0x92F};
    static constexpr AddressRange LENS_ARTICLE_NUMBER{0x930, 0x94F};
    // SELECTED_PRESET_INDEX has a stored default at 0xD0800A00; CURRENT_PRESET_INDEX has none.
    static constexpr AddressRange SELECTED_PRESET_INDEX_CURRENT{0xA00, 0xA03};
    static constexpr AddressRange CURRENT_PRESET_INDEX{0xA04, 0xA07};
    // 16 key bytes that the admin-mode reset checks; no name of its own in the map.
    static constexpr AddressRange ADMIN_KEY{0x154, 0x163};
    // The second trigger register (factory dead-pixel list).
    static constexpr AddressRange TRIGGER_FACTORY{0x008, 0x00B};

    // Inside FLASH_MEMORY: the stored defaults (_IN_FLASH at 0xD0800000 plus the
    // address of the _CURRENT twin) and the flash copies of the dead-pixel lists.
    static constexpr AddressRange BOOT_TO_LOADER_IN_FLASH{0xD0800000, 0xD0800003};
    // Worked offset: 0xD0800000 + 0x114 = 0xD0800114, the same 32 bytes as SERIAL_NUMBER_CURRENT,
    // which fits within the 252-byte flash limit of one access.
    static constexpr AddressRange SERIAL_NUMBER_IN_FLASH{0xD0800114, 0xD0800133};
    static constexpr AddressRange LED_R_BRIGHTNESS_IN_FLASH{0xD0800164, 0xD0800167};
    static constexpr AddressRange LED_G_BRIGHTNESS_IN_FLASH{0xD0800168, 0xD080016B};
    static constexpr AddressRange LED_B_BRIGHTNESS_IN_FLASH{0xD080016C, 0xD080016F};
    static constexpr AddressRange AUXILARY_TRIGGER_MODE_IN_FLASH{0xD0800174, 0xD0800177};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_0_IN_FLASH{0xD0800178, 0xD080017B};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_1_IN_FLASH{0xD080017C, 0xD080017F};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_2_IN_FLASH{0xD0800180, 0xD0800183};
    static constexpr AddressRange PALETTE_INDEX_IN_FLASH{0xD0800200, 0xD0800203};
    static constexpr AddressRange FRAME_RATE_IN_FLASH{0xD0800204, 0xD0800207};
    static constexpr AddressRange IMAGE_FLIP_IN_FLASH{0xD0800208, 0xD080020B};
    static constexpr AddressRange VIDEO_FORMAT_IN_FLASH{0xD0800210, 0xD0800213};
    static constexpr AddressRange DIGITAL_ZOOM_SCALE_IN_FLASH{0xD0800224, 0xD0800227};
    static constexpr AddressRange DIGITAL_ZOOM_CENTER_X_IN_FLASH{0xD0800228, 0xD080022B};
    static constexpr AddressRange DIGITAL_ZOOM_CENTER_Y_IN_FLASH{0xD080022C, 0xD080022F};
    static constexpr AddressRange RETICLE_MODE_IN_FLASH{0xD0800234, 0xD0800237};
    static constexpr AddressRange CROSS_SHIFT_X_AXIS_IN_FLASH{0xD0800238, 0xD080023B};
    static constexpr AddressRange CROSS_SHIFT_Y_AXIS_IN_FLASH{0xD080023C, 0xD080023F};
    static constexpr AddressRange VIDEO_STANDARD_HDMI_IN_FLASH{0xD0800240, 0xD0800243};
    static constexpr AddressRange VIDEO_STANDARD_CVBS_IN_FLASH{0xD0800244, 0xD0800247};
    // Only the NUC mode, period and threshold have stored defaults; NUC_ENABLE,
    // NUC_UPDATE_MODE_ENABLE and SNUC_ENABLE do not.
    static constexpr AddressRange NUC_UPDATE_MODE_IN_FLASH{0xD0800308, 0xD080030B};
    static constexpr AddressRange NUC_MAX_PERIOD_IN_FLASH{0xD0800320, 0xD0800323};
    static constexpr AddressRange NUC_ADAPTIVE_THRESHOLD_IN_FLASH{0xD0800324, 0xD0800327};
    static constexpr AddressRange UART_BAUDRATE_IN_FLASH{0xD0800400, 0xD0800403};
    static constexpr AddressRange MANUAL_GSK_DAC_IN_FLASH{0xD080051C, 0xD080051F};
    static constexpr AddressRange MANUAL_GFID_DAC_IN_FLASH{0xD0800520, 0xD0800523};
    static constexpr AddressRange MANUAL_VOFF_DAC_IN_FLASH{0xD0800524, 0xD0800527};
    static constexpr AddressRange MANUAL_C_INT_IN_FLASH{0xD0800528, 0xD080052B};
    static constexpr AddressRange MANUAL_T_INT_IN_FLASH{0xD080052C, 0xD080052F};
    static constexpr AddressRange TIME_DOMAIN_AVERAGE_IN_FLASH{0xD0800600, 0xD0800603};
    static constexpr AddressRange IMAGE_EQUALIZATION_TYPE_IN_FLASH{0xD0800604, 0xD0800607};
    static constexpr AddressRange MGC_CONTRAST_BRIGHTNESS_IN_FLASH{0xD0800608, 0xD080060B};
    static constexpr AddressRange AGC_NH_SMOOTHING_IN_FLASH{0xD0800610, 0xD0800613};
    static constexpr AddressRange SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH{0xD0800614, 0xD0800617};
    static constexpr AddressRange LINEAR_GAIN_WEIGHT_IN_FLASH{0xD0800620, 0xD0800623};
    static constexpr AddressRange CLIP_LIMIT_IN_FLASH{0xD0800624, 0xD0800627};
    static constexpr AddressRange PLATEAU_TAIL_REJECTION_IN_FLASH{0xD0800628, 0xD080062B};
    static constexpr AddressRange SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH{0xD080062C, 0xD080062F};
    static constexpr AddressRange SMART_MEDIAN_THRESHOLD_IN_FLASH{0xD0800630, 0xD0800633};
    static constexpr AddressRange GAMMA_CORRECTION_IN_FLASH{0xD0800634, 0xD0800637};
    static constexpr AddressRange MAX_AMPLIFICATION_IN_FLASH{0xD0800638, 0xD080063B};
    static constexpr AddressRange PLATEAU_SMOOTHING_IN_FLASH{0xD080063C, 0xD080063F};
    static constexpr AddressRange ENABLE_USER_DP_REPLACEMENT_IN_FLASH{0xD0800800, 0xD0800803};
    static constexpr AddressRange SELECTED_PRESET_INDEX_IN_FLASH{0xD0800A00, 0xD0800A03};
    // The flash copies of the lists follow the defaults from 0xD0801000, back to back, each the
    // size of its _CURRENT table: 0x2000, 0x8000, 0x2000 and 0x8000 bytes.
    static constexpr AddressRange DEAD_PIXELS_FACTORY_IN_FLASH{0xD0801000, 0xD0802FFF};
    static constexpr AddressRange DEAD_PIXELS_REPLACEMENTS_FACTORY_IN_FLASH{0xD0803000, 0xD080AFFF};
    static constexpr AddressRange DEAD_PIXELS_USER_IN_FLASH{0xD080B000, 0xD080CFFF};
    static constexpr AddressRange DEAD_PIXELS_REPLACEMENTS_USER_IN_FLASH{0xD080D000, 0xD0814FFF};

private:
    // Lookups depend on this order; only the constructor sets it.
    std::vector<MemoryDescriptorZnt640> m_descriptors;
};

} // namespace core::connection

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/DeviceType.h"
#include "core/ValueResult.h"
#include "core/connection/AddressRange.h"
#include "core/connection/MemorySpace.h"

namespace core::connection {

// Only register memory exists on the PLV1280.
enum MemoryTypePlv1280 : uint32_t {
    MEMORY_TYPE_PLV1280_REGISTER = 1,
};

// One block of the PLV1280 memory map. Sizes are bytes per access: 1 to 128 for
// register memory, 0 for any other type (such blocks are never made).
struct MemoryDescriptorPlv1280 {
    AddressRange range;
    MemoryTypePlv1280 memoryType = MEMORY_TYPE_PLV1280_REGISTER;
    uint32_t minimumDataSize = 0;
    uint32_t maximumDataSize = 0;

    MemoryDescriptorPlv1280(const AddressRange& addressRange, MemoryTypePlv1280 type);

    static uint32_t getMinimumDataSize(MemoryTypePlv1280 type);
    static uint32_t getMaximumDataSize(MemoryTypePlv1280 type);

    bool operator==(const MemoryDescriptorPlv1280&) const = default;
};

// The PLV1280 memory map of one connection state, and its register map. Register
// words are 32-bit little-endian; first and last addresses are inclusive.
class MemorySpacePlv1280 {
public:
    // Map regions.
    static constexpr AddressRange CONFIGURATION_REGISTERS{0x0, 0xB07};
    static constexpr AddressRange REST_OF_DEVICE{0xB08, 0xFFFFFFFF};

    static constexpr AddressRange DEVICE_IDENTIFIER{0x0, 0x3};
    static constexpr AddressRange TRIGGER{0x4, 0x7};
    static constexpr AddressRange STATUS{0x8, 0xB};
    static constexpr AddressRange UPDATE_STATUS{0xC, 0xF};
    // 128 ASCII characters, written only.
    static constexpr AddressRange ADMIN_PASSWORD{0x10, 0x8F};
    static constexpr AddressRange MAIN_FIRMWARE_VERSION{0x100, 0x103};
    static constexpr AddressRange PLUGIN_TYPE{0x104, 0x107};
    // Temperatures in hundredths of a kelvin.
    static constexpr AddressRange FPGA_BOARD_TEMPERATURE{0x108, 0x10B};
    static constexpr AddressRange SHUTTER_TEMPERATURE{0x10C, 0x10F};
    static constexpr AddressRange SERIAL_NUMBER_CURRENT{0x110, 0x12F};
    static constexpr AddressRange ARTICLE_NUMBER_CURRENT{0x130, 0x14F};
    static constexpr AddressRange LED_R_BRIGHTNESS_CURRENT{0x150, 0x153};
    static constexpr AddressRange LED_G_BRIGHTNESS_CURRENT{0x154, 0x157};
    static constexpr AddressRange LED_B_BRIGHTNESS_CURRENT{0x158, 0x15B};
    static constexpr AddressRange FPS_LOCK{0x15C, 0x15F};
    static constexpr AddressRange TEST_PATTERN{0x200, 0x203};
    static constexpr AddressRange FRAMERATE_CURRENT{0x204, 0x207};
    static constexpr AddressRange VIDEO_FORMAT_CURRENT{0x208, 0x20B};
    static constexpr AddressRange PALETTE_INDEX_CURRENT{0x20C, 0x20F};
    static constexpr AddressRange NUC_ENABLE{0x300, 0x303};
    static constexpr AddressRange SNUC_ENABLE{0x304, 0x307};
    static constexpr AddressRange NUC_UPDATE_MODE_ENABLE{0x308, 0x30B};
    static constexpr AddressRange NUC_UPDATE_MODE_CURRENT{0x30C, 0x30F};
    static constexpr AddressRange NUC_MAX_PERIOD_CURRENT{0x310, 0x313};
    static constexpr AddressRange NUC_ADAPTIVE_THRESHOLD_CURRENT{0x314, 0x317};
    static constexpr AddressRange INTERNAL_SHUTTER_POSITION{0x318, 0x31B};
    static constexpr AddressRange SHUTTER_COUNTER{0x31C, 0x31F};
    static constexpr AddressRange TIME_FROM_LAST_NUC_OFFSET_UPDATE{0x320, 0x323};
    static constexpr AddressRange USE_INTERNAL_SHUTTER{0x3FC, 0x3FF};
    static constexpr AddressRange UART_BAUDRATE_CURRENT{0x400, 0x403};
    // Three 32-bit words.
    static constexpr AddressRange BOLOMETER_SERIAL_NUMBER{0x500, 0x50B};
    static constexpr AddressRange BOLOMETER_TEMPERATURE_IN_CELSIUS{0x50C, 0x50F};
    static constexpr AddressRange CURRENT_GSK_DAC{0x510, 0x513};
    static constexpr AddressRange CURRENT_GFID_DAC{0x514, 0x517};
    static constexpr AddressRange CURRENT_C_INT{0x518, 0x51B};
    static constexpr AddressRange CURRENT_T_INT{0x51C, 0x51F};
    static constexpr AddressRange MANUAL_GSK_DAC_CURRENT{0x520, 0x523};
    static constexpr AddressRange MANUAL_GFID_DAC_CURRENT{0x524, 0x527};
    static constexpr AddressRange MANUAL_C_INT_CURRENT{0x528, 0x52B};
    static constexpr AddressRange MANUAL_T_INT_CURRENT{0x52C, 0x52F};
    static constexpr AddressRange INTERLINE_CURRENT{0x530, 0x533};
    static constexpr AddressRange INTERFRAME_CURRENT{0x534, 0x537};
    static constexpr AddressRange BOLOMETER_CONFIGURATION_SELECT{0x538, 0x53B};
    static constexpr AddressRange SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT{0x600, 0x603};
    static constexpr AddressRange SMART_MEDIAN_THRESHOLD_CURRENT{0x604, 0x607};
    static constexpr AddressRange IMAGE_EQUALIZATION_TYPE_CURRENT{0x700, 0x703};
    static constexpr AddressRange MGC_CONTRAST_CURRENT{0x704, 0x707};
    static constexpr AddressRange MGC_BRIGHTNESS_CURRENT{0x708, 0x70B};
    static constexpr AddressRange AGC_NH_SMOOTHING_CURRENT{0x70C, 0x70F};
    static constexpr AddressRange AUTO_LINEAR_CONTRAST_CURRENT{0x710, 0x713};
    static constexpr AddressRange AUTO_LINEAR_BRIGHTNESS_CURRENT{0x714, 0x717};
    static constexpr AddressRange LINEAR_GAIN_WEIGHT_CURRENT{0x718, 0x71B};
    static constexpr AddressRange CLIP_LIMIT_CURRENT{0x71C, 0x71F};
    static constexpr AddressRange PLATEAU_TAIL_REJECTION_CURRENT{0x720, 0x723};
    // Single-precision float bit patterns.
    static constexpr AddressRange MAX_AMPLIFICATION_CURRENT{0x724, 0x727};
    static constexpr AddressRange PLATEAU_SMOOTHING_CURRENT{0x728, 0x72B};
    static constexpr AddressRange GAMMA_CORRECTION_CURRENT{0x72C, 0x72F};
    static constexpr AddressRange DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT{0x800, 0x803};
    static constexpr AddressRange DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT{0x804, 0x807};
    static constexpr AddressRange AVAILABLE_PRESET_INDEXES{0x900, 0x903};
    static constexpr AddressRange CURRENT_PRESET_INDEX{0x904, 0x907};
    static constexpr AddressRange SELECTED_PRESET_INDEX_CURRENT{0x90C, 0x90F};
    static constexpr AddressRange GROUP_DIRTY_FLAGS{0xB00, 0xB03};
    static constexpr AddressRange GROUP_SAVE_TRIGGER{0xB04, 0xB07};
    static constexpr AddressRange ADMIN_PUBLIC_KEY{0xC00, 0xC3F};

    explicit MemorySpacePlv1280(std::vector<MemoryDescriptorPlv1280> descriptors);

    const std::vector<MemoryDescriptorPlv1280>& getMemoryDescriptors() const { return m_descriptors; }

    // Any device type: the whole address space in two blocks. None (not connected
    // or not identified yet): only the identifier, trigger and status words.
    static MemorySpacePlv1280 getDeviceSpace(const std::optional<DeviceType>& deviceType);

    // The first block holding the whole range; "Invalid address!" / "range: [...]"
    // otherwise, so an access across the two blocks is refused.
    ValueResult<MemoryDescriptorPlv1280> getMemoryDescriptor(const AddressRange& range) const;

    // The same blocks, all of the common register type 0.
    MemorySpace toCommonMemorySpace() const;

private:
    std::vector<MemoryDescriptorPlv1280> m_descriptors;
};

} // namespace core::connection

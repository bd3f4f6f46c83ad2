#pragma once

#include <cstdint>
#include <map>

#include "core/Baudrate.h"
#include "core/Format.h"
#include "core/ValueResult.h"
#include "core/devices/common/DeviceEnums.h"

// The ZNT640's register codes for the family enumerations. The first three are
// translated by the enumerated register adapters; the four preset-field tables
// decode the preset identifier word, each through its own field mask.
namespace core {

struct SensorCintZnt640 {
    using Item = SensorCint::Item;
    static constexpr uint32_t DEVICE_VALUE_MASK = 0x7;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The only UART speeds of the ZNT640; searches try them from the last to the first.
struct BaudrateZnt640 {
    using Item = Baudrate::Item;
    static constexpr uint32_t DEVICE_VALUE_MASK = 0xF;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct ImageEqualizationTypeZnt640 {
    using Item = ImageEqualizationType::Item;
    static constexpr uint32_t DEVICE_VALUE_MASK = 0x1;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// Code of an item and item of a (whole) preset identifier word: "Value out of
// range!" / "value: {}" (the unmasked word) when the field holds no listed code.
template <typename Codes, typename E, uint32_t MASK>
struct PresetFieldCodes {
    using Item = typename E::Item;
    static constexpr uint32_t FIELD_MASK = MASK;

    // 0 for an item without a row (the PLV1280 lenses).
    static uint32_t getDeviceValue(Item item) {
        const auto found = Codes::ALL_ITEMS.find(item);
        return found != Codes::ALL_ITEMS.end() ? found->second.deviceValue : 0;
    }

    static ValueResult<Item> getFromDeviceValue(uint32_t code) {
        const uint32_t field = code & MASK;
        for (const auto& [item, description] : Codes::ALL_ITEMS) {
            if (description.deviceValue == field) {
                return item;
            }
        }
        return ValueResult<Item>::createError("Value out of range!", utils::format("value: {}", code));
    }
};

struct RangeZnt640 : PresetFieldCodes<RangeZnt640, Range, 0x0000000F> {
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};
struct LensZnt640 : PresetFieldCodes<LensZnt640, Lens, 0x000000F0> {
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};
struct LensVariantZnt640 : PresetFieldCodes<LensVariantZnt640, LensVariant, 0xFF000000> {
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};
struct PresetVersionZnt640 : PresetFieldCodes<PresetVersionZnt640, PresetVersion, 0x0000F000> {
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

} // namespace core

/*
 * Defines the ZNT 640 tables that map each shared enum item to its description: display text,
 * identifier string and a numeric code. Most tables are written out in full. The baud rate table
 * is built once during static initialisation from three items.
 */
#include "core/devices/znt/DeviceCodesZnt640.h"

#include "core/Format.h"

namespace core {

// The codes fall as the capacitance falls, from 5 for 6.5 pF down to 0 for 1.5 pF. The map is
// ordered by item, not by code.
const std::map<SensorCint::Item, EnumValueDeviceDescription> SensorCintZnt640::ALL_ITEMS = {
    {SensorCint::CINT_6_5_GAIN_1_00, {"6.5 pF (1.00x)", "CINT_6_5_GAIN_1_00", 5}},
    {SensorCint::CINT_5_5_GAIN_1_18, {"5.5 pF (1.18x)", "CINT_5_5_GAIN_1_18", 4}},
    {SensorCint::CINT_4_5_GAIN_1_44, {"4.5 pF (1.44x)", "CINT_4_5_GAIN_1_44", 3}},
    {SensorCint::CINT_3_5_GAIN_1_86, {"3.5 pF (1.86x)", "CINT_3_5_GAIN_1_86", 2}},
    {SensorCint::CINT_2_5_GAIN_2_60, {"2.5 pF (2.60x)", "CINT_2_5_GAIN_2_60", 1}},
    {SensorCint::CINT_1_5_GAIN_4_30, {"1.5 pF (4.30x)", "CINT_1_5_GAIN_4_30", 0}},
};

// Runs once during static initialisation. Each text is the item's speed from getBaudrateSpeed
// formatted as a decimal, and each code is the enum's integer value, so it follows the enum's
// numbering.
const std::map<Baudrate::Item, EnumValueDeviceDescription> BaudrateZnt640::ALL_ITEMS = [] {
    std::map<Baudrate::Item, EnumValueDeviceDescription> items;
    for (auto [item, id] : {std::pair{Baudrate::B_115200, "B_115200"}, std::pair{Baudrate::B_921600, "B_921600"},
                            std::pair{Baudrate::B_3000000, "B_3000000"}}) {
        // The code is the item number.
        items.emplace(item, EnumValueDeviceDescription(utils::format("{}", Baudrate::getBaudrateSpeed(item)), id,
                                                       static_cast<uint32_t>(item)));
    }
    return items;
}();

const std::map<ImageEqualizationType::Item, EnumValueDeviceDescription> ImageEqualizationTypeZnt640::ALL_ITEMS = {
    {ImageEqualizationType::AUTO_GAIN_CONTROL, {"Automatic", "AUTO_GAIN_CONTROL", 0}},
    {ImageEqualizationType::MANUAL_GAIN_CONTROL, {"Manual", "MANUAL_GAIN_CONTROL", 1}},
};

// NOT_DEFINED has its own code, so it cannot be confused with R1, whose code is 0.
const std::map<Range::Item, EnumValueDeviceDescription> RangeZnt640::ALL_ITEMS = {
    {Range::NOT_DEFINED, {"Undefined", "NOT_DEFINED", 0xF}},
    {Range::R1, {"-50 °C ... +160 °C", "R1", 0}},
    {Range::R2, {"-50 °C ... +600 °C", "R2", 1}},
    {Range::R3, {"+300 °C ... +1500 °C", "R3", 2}},
    {Range::HIGH_GAIN, {"High gain", "HIGH_GAIN", 7}},
    {Range::LOW_GAIN, {"Low gain", "LOW_GAIN", 8}},
    {Range::SUPER_GAIN, {"Super gain", "SUPER_GAIN", 9}},
};

// Each item has a distinct code. NOT_DEFINED has one of its own, apart from ZNT_35, whose code is
// 0.
const std::map<Lens::Item, EnumValueDeviceDescription> LensZnt640::ALL_ITEMS = {
    {Lens::NOT_DEFINED, {"Undefined", "NOT_DEFINED", 0xF0}},
    {Lens::ZNT_35, {"35 mm f/1.10", "ZNT_35", 0x00}},
    {Lens::ZNT_25, {"25 mm f/1.20", "ZNT_25", 0x10}},
    {Lens::ZNT_14, {"14 mm f/1.20", "ZNT_14", 0x20}},
    {Lens::ZNT_7_5, {"7.5 mm f/1.20", "ZNT_7_5", 0x30}},
    {Lens::ZNT_50, {"50 mm f/1.20", "ZNT_50", 0x40}},
    {Lens::ZNT_7, {"7 mm f/1.00", "ZNT_7", 0x50}},
    {Lens::ZNT_73, {"73.1 mm f/1.15", "ZNT_73", 0x60}},
    {Lens::ZNT_13, {"13 mm f/1.00", "ZNT_13", 0x70}},
    {Lens::ZNT_19, {"19 mm f/1.00", "ZNT_19", 0x80}},
    {Lens::ZNT_60, {"60 mm f/1.00", "ZNT_60", 0x90}},
    {Lens::ZNT_100, {"100 mm f/1.00", "ZNT_100", 0xA0}},
    {Lens::ZNT_35_105, {"35-105 mm f/1.60", "ZNT_35_105", 0xB0}},
    {Lens::ZNT_50_150, {"50-150 mm f/1.60", "ZNT_50_150", 0xC0}},
};

// The codes differ only in their top byte.
const std::map<LensVariant::Item, EnumValueDeviceDescription> LensVariantZnt640::ALL_ITEMS = {
    {LensVariant::Undefined, {"Undefined", "Undefined", 0xFF000000}},
    {LensVariant::A, {"A", "A", 0x00000000}},
    {LensVariant::B, {"B", "B", 0x01000000}},
    {LensVariant::C, {"C", "C", 0x02000000}},
};

// The NOT_DEFINED entry's display text is the same as its identifier.
const std::map<PresetVersion::Item, EnumValueDeviceDescription> PresetVersionZnt640::ALL_ITEMS = {
    {PresetVersion::PRESET_VERSION_NOT_DEFINED, {"PRESET_VERSION_NOT_DEFINED", "PRESET_VERSION_NOT_DEFINED", 0xF000}},
    {PresetVersion::PRESET_VERSION_WITH_ONUC, {"ONUC", "PRESET_VERSION_WITH_ONUC", 0x0000}},
    {PresetVersion::PRESET_VERSION_WITH_SNUC, {"SNUC", "PRESET_VERSION_WITH_SNUC", 0x1000}},
};

} // namespace core

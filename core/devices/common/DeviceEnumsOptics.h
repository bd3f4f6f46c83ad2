#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/devices/common/EnumValueDescription.h"

// Lenses, temperature ranges and what a lens-range preset is built from: preset
// version, offset correction, integration capacitance and motor focus.
namespace core {

// The model's register codes of the ranges live with each model.
class Range {
public:
    enum Item : int32_t {
        NOT_DEFINED = 0,
        R1 = 1,
        R2 = 2,
        R3 = 3,
        HIGH_GAIN = 4,
        LOW_GAIN = 5,
        SUPER_GAIN = 6,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;

    // Only R1 to R3; the gain ranges are not radiometric.
    static bool isRadiometric(Item item) { return item >= R1 && item <= R3; }
    // Degrees Celsius, 0 for NOT_DEFINED and unlisted items. A table of their own:
    // they do not repeat the display texts (R1 starts at -15).
    static int32_t getLowerTemperature(Item item);
    static int32_t getUpperTemperature(Item item);
};

// Items 1 to 13 are ZNT lenses, 14 to 18 PLV1280 lenses.
class Lens {
public:
    enum Item : int32_t {
        NOT_DEFINED = 0,
        ZNT_35 = 1,
        ZNT_25 = 2,
        ZNT_14 = 3,
        ZNT_7_5 = 4,
        ZNT_50 = 5,
        ZNT_7 = 6,
        ZNT_73 = 7,
        ZNT_13 = 8,
        ZNT_19 = 9,
        ZNT_60 = 10,
        ZNT_100 = 11,
        ZNT_35_105 = 12,
        ZNT_50_150 = 13,
        PLV_9 = 14,
        PLV_19 = 15,
        PLV_35 = 16,
        PLV_50 = 17,
        PLV_75 = 18,
    };

    // articleNumberFormat: the lens's own article number with two "{}" places.
    // Kept as data: nothing reads it.
    struct Description : EnumValueDescription {
        Description() = default;
        Description(std::string displayText, std::string id, std::string articleNumberFormat)
            : EnumValueDescription(std::move(displayText), std::move(id)),
              articleNumberFormat(std::move(articleNumberFormat)) {}

        bool operator==(const Description&) const = default;

        std::string articleNumberFormat;
    };

    static const std::map<Item, Description> ALL_ITEMS;
};

// "Undefined" keeps its mixed case, unlike every other id.
class LensVariant {
public:
    enum Item : int32_t {
        Undefined = 0,
        A = 1,
        B = 2,
        C = 3,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

class PresetVersion {
public:
    enum Item : int32_t {
        PRESET_VERSION_NOT_DEFINED = 0,
        PRESET_VERSION_WITH_SNUC = 1,
        PRESET_VERSION_WITH_ONUC = 2,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

class OnucState {
public:
    enum Item : uint8_t {
        OFF = 0,
        ONUC = 1,
        SNUC = 2,
        AUTO_DETECT = 3,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x3;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// Integration capacitance of the read-out, with its gain. No family table: each
// model lists the items it supports with its own codes (0 to 5 on the ZNT640,
// 6 to 11 on the PLV1280).
class SensorCint {
public:
    enum Item : uint8_t {
        CINT_6_5_GAIN_1_00 = 0,
        CINT_5_5_GAIN_1_18 = 1,
        CINT_4_5_GAIN_1_44 = 2,
        CINT_3_5_GAIN_1_86 = 3,
        CINT_2_5_GAIN_2_60 = 4,
        CINT_1_5_GAIN_4_30 = 5,
        CINT_1_0_GAIN_6_00 = 6,
        CINT_2_0_GAIN_3_00 = 7,
        CINT_3_0_GAIN_2_00 = 8,
        CINT_4_0_GAIN_1_50 = 9,
        CINT_5_0_GAIN_1_20 = 10,
        CINT_6_0_GAIN_1_00 = 11,
    };

    // Gain relative to 6.5 pF: 1.0 for unlisted items.
    static double getRelativeGain(Item item);
    // Picofarad: 6.5 for unlisted items.
    static double getCintValue(Item item);
};

// The register codes start at 1.
class MotorFocusMode {
public:
    enum Item : int32_t {
        MANUAL_FOCUS = 0,
        REMOTE_FOCUS = 1,
        IFD = 2,
        NFD = 3,
        MFD = 4,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x7;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

} // namespace core

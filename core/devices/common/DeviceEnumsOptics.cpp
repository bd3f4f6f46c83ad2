/*
 * Fills the optics enumeration tables and answers the numeric questions about ranges and
 * integration capacitance. Each ALL_ITEMS table is a std::map keyed by item, so the look-ups in
 * EnumLookup.h walk it in item order. Temperature limits and capacitance values come from two
 * fixed arrays indexed by the item's number. An index below zero or past the end of either array
 * falls back to a default instead of reading out of bounds.
 */
#include "core/devices/common/DeviceEnumsOptics.h"

#include <array>
#include <utility>

namespace core {

// Display texts only; the Celsius limits the code computes with come from RANGE_LIMITS.
const std::map<Range::Item, EnumValueDescription> Range::ALL_ITEMS = {
    {NOT_DEFINED, {"Undefined", "NOT_DEFINED"}},
    {R1, {"-50 \u00B0C ... +160 \u00B0C", "R1"}},
    {R2, {"-50 \u00B0C ... +600 \u00B0C", "R2"}},
    {R3, {"+300 \u00B0C ... +1500 \u00B0C", "R3"}},
    {HIGH_GAIN, {"High gain", "HIGH_GAIN"}},
    {LOW_GAIN, {"Low gain", "LOW_GAIN"}},
    {SUPER_GAIN, {"Super gain", "SUPER_GAIN"}},
};

namespace {

// Lower and upper limit in degrees Celsius, indexed by item.
constexpr std::array<std::pair<int32_t, int32_t>, 7> RANGE_LIMITS = {{
    {0, 0},
    {-15, 160},
    {0, 650},
    {300, 1500},
    {-50, 160},
    {-50, 600},
    {-50, 80},
}};

std::pair<int32_t, int32_t> rangeLimits(Range::Item item) {
    // Widening to int64_t lets a negative item from a cast fail the lower check: R3 (3) gives
    // {300, 1500}, while an item cast from 9 gives {0, 0}.
    const auto index = static_cast<int64_t>(item);
    return index >= 0 && index < static_cast<int64_t>(RANGE_LIMITS.size()) ? RANGE_LIMITS[index]
                                                                           : std::pair<int32_t, int32_t>{0, 0};
}

// Gain and capacitance, indexed by item.
constexpr std::array<std::pair<double, double>, 12> CINT_VALUES = {{
    {1.0, 6.5},
    {1.18, 5.5},
    {1.44, 4.5},
    {1.86, 3.5},
    {2.6, 2.5},
    {4.3, 1.5},
    {6.0, 1.0},
    {3.0, 2.0},
    {2.0, 3.0},
    {1.5, 4.0},
    {1.2, 5.0},
    {1.0, 6.0},
}};

} // namespace

int32_t Range::getLowerTemperature(Item item) {
    return rangeLimits(item).first;
}

int32_t Range::getUpperTemperature(Item item) {
    return rangeLimits(item).second;
}

// The zoom lenses' article numbers carry the long end of the zoom, and ZNT_7_5 and ZNT_7 share one
// format.
const std::map<Lens::Item, Lens::Description> Lens::ALL_ITEMS = {
    {NOT_DEFINED, {"Undefined", "NOT_DEFINED", "Undefined"}},
    {ZNT_35, {"35 mm f/1.10", "ZNT_35", "L-ZNT-35-{}-{}"}},
    {ZNT_25, {"25 mm f/1.20", "ZNT_25", "L-ZNT-25-{}-{}"}},
    {ZNT_14, {"14 mm f/1.20", "ZNT_14", "L-ZNT-14-{}-{}"}},
    {ZNT_7_5, {"7.5 mm f/1.20", "ZNT_7_5", "L-ZNT-7-{}-{}"}},
    {ZNT_50, {"50 mm f/1.20", "ZNT_50", "L-ZNT-50-{}-{}"}},
    {ZNT_7, {"7 mm f/1.00", "ZNT_7", "L-ZNT-7-{}-{}"}},
    {ZNT_73, {"73.1 mm f/1.15", "ZNT_73", "L-ZNT-73-{}-{}"}},
    {ZNT_13, {"13 mm f/1.00", "ZNT_13", "L-ZNT-13-{}-{}"}},
    {ZNT_19, {"19 mm f/1.00", "ZNT_19", "L-ZNT-19-{}-{}"}},
    {ZNT_60, {"60 mm f/1.00", "ZNT_60", "L-ZNT-60-{}-{}"}},
    {ZNT_100, {"100 mm f/1.00", "ZNT_100", "L-ZNT-100-{}-{}"}},
    {ZNT_35_105, {"35-105 mm f/1.60", "ZNT_35_105", "L-ZNT-105-{}-{}"}},
    {ZNT_50_150, {"50-150 mm f/1.60", "ZNT_50_150", "L-ZNT-150-{}-{}"}},
    // The PLV1280 texts name the lens as sold, not the focal length of the id.
    {PLV_9, {"35 mm f/1.05 PLV", "PLV_9", "L-PLV-9-{}-{}"}},
    {PLV_19, {"35 mm f/1.00 PLV", "PLV_19", "L-PLV-19-{}-{}"}},
    {PLV_35, {"35 mm f/1.10 PLV", "PLV_35", "L-PLV-35-{}-{}"}},
    {PLV_50, {"50 mm f/1.05 PLV", "PLV_50", "L-PLV-50-{}-{}"}},
    {PLV_75, {"50 mm f/0.90 PLV", "PLV_75", "L-PLV-75-{}-{}"}},
};

const std::map<LensVariant::Item, EnumValueDescription> LensVariant::ALL_ITEMS = {
    {Undefined, {"Undefined", "Undefined"}},
    {A, {"A", "A"}},
    {B, {"B", "B"}},
    {C, {"C", "C"}},
};

// PresetId::toString shows these display texts, so versions appear as SNUC or ONUC rather than as
// their ids.
const std::map<PresetVersion::Item, EnumValueDescription> PresetVersion::ALL_ITEMS = {
    {PRESET_VERSION_NOT_DEFINED, {"PRESET_VERSION_NOT_DEFINED", "PRESET_VERSION_NOT_DEFINED"}},
    {PRESET_VERSION_WITH_SNUC, {"SNUC", "PRESET_VERSION_WITH_SNUC"}},
    {PRESET_VERSION_WITH_ONUC, {"ONUC", "PRESET_VERSION_WITH_ONUC"}},
};

// Device codes equal the item numbers 0 to 3, all within DEVICE_VALUE_MASK 0x3.
const std::map<OnucState::Item, EnumValueDeviceDescription> OnucState::ALL_ITEMS = {
    {OFF, {"OFF", "OFF", 0}},
    {ONUC, {"ONUC", "ONUC", 1}},
    {SNUC, {"SNUC", "SNUC", 2}},
    {AUTO_DETECT, {"AUTO_DETECT", "AUTO_DETECT", 3}},
};

double SensorCint::getRelativeGain(Item item) {
    // For example CINT_2_5_GAIN_2_60 (4) gives 2.6 here and 2.5 from getCintValue; an unlisted
    // item gets the same values as item 0.
    const auto index = static_cast<size_t>(item);
    return index < CINT_VALUES.size() ? CINT_VALUES[index].first : 1.0;
}

double SensorCint::getCintValue(Item item) {
    const auto index = static_cast<size_t>(item);
    return index < CINT_VALUES.size() ? CINT_VALUES[index].second : 6.5;
}

// Codes run one above the item, 1 to 5. A masked register value of 0, 6 or 7 matches no row, so
// the reader made by makeEnumRegisterReader reports it as out of range.
const std::map<MotorFocusMode::Item, EnumValueDeviceDescription> MotorFocusMode::ALL_ITEMS = {
    {MANUAL_FOCUS, {"Manual focus", "MANUAL_FOCUS", 1}},
    {REMOTE_FOCUS, {"Remote focus", "REMOTE_FOCUS", 2}},
    {IFD, {"IFD", "IFD", 3}},
    {NFD, {"NFD", "NFD", 4}},
    {MFD, {"MFD", "MFD", 5}},
};

} // namespace core

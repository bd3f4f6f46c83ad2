/*
 * Defines the image-pipeline tables, mapping each item to its display text, id and register code.
 * The equalisation table is the exception and holds no register code. Each code fits within its
 * class's DEVICE_VALUE_MASK. A masked register value whose code has no row corresponds to no item.
 */
#include "core/devices/common/DeviceEnumsImage.h"

namespace core {

// Codes equal the item values; masked code 3 has no row.
const std::map<VideoFormat::Item, EnumValueDeviceDescription> VideoFormat::ALL_ITEMS = {
    {PRE_IGC, {"Pre IGC", "PRE_IGC", 0}},
    {POST_IGC, {"Post IGC", "POST_IGC", 1}},
    {POST_COLORING, {"Post Coloring", "POST_COLORING", 2}},
};

const std::map<VideoStandartHdmi::Item, EnumValueDeviceDescription> VideoStandartHdmi::ALL_ITEMS = {
    {VGA, {"VGA", "VGA", 0}},
    {HD, {"HD", "HD", 1}},
};

const std::map<VideoStandartCvbs::Item, EnumValueDeviceDescription> VideoStandartCvbs::ALL_ITEMS = {
    {NTSC_BT601, {"NTSC BT601", "NTSC_BT601", 0}},
    {NTSC_SQ, {"NTSC SQ", "NTSC_SQ", 1}},
    {PAL_BT601, {"PAL BT601", "PAL_BT601", 2}},
    {PAL_SQ, {"PAL SQ", "PAL_SQ", 3}},
};

// ADC_1 is displayed as the static test pattern. TEST_PATTERN_DYNAMIC has code 3, and codes 2 and
// 4-7 have no row here.
const std::map<ImageGenerator::Item, EnumValueDeviceDescription> ImageGenerator::ALL_ITEMS = {
    {SENSOR, {"Infrared detector", "SENSOR", 0}},
    {ADC_1, {"Static test pattern", "ADC_1", 1}},
    {TEST_PATTERN_DYNAMIC, {"Dynamic test pattern", "TEST_PATTERN_DYNAMIC", 3}},
};

const std::map<TimeDomainAveraging::Item, EnumValueDeviceDescription> TimeDomainAveraging::ALL_ITEMS = {
    {OFF, {"Off", "OFF", 0}},
    {FRAMES_2, {"2-frames", "FRAMES_2", 1}},
    {FRAMES_4, {"4-frames", "FRAMES_4", 2}},
};

// Codes 0-4 fit DEVICE_VALUE_MASK 0x7; codes 5-7 have no row.
const std::map<ReticleMode::Item, EnumValueDeviceDescription> ReticleMode::ALL_ITEMS = {
    {DISABLED, {"Disabled", "DISABLED", 0}}, {DARK, {"Dark", "DARK", 1}},
    {BRIGHT, {"Bright", "BRIGHT", 2}},       {AUTO, {"Auto", "AUTO", 3}},
    {INVERTED, {"Inverted", "INVERTED", 4}},
};

// The rows carry no register code, so this table gives only text and id.
const std::map<ImageEqualizationType::Item, EnumValueDescription> ImageEqualizationType::ALL_ITEMS = {
    {AUTO_GAIN_CONTROL, {"Automatic", "AUTO_GAIN_CONTROL"}},
    {MANUAL_GAIN_CONTROL, {"Manual", "MANUAL_GAIN_CONTROL"}},
};

const std::map<InternalShutterState::Item, EnumValueDeviceDescription> InternalShutterState::ALL_ITEMS = {
    {OPEN, {"Open", "OPEN", 0}},
    {CLOSED, {"Closed", "CLOSED", 1}},
};

// PERIODIC is item 0 with code 1 and ADAPTIVE is item 1 with code 2; masked codes 0 and 3 match no
// item.
const std::map<ShutterUpdateMode::Item, EnumValueDeviceDescription> ShutterUpdateMode::ALL_ITEMS = {
    {PERIODIC, {"Periodic", "PERIODIC", 1}},
    {ADAPTIVE, {"Adaptive", "ADAPTIVE", 2}},
};

} // namespace core

/*
 * Defines the identity tables and the frame-rate conversion. Sensor, core and sensitivity rows
 * hold only display text and id. Focus rows add the lens-interface group. Frame-rate, plug-in and
 * firmware-type rows add the register code. Those codes do not always equal the item values, so
 * converting between items and codes must go through these tables.
 */
#include "core/devices/common/DeviceEnumsIdentity.h"

#include <limits>

namespace core {

const std::map<Sensor::Item, EnumValueDescription> Sensor::ALL_ITEMS = {
    {ZNT640, {"ZNT640", "ZNT640"}},
    {PLV1280, {"PLV1280", "PLV1280"}},
};

const std::map<Core::Item, EnumValueDescription> Core::ALL_ITEMS = {
    {RADIOMETRIC, {"R (radiometric)", "RADIOMETRIC"}},
    {NON_RADIOMETRIC, {"N (non-radiometric)", "NON_RADIOMETRIC"}},
};

const std::map<DetectorSensitivity::Item, EnumValueDescription> DetectorSensitivity::ALL_ITEMS = {
    {PERFORMANCE_NETD_50MK, {"P (performance NETd 50mK)(HG + LG)", "PERFORMANCE_NETD_50MK"}},
    {SUPERIOR_NETD_30MK, {"S (superior NETd 30mK)(LG + HG)", "SUPERIOR_NETD_30MK"}},
    {ULTIMATE_NETD_30MK, {"U (ultimate NETd 30mK)(HG + SG)", "ULTIMATE_NETD_30MK"}},
};

// H25 and E25 share the group "HE25", and H34 and E34 share "HE34"; each bayonet mount has a group
// of its own.
const std::map<Focus::Item, Focus::Description> Focus::ALL_ITEMS = {
    {MANUAL_H25, {"H25 (Non-motoric, manual focusable lens, 25mm screw)", "MANUAL_H25", "HE25"}},
    {MANUAL_H34, {"H34 (Non-motoric, manual focusable lens, 34mm screw)", "MANUAL_H34", "HE34"}},
    {MOTORIC_E25, {"E25 (Motor focus system, 25mm lens screw)", "MOTORIC_E25", "HE25"}},
    {MOTORIC_E34, {"E34 (Motor focus system, 34mm lens screw)", "MOTORIC_E34", "HE34"}},
    {MOTORIC_WITH_BAYONET_B25,
     {"B25 (Motor focus system, bayonet lens interface M25)", "MOTORIC_WITH_BAYONET_B25", "B25"}},
    {MOTORIC_WITH_BAYONET_B34,
     {"B34 (Motor focus system, bayonet lens interface M34)", "MOTORIC_WITH_BAYONET_B34", "B34"}},
};

// Codes equal the item values and fit DEVICE_VALUE_MASK 0x3; masked code 3 has no row.
const std::map<Framerate::Item, EnumValueDeviceDescription> Framerate::ALL_ITEMS = {
    {FPS_8_57, {"8.57 fps", "FPS_8_57", 0}},
    {FPS_30, {"30 fps", "FPS_30", 1}},
    {FPS_60, {"60 fps", "FPS_60", 2}},
};

// The switch covers the three listed items; any other value cast to Item falls past it to the NaN
// return.
double Framerate::getFramerateValue(Item item) {
    switch (item) {
    case FPS_8_57:
        return 8.57;
    case FPS_30:
        return 30.0;
    case FPS_60:
        return 60.0;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// GIGE is item 4 with code 7, QOMB item 5 with code 11, USB item 6 with code 14 and CMOS item 7
// with code 15. Codes 4-6, 8-10, 12 and 13 have no row. Every code fits DEVICE_VALUE_MASK 0xF.
const std::map<Plugin::Item, EnumValueDeviceDescription> Plugin::ALL_ITEMS = {
    {ONVIF, {"ONVIF", "ONVIF", 0}}, {HDMI, {"HDMI", "HDMI", 1}},  {HLX, {"HLX", "HLX", 2}},
    {CVBS, {"CVBS", "CVBS", 3}},    {GIGE, {"GigE", "GIGE", 7}},  {QOMB, {"QOMB", "QOMB", 11}},
    {USB, {"USB", "USB", 14}},      {CMOS, {"CMOS", "CMOS", 15}},
};

// CMOS_GIGE is item 0 but code 15, and ALL is item 4 but code 0, so a register reading of 0 maps
// to ALL. USB has code 14 and ANALOG code 3.
const std::map<FirmwareType::Item, EnumValueDeviceDescription> FirmwareType::ALL_ITEMS = {
    {CMOS_GIGE, {"CMOS/GigE", "CMOS_GIGE", 15}}, {HDMI, {"HDMI", "HDMI", 1}}, {ANALOG, {"Analog", "ANALOG", 3}},
    {USB, {"USB", "USB", 14}},                   {ALL, {"ALL", "ALL", 0}},
};

} // namespace core

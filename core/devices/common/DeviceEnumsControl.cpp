/*
 * Defines the control vocabulary tables, mapping each item to its display text and id. The
 * auxiliary-pin tables also carry the register code. Because the tables are std::map, iteration
 * follows the item values, not the order in which the rows are written. The baud-rate rows are
 * built by rateRow, so their display text comes from Baudrate::getBaudrateSpeed rather than from a
 * literal.
 */
#include "core/devices/common/DeviceEnumsControl.h"

#include "core/Format.h"

namespace core {

const std::map<LoginRole::Item, EnumValueDescription> LoginRole::ALL_ITEMS = {
    {NONE, {"None", "NONE"}},
    {LOADER, {"Loader", "LOADER"}},
    {ADMIN, {"Admin", "ADMIN"}},
    {USER, {"User", "USER"}},
};

// Rows exist only for items 0-3, with display text equal to the id, so a lookup of any other item
// finds no row here.
const std::map<CommonTrigger::Item, EnumValueDescription> CommonTrigger::ALL_ITEMS = {
    {NUC_OFFSET_UPDATE, {"NUC_OFFSET_UPDATE", "NUC_OFFSET_UPDATE"}},
    {CLEAN_DP, {"CLEAN_DP", "CLEAN_DP"}},
    {SET_SELECTED_PRESET, {"SET_SELECTED_PRESET", "SET_SELECTED_PRESET"}},
    {FRAME_CAPTURE_START, {"FRAME_CAPTURE_START", "FRAME_CAPTURE_START"}},
};

// One row for each of items 0-4; any other reset item has no description in this table.
const std::map<ResetTrigger::Item, EnumValueDescription> ResetTrigger::ALL_ITEMS = {
    {RESET_FROM_LOADER, {"RESET_FROM_LOADER", "RESET_FROM_LOADER"}},
    {STAY_IN_LOADER, {"STAY_IN_LOADER", "STAY_IN_LOADER"}},
    {SOFTWARE_RESET, {"SOFTWARE_RESET", "SOFTWARE_RESET"}},
    {RESET_TO_LOADER, {"RESET_TO_LOADER", "RESET_TO_LOADER"}},
    {RESET_TO_FACTORY_DEFAULT, {"RESET_TO_FACTORY_DEFAULT", "RESET_TO_FACTORY_DEFAULT"}},
};

// ALL is item 11, so it sorts last, after every single group.
const std::map<PersistenceGroup::Item, EnumValueDescription> PersistenceGroup::ALL_ITEMS = {
    {GENERAL, {"General", "GENERAL"}},
    {VIDEO, {"Video", "VIDEO"}},
    {NUC, {"NUC", "NUC"}},
    {CONNECTION, {"Connection", "CONNECTION"}},
    {BOLOMETER, {"Bolometer", "BOLOMETER"}},
    {FILTERS, {"Filters", "FILTERS"}},
    {IGC, {"IGC", "IGC"}},
    {PIXEL_REPLACEMENT, {"Pixel replacement", "PIXEL_REPLACEMENT"}},
    {PRESETS, {"Presets", "PRESETS"}},
    {CAPTURE, {"Capture", "CAPTURE"}},
    {PALETTE, {"Palette", "PALETTE"}},
    {ALL, {"All", "ALL"}},
};

namespace {

// The display text is the rate itself, plain decimal digits.
std::pair<const Baudrate::Item, EnumValueDescription> rateRow(Baudrate::Item item, const char* id) {
    // The display text is whatever getBaudrateSpeed returns, printed in decimal; a rate it reports
    // as 0 would show "0".
    return {item, {utils::format("{}", Baudrate::getBaudrateSpeed(item)), id}};
}

} // namespace

// Three rows; each id string is written by hand, separately from its item.
const std::map<Baudrate::Item, EnumValueDescription> BaudrateCommon::ALL_ITEMS = {
    rateRow(Baudrate::B_115200, "B_115200"),
    rateRow(Baudrate::B_921600, "B_921600"),
    rateRow(Baudrate::B_3000000, "B_3000000"),
};

// Codes 0-2 fit DEVICE_VALUE_MASK 0x3; masked code 3 has no row.
const std::map<AuxilaryPinTriggerMode::Item, EnumValueDeviceDescription> AuxilaryPinTriggerMode::ALL_ITEMS = {
    {INTERNAL_TRIGGER, {"Internal Trigger", "INTERNAL_TRIGGER", 0}},
    {EXTERNAL_CONTINUOUS_TRIGGER, {"External Continuous Trigger", "EXTERNAL_CONTINUOUS_TRIGGER", 1}},
    {EXTERNAL_ONE_SHOT_TRIGGER, {"External One-Shot Trigger", "EXTERNAL_ONE_SHOT_TRIGGER", 2}},
};

// Codes 0-6 fit DEVICE_VALUE_MASK 0x7; masked code 7 has no row, so it maps to no state.
const std::map<AuxilaryPinTriggerState::Item, EnumValueDeviceDescription> AuxilaryPinTriggerState::ALL_ITEMS = {
    {HIGH_IMPEDANCE, {"High Impedance", "HIGH_IMPEDANCE", 0}},
    {HIGH_LOGIC_LEVEL, {"High Logic Level", "HIGH_LOGIC_LEVEL", 1}},
    {LOW_LOGIC_LEVEL, {"Low Logic Level", "LOW_LOGIC_LEVEL", 2}},
    {INTERNAL_TRIGGER_OUTPUT, {"Internal Trigger Output", "INTERNAL_TRIGGER_OUTPUT", 3}},
    {EXTERNAL_TRIGGER_INPUT, {"External Trigger Input", "EXTERNAL_TRIGGER_INPUT", 4}},
    {NUC_OFFSET_UPDATE_TRIGGER_OUTPUT, {"NUC Offset Update Trigger Output", "NUC_OFFSET_UPDATE_TRIGGER_OUTPUT", 5}},
    {NUC_OFFSET_UPDATE_REQUEST_INPUT, {"NUC Offset Update Request Input", "NUC_OFFSET_UPDATE_REQUEST_INPUT", 6}},
};

} // namespace core

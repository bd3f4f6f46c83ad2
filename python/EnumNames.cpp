/*
 * Builds the Python item tables that differ from a core enumeration's own. Plugin and
 * ImageGenerator each get the union of two item maps, created once and shared. The capacitance
 * enumeration gets a fixed table that maps each core item to its display text and name.
 */
#include "python/EnumNames.h"

namespace python {

namespace {

// The first table's rows stay; the second only adds the items the first lacks.
template <typename Table>
Table mergeItems(const Table& own, const Table& added) {
    // std::map::emplace does nothing when the key is already present, so an item found in both
    // tables keeps the first table's description. Example: own {A: x} and added {A: y, B: z} give
    // {A: x, B: z}.
    Table merged = own;
    for (const auto& [item, description] : added) {
        merged.emplace(item, description);
    }
    return merged;
}

} // namespace

const std::map<core::Plugin::Item, core::EnumValueDeviceDescription>& PythonEnumItems<core::Plugin>::get() {
    // A function-local static, merged once on the first call (thread-safe since C++11); every
    // caller then gets the same map.
    static const auto items = mergeItems(core::Plugin::ALL_ITEMS, core::PluginPlv1280::ALL_ITEMS);
    return items;
}

const std::map<core::ImageGenerator::Item, core::EnumValueDeviceDescription>&
PythonEnumItems<core::ImageGenerator>::get() {
    static const auto items = mergeItems(core::ImageGenerator::ALL_ITEMS, core::ImageGeneratorPlv1280::ALL_ITEMS);
    return items;
}

// A std::map orders its rows by item value, so iteration follows the items' values, not the order
// written here. Each row gives the display text, then the name.
const std::map<PythonSensorCint::Item, core::EnumValueDescription> PythonSensorCint::ALL_ITEMS = {
    {core::SensorCint::CINT_6_5_GAIN_1_00, {"6.5 pF (1.0x)", "CINT_6_5_GAIN_1_00"}},
    {core::SensorCint::CINT_5_5_GAIN_1_18, {"5.5 pF (1.18x)", "CINT_5_5_GAIN_1_18"}},
    {core::SensorCint::CINT_4_5_GAIN_1_44, {"4.5 pF (1.44x)", "CINT_4_5_GAIN_1_44"}},
    {core::SensorCint::CINT_3_5_GAIN_1_86, {"3.5 pF (1.86x)", "CINT_3_5_GAIN_1_86"}},
    {core::SensorCint::CINT_2_5_GAIN_2_60, {"2.5 pF (2.6x)", "CINT_2_5_GAIN_2_60"}},
    {core::SensorCint::CINT_1_5_GAIN_4_30, {"1.5 pF (4.3x)", "CINT_1_5_GAIN_4_30"}},
    {core::SensorCint::CINT_1_0_GAIN_6_00, {"1.0 pF (6.0x)", "CINT_1_0_GAIN_6_00"}},
    {core::SensorCint::CINT_2_0_GAIN_3_00, {"2.0 pF (3.0x)", "CINT_2_0_GAIN_3_00"}},
    {core::SensorCint::CINT_3_0_GAIN_2_00, {"3.0 pF (2.0x)", "CINT_3_0_GAIN_2_00"}},
    {core::SensorCint::CINT_4_0_GAIN_1_50, {"4.0 pF (1.5x)", "CINT_4_0_GAIN_1_50"}},
    {core::SensorCint::CINT_5_0_GAIN_1_20, {"5.0 pF (1.2x)", "CINT_5_0_GAIN_1_20"}},
    {core::SensorCint::CINT_6_0_GAIN_1_00, {"6.0 pF (1.0x)", "CINT_6_0_GAIN_1_00"}},
};

} // namespace python

#pragma once

#include <map>
#include <type_traits>

#include "core/devices/common/DeviceEnumsIdentity.h"
#include "core/devices/common/DeviceEnumsImage.h"
#include "core/devices/common/DeviceEnumsOptics.h"
#include "core/devices/common/EnumValueDescription.h"
#include "core/devices/plv1280/EnumerationsPlv1280.h"

namespace python {

// The item table Python sees for an enumeration class: its own, except where the
// PLV1280 reports items the ZNT table lacks. Those merged tables keep the ZNT row of
// an item both have, are built once on first use and live until exit.
template <typename E>
struct PythonEnumItems {
    static const auto& get() { return E::ALL_ITEMS; }
};

template <>
struct PythonEnumItems<core::Plugin> {
    static const std::map<core::Plugin::Item, core::EnumValueDeviceDescription>& get();
};

template <>
struct PythonEnumItems<core::ImageGenerator> {
    static const std::map<core::ImageGenerator::Item, core::EnumValueDeviceDescription>& get();
};

template <typename E>
const auto& getPythonEnumItems() {
    return PythonEnumItems<E>::get();
}

// The item type of an enumeration class, also of one without its own Item
// (BaudrateCommon's items are the foundation's Baudrate::Item).
template <typename E>
using EnumItem = typename std::decay_t<decltype(getPythonEnumItems<E>())>::key_type;

// One Python enumeration for the capacitances of both families (the ZNT640's six,
// then the PLV1280's six), over the core's item type.
class PythonSensorCint {
public:
    using Item = core::SensorCint::Item;
    static const std::map<Item, core::EnumValueDescription> ALL_ITEMS;
};

} // namespace python

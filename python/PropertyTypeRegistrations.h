#pragma once

#include <pybind11/pybind11.h>

namespace python {

// The property enumerations with their registry entries, in the registry's two runs:
// Baudrate to ReticleMode, then MotorFocusMode to PersistenceGroup.
void registerLeadingPropertyEnums(const pybind11::module_& module);
void registerTrailingPropertyEnums(const pybind11::module_& module);

// The value types that cross through conversions, from ArticleNumber to the time stamp.
void registerConvertedValueTypes(const pybind11::module_& module);

// Lens, LensVariant, PresetVersion and Range, without registry entries.
void registerPresetIdEnums(const pybind11::module_& module);

} // namespace python

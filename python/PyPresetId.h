#pragma once

#include <pybind11/pybind11.h>

namespace python {

// The Python class "PresetId" over core::PresetId, under the registration guard.
// Lens, LensVariant, PresetVersion and Range must be registered before it.
void registerPresetIdClass(const pybind11::module_& module);

} // namespace python

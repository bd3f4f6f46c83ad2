/*
 * Binds core::PresetId to Python as "PresetId", a key of four enumeration items: lens, lens
 * variant, preset version and range. The class gets a four-argument constructor, a read-write
 * property for each field, two text forms built by formatPresetId, and pickling as a 4-tuple of
 * the items. registerPresetIdClass is the only entry point. It passes the body, kept in the
 * anonymous namespace, to genericRegisterType, so the class is bound only under that guard.
 */
#include "python/PyPresetId.h"

#include <string>

#include "core/Format.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/common/PresetId.h"
#include "python/PythonCommon.h"

namespace python {

namespace {

// The four ids in the pattern's order. A core may report an item its table lacks:
// that one shows as its number.
std::string formatPresetId(const char* pattern, const core::PresetId& preset) {
    // Each item is looked up in its own type's ALL_ITEMS table. The pattern must hold exactly four
    // placeholders, filled as lens, variant, version and range.
    return utils::format(pattern, core::enumIdOrNumber(core::Lens::ALL_ITEMS, preset.lens),
                         core::enumIdOrNumber(core::LensVariant::ALL_ITEMS, preset.lensVariant),
                         core::enumIdOrNumber(core::PresetVersion::ALL_ITEMS, preset.presetVersion),
                         core::enumIdOrNumber(core::Range::ALL_ITEMS, preset.range));
}

// Has no guard of its own and is reached only through registerPresetIdClass.
void registerPresetIdBody(const py::module_& module) {
    // The arguments have no names, so they are positional only. Attributes return
    // new enumeration members, never references into the object.
    py::class_<core::PresetId>(module, "PresetId")
        .def(py::init([](core::Lens::Item lens, core::LensVariant::Item lensVariant,
                         core::PresetVersion::Item presetVersion, core::Range::Item range) {
            // Brace initialisation fills the members in declaration order, so this argument order
            // must follow core::PresetId's member order.
            return core::PresetId{lens, lensVariant, presetVersion, range};
        }))
        .def_property(
            "lens", [](const core::PresetId& preset) { return preset.lens; },
            [](core::PresetId& preset, core::Lens::Item lens) { preset.lens = lens; })
        .def_property(
            "lensVariant", [](const core::PresetId& preset) { return preset.lensVariant; },
            [](core::PresetId& preset, core::LensVariant::Item lensVariant) { preset.lensVariant = lensVariant; })
        .def_property(
            "presetVersion", [](const core::PresetId& preset) { return preset.presetVersion; },
            [](core::PresetId& preset, core::PresetVersion::Item presetVersion) {
                preset.presetVersion = presetVersion;
            })
        .def_property(
            "range", [](const core::PresetId& preset) { return preset.range; },
            [](core::PresetId& preset, core::Range::Item range) { preset.range = range; })
        .def("__repr__",
             [](const core::PresetId& preset) {
                 // Differs from __str__ only by the angle brackets. Both use formatPresetId, so
                 // the field order stays the same.
                 return formatPresetId("<PresetId: lens {}, lensVariant {}, presetVersion {}, range {}>", preset);
             })
        .def("__str__",
             [](const core::PresetId& preset) {
                 return formatPresetId("PresetId: lens {}, lensVariant {}, presetVersion {}, range {}", preset);
             })
        .def(py::pickle(
            [](const core::PresetId& preset) {
                // make_tuple converts each item to its registered Python enumeration member, which
                // is why those enumeration types must be registered before this class is used.
                return py::make_tuple(preset.lens, preset.lensVariant, preset.presetVersion, preset.range);
            },
            [](const py::tuple& state) {
                // The size first: no element is converted for a state of another length.
                checkStateSize(state, 4);
                // Converts each element back to its item type in the same order the tuple was
                // built, rebuilding the key field for field.
                return core::PresetId{state[0].cast<core::Lens::Item>(), state[1].cast<core::LensVariant::Item>(),
                                      state[2].cast<core::PresetVersion::Item>(),
                                      state[3].cast<core::Range::Item>()};
            }));
}

} // namespace

void registerPresetIdClass(const py::module_& module) {
    // The lambda captures module by reference and registers the body under the name "PresetId".
    genericRegisterType<core::PresetId>(module, "PresetId", [&module] { registerPresetIdBody(module); });
}

} // namespace python

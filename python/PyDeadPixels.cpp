/*
 * Wraps the core dead-pixel types for Python, converting each position to and from
 * PixelCoordinates. The core keeps all rules, such as the replacement limit and what an insert
 * refuses. Values cross by copy: lists and replacements handed to Python are separate objects, so
 * a change to one reaches the set only through insertDeadPixel or eraseDeadPixel. Pickling stores
 * a DeadPixel as (coordinates, replacements) and a set as its list of DeadPixel. Unpickling
 * rebuilds the set by inserting each pixel in order.
 */
#include "python/PyDeadPixels.h"

#include <pybind11/stl.h>

#include "core/Format.h"
#include "python/PythonCommon.h"

namespace python {

// Each core replacement is copied into a wrapper, keeping the core's order.
std::vector<PixelCoordinates> DeadPixel::getReplacements() const {
    std::vector<PixelCoordinates> replacements;
    for (const core::PixelCoordinates& replacement : m_deadPixel.getReplacements()) {
        replacements.emplace_back(replacement);
    }
    return replacements;
}

// A pixel with no replacements gives "[3, 7]x()", since joining an empty list yields nothing
// between the parentheses.
std::string DeadPixel::toString() const {
    std::vector<std::string> replacements;
    for (const PixelCoordinates& replacement : getReplacements()) {
        replacements.push_back(replacement.toString());
    }
    return utils::format("{}x({})", getPixelCoordinates().toString(), utils::joinStringVector(replacements, ", "));
}

// The list is built fresh from the core on every call. Each DeadPixel holds its own
// core::DeadPixel by value, so editing one does not touch this set.
std::vector<DeadPixel> DeadPixels::getDeadPixelsList() const {
    std::vector<DeadPixel> list;
    for (const core::DeadPixel& deadPixel : m_deadPixels.createDeadPixelsList()) {
        list.emplace_back(deadPixel);
    }
    return list;
}

void DeadPixels::insertDeadPixel(const DeadPixel& deadPixel) {
    // A refused insert becomes an exception through verifyVoidResult, so nothing is returned.
    verifyVoidResult(m_deadPixels.insertPixel(deadPixel.getDeadPixel()));
}

namespace {

// Replacements beyond two, or repeated ones, are dropped as addReplacement drops them.
DeadPixel deadPixelFromState(const py::tuple& state) {
    checkStateSize(state, 2);
    // None converts to no object at all; refuse it as any other element that is no position.
    const auto* coordinates = state[0].cast<const PixelCoordinates*>();
    if (coordinates == nullptr) {
        throw py::cast_error("Unable to cast Python instance to C++ type 'PixelCoordinates'");
    }
    // The pixel starts with no replacements; each stored one is added back through the same rule a
    // Python caller meets.
    DeadPixel deadPixel(*coordinates);
    // A second element that is not a sequence of positions raises the binding library's cast
    // error.
    for (const PixelCoordinates& replacement : state[1].cast<std::vector<PixelCoordinates>>()) {
        deadPixel.addReplacement(replacement);
    }
    return deadPixel;
}

// Always a 640 × 480 set: the resolution is not part of the state.
DeadPixels deadPixelsFromState(const std::vector<DeadPixel>& state) {
    DeadPixels deadPixels;
    // Pixels are inserted in pickled order. The first one the set refuses throws and aborts the
    // whole unpickle.
    for (const DeadPixel& deadPixel : state) {
        deadPixels.insertDeadPixel(deadPixel);
    }
    return deadPixels;
}

std::string deadPixelsText(const DeadPixels& deadPixels) {
    // Shows only the core set's getSize(); a value of 3 prints "<DeadPixels: 3x>".
    return utils::format("<DeadPixels: {}x>", deadPixels.getDeadPixels().getSize());
}

} // namespace

void DeadPixel::registerWrapper(const py::module_& module) {
    const std::string name = "DeadPixel";
    genericRegisterType<DeadPixel>(module, name, [&module, &name] {
        // Both constructors give a pixel without replacements. addReplacement and
        // removeReplacement return the core's bool to Python unchanged.
        py::class_<DeadPixel>(module, name.c_str())
            .def(py::init<unsigned, unsigned>(), py::arg("x"), py::arg("y"))
            .def(py::init<const PixelCoordinates&>(), py::arg("coordinates"))
            .def("getCoordinates", &DeadPixel::getPixelCoordinates)
            .def("getReplacements", &DeadPixel::getReplacements)
            .def("removeReplacement", &DeadPixel::removeReplacement, py::arg("replacementCoordinates"))
            .def("addReplacement", &DeadPixel::addReplacement, py::arg("replacementCoordinates"))
            .def("clearReplacements", &DeadPixel::clearReplacements)
            .def("__repr__", [](const DeadPixel& self) { return utils::format("<DeadPixel {}>", self.toString()); })
            .def("__str__", &DeadPixel::toString)
            .def(py::pickle(
                [](const DeadPixel& self) { return py::make_tuple(self.getPixelCoordinates(), self.getReplacements()); },
                &deadPixelFromState));
    });
}

void DeadPixels::registerWrapper(const py::module_& module) {
    // DeadPixel is registered first, because DeadPixels' methods and pickle state pass DeadPixel
    // values and need its caster.
    DeadPixel::registerWrapper(module);
    const std::string name = "DeadPixels";
    genericRegisterType<DeadPixels>(module, name, [&module, &name] {
        py::class_<DeadPixels>(module, name.c_str())
            .def(py::init<>())
            .def("getDeadPixelsList", &DeadPixels::getDeadPixelsList)
            .def("eraseDeadPixel", &DeadPixels::eraseDeadPixel, py::arg("deadPixelCoordinates"))
            .def("insertDeadPixel", &DeadPixels::insertDeadPixel, py::arg("deadPixel"))
            .def("recomputeReplacements", &DeadPixels::recomputeReplacements)
            .def("__repr__", &deadPixelsText)
            .def("__str__", &deadPixelsText)
            .def(py::pickle([](const DeadPixels& self) { return self.getDeadPixelsList(); }, &deadPixelsFromState));
    });
}

} // namespace python

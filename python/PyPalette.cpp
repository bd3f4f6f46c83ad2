/*
 * Binds a colour palette to Python as "Palette", with construction from a name and an RGB table,
 * name access, the RGB and YCbCr tables, reading and writing palette files, and pickling. The
 * pickle state is the name and the RGB table only. Unpickling goes through the name-and-table
 * constructor, so the YCbCr table is derived again rather than stored.
 */
#include "python/PyPalette.h"

#include <stdexcept>

#include <pybind11/stl.h>

#include "core/Format.h"
#include "python/PythonCommon.h"

namespace python {

// readFromPltFile fills the local palette and reports success as a bool. false becomes the
// exception, so no partly read palette reaches Python.
Palette Palette::load(const std::string& path) {
    rkilib::Palette palette;
    if (!rkilib::Palette::readFromPltFile(path, palette)) {
        throw std::runtime_error("Read failed.");
    }
    return Palette(palette);
}

// Writes the held palette unchanged. A false result from saveAsPltFile becomes the exception.
void Palette::save(const std::string& path) const {
    if (!rkilib::Palette::saveAsPltFile(path, m_palette)) {
        throw std::runtime_error("Save failed.");
    }
}

void Palette::registerWrapper(const py::module_& module) {
    const std::string name = "Palette";
    genericRegisterType<Palette>(module, name, [&module, &name] {
        py::class_<Palette>(module, name.c_str())
            .def(py::init<const std::string&, const rkilib::Palette::Table&>())
            .def("getName", &Palette::getName)
            .def("setName", &Palette::setName, py::arg("name"))
            .def("getRgb", &Palette::getRgb)
            .def("getYCbCr", &Palette::getYCbCr)
            .def_static("load", &Palette::load, py::arg("path"))
            .def("save", &Palette::save, py::arg("path"))
            .def("__repr__", [](const Palette& self) { return utils::format("<Palette: {}>", self.getName()); })
            .def("__str__", [](const Palette& self) { return utils::format("Palette: {}", self.getName()); })
            .def(py::pickle([](const Palette& self) { return py::make_tuple(self.getName(), self.getRgb()); },
                            [](const py::tuple& state) {
                                // A tuple of any length other than two fails here, before either
                                // conversion.
                                checkStateSize(state, 2);
                                // The table first: with both unusable the error concerns it.
                                const auto rgb = state[1].cast<rkilib::Palette::Table>();
                                const auto paletteName = state[0].cast<std::string>();
                                return Palette(paletteName, rgb);
                            }));
    });
}

} // namespace python

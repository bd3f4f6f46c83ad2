/*
 * Binds SnucMatrix to Python as "SnucTable", with an empty constructor and a list constructor, a
 * read-write "data" property of float pairs and a repr that shows the pair count. Pickling stores
 * a 1-tuple of the entries, and the state rebuilds through the entries constructor.
 */
#include "python/PySnucMatrix.h"

#include <string>

#include <pybind11/stl.h>

#include "python/PythonCommon.h"

namespace python {

void SnucMatrix::registerWrapper(const py::module_& module) {
    py::class_<SnucMatrix>(module, "SnucTable")
        .def(py::init<>())
        .def(py::init<const Entries&>(), py::arg("data"))
        .def_property("data", &SnucMatrix::getData, &SnucMatrix::setData)
        .def("__repr__",
             [](const SnucMatrix& self) { return "<SnucTable size: " + std::to_string(self.getData().size()) + ">"; })
        .def(py::pickle([](const SnucMatrix& self) { return py::make_tuple(self.getData()); },
                        [](const py::tuple& state) {
                            // A state of anything but one element fails before the entries are
                            // converted.
                            checkStateSize(state, 1);
                            return SnucMatrix(state[0].cast<Entries>());
                        }));
}

} // namespace python

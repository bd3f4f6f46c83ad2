/*
 * Implements the 1-based Python pixel position over the core's 0-based column and row, and binds
 * it as "PixelCoordinates" with x and y properties, text forms and pickling. Every path that
 * stores a value calls validate first. Stores subtract 1 and getX/getY add it back, so x = 3 is
 * held as column 2 and read back as 3.
 */
#include "python/PyPixelCoordinates.h"

#include <stdexcept>

#include "core/Format.h"
#include "python/PythonCommon.h"

namespace python {

// validate runs before the setters, so a zero argument throws before anything is stored. Each
// setter then checks its new value paired with the other coordinate as currently stored.
PixelCoordinates::PixelCoordinates(unsigned x, unsigned y) {
    validate(x, y);
    setX(x);
    setY(y);
}

// The member is copied first and checked afterwards. A failure throws out of the constructor, so
// no object results.
PixelCoordinates::PixelCoordinates(const core::PixelCoordinates& coordinates) : m_coordinates(coordinates) {
    validate(coordinates.column + 1, coordinates.row + 1);
}

// The new x is checked with the current y, and the column is written only after validate returns;
// setX(1) stores column 0.
void PixelCoordinates::setX(unsigned x) {
    validate(x, getY());
    m_coordinates.column = x - 1;
}

void PixelCoordinates::setY(unsigned y) {
    validate(getX(), y);
    m_coordinates.row = y - 1;
}

// Each component is tested only for 0 and has no upper bound. Lookups beyond an image are caught
// by vector::at in the image classes.
void PixelCoordinates::validate(unsigned x, unsigned y) {
    if (x == 0) {
        throw std::invalid_argument("x == 0");
    }
    if (y == 0) {
        throw std::invalid_argument("y == 0");
    }
}

std::string PixelCoordinates::toString() const {
    return utils::format("[{}, {}]", getX(), getY());
}

void PixelCoordinates::registerWrapper(const py::module_& module) {
    const std::string name = "PixelCoordinates";
    genericRegisterType<PixelCoordinates>(module, name, [&module, &name] {
        py::class_<PixelCoordinates>(module, name.c_str())
            .def(py::init<unsigned, unsigned>(), py::arg("x"), py::arg("y"))
            .def_property("x", &PixelCoordinates::getX, &PixelCoordinates::setX)
            .def_property("y", &PixelCoordinates::getY, &PixelCoordinates::setY)
            .def("__repr__",
                 [](const PixelCoordinates& self) { return utils::format("<PixelCoordinates: {}>", self.toString()); })
            .def("__str__", [](const PixelCoordinates& self) { return self.toString(); })
            .def(py::pickle(
                [](const PixelCoordinates& self) { return py::make_tuple(self.getX(), self.getY()); },
                [](const py::tuple& state) {
                    // A tuple of any other length fails here, before the conversions.
                    checkStateSize(state, 2);
                    // y first: with both unusable the error concerns y.
                    const auto y = state[1].cast<unsigned>();
                    const auto x = state[0].cast<unsigned>();
                    return PixelCoordinates(x, y);
                }));
    });
}

} // namespace python

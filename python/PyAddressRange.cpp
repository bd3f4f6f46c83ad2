/*
 * Exposes an address range to Python as read-only firstAddress, lastAddress and size, and pickles
 * it as the tuple (first, last).
 */
#include "python/PyAddressRange.h"

#include <algorithm>

#include "python/PythonCommon.h"

namespace python {

void AddressRange::registerWrapper(const py::module_& module) {
    const std::string name = "addressRange";
    genericRegisterType<AddressRange>(module, name, [&module, &name] {
        py::class_<AddressRange>(module, name.c_str())
            .def_property_readonly("firstAddress", &AddressRange::getFirstAddress)
            .def_property_readonly("lastAddress", &AddressRange::getLastAddress)
            .def_property_readonly("size", &AddressRange::getSize)
            .def(py::pickle(
                [](const AddressRange& self) { return py::make_tuple(self.getFirstAddress(), self.getLastAddress()); },
                [](const py::tuple& state) {
                    checkStateSize(state, 2);
                    // pybind11 refuses a negative value, or one above 2^32 − 1, for uint32_t and
                    // raises a cast error.
                    const auto first = state[0].cast<uint32_t>();
                    const auto last = state[1].cast<uint32_t>();
                    // A range always holds at least its first address.
                    return AddressRange(core::connection::AddressRange{first, std::max(first, last)});
                }));
    });
}

} // namespace python

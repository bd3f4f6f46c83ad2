/*
 * Turns failed core results and malformed pickling states into Python exceptions, gives the
 * module's bound types a __reduce__, and builds the message of a conflicting registration.
 * completePickling reads the module dictionary once, so it must run after every class and
 * enumeration of the module is bound; a type bound later gets no __reduce__ from it. The two
 * helpers in the unnamed namespace are installed as bound methods, so they receive the instance as
 * self.
 */
#include "python/PythonCommon.h"

namespace python {

void verifyVoidResult(const core::VoidResult& result) {
    if (!result.isOk()) {
        throw std::runtime_error(result.toString());
    }
}

void checkStateSize(const py::tuple& state, std::size_t size) {
    // An exact match is required: a state of three items checked against size 2 throws.
    if (state.size() != size) {
        throw std::runtime_error("Invalid state!");
    }
}

void checkStateSize(const py::tuple& state, std::size_t size, std::size_t otherSize) {
    // For states whose layout has two accepted lengths; any third length throws.
    if (state.size() != size && state.size() != otherSize) {
        throw std::runtime_error("Invalid state!");
    }
}

namespace {

py::tuple reduceThroughState(const py::object& self) {
    // Looked up once and kept for the process: a static object would be released after
    // the interpreter has gone.
    static const py::handle newObject = py::object(py::module_::import("copyreg").attr("__newobj__")).release();
    // Unpickling calls copyreg.__newobj__(type), which runs type.__new__(type), then passes the
    // __getstate__ result to __setstate__.
    return py::make_tuple(newObject, py::make_tuple(py::type::of(self)), self.attr("__getstate__")());
}

[[noreturn]] void refusePickling(const py::object& self) {
    const py::handle type = py::type::of(self);
    throw py::type_error("cannot pickle '" + py::str(type.attr("__module__")).cast<std::string>() + "." +
                         py::str(type.attr("__qualname__")).cast<std::string>() + "' object");
}

} // namespace

void completePickling(const py::module_& module) {
    for (const auto& [name, value] : module.attr("__dict__").cast<py::dict>()) {
        // Only classes bound by pybind11 are handled: get_type_info gives null for a plain Python
        // class, and non-type entries of the dictionary fail PyType_Check.
        if (!PyType_Check(value.ptr()) ||
            py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(value.ptr())) == nullptr) {
            continue;
        }
        const py::object type = py::reinterpret_borrow<py::object>(value);
        // The type's own dictionary only, not inherited attributes, so a base class's installed
        // __reduce__ does not stop a subclass from getting its own.
        if (type.attr("__dict__").contains("__reduce__")) {
            continue;
        }
        if (py::hasattr(type, "__getstate__")) {
            type.attr("__reduce__") = py::cpp_function(&reduceThroughState, py::name("__reduce__"), py::is_method(type));
        } else {
            type.attr("__reduce__") = py::cpp_function(&refusePickling, py::name("__reduce__"), py::is_method(type));
        }
    }
}

std::string alreadyRegisteredMessage(const char* mangledName, const std::string& registered,
                                     const std::string& requested) {
    return std::string("Type `") + mangledName + "` already registered in pybind as \"" + registered +
           "\", not \"" + requested + "\"!";
}

} // namespace python

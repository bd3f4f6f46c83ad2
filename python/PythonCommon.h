#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <pybind11/pybind11.h>

#include "core/Result.h"
#include "core/ValueResult.h"

// What every binding file shares: failed results become exceptions, registrations
// run under one guard, and the core's enumeration tables become Python enumerations.
// All of it runs with the interpreter lock held.
namespace python {

namespace py = pybind11;

// Throws std::runtime_error (Python RuntimeError) with the general message alone;
// the detail stays in the core.
void verifyVoidResult(const core::VoidResult& result);

template <typename T>
const T& resultToValue(const core::ValueResult<T>& result) {
    if (!result.isOk()) {
        verifyVoidResult(result.toVoidResult());
    }
    return result.getValue();
}

// Throws RuntimeError "Invalid state!" unless a pickling state has one of the sizes.
void checkStateSize(const py::tuple& state, std::size_t size);
void checkStateSize(const py::tuple& state, std::size_t size, std::size_t otherSize);

// Gives every class and enumeration registered in the module a __reduce__, called
// last by a module entry. Protocols 0 and 1 would otherwise go through copyreg, which
// builds a bare pybind11 base object and ends the process. A type with a
// __getstate__ reduces to (copyreg.__newobj__, (type,), state), which every protocol
// rebuilds through __setstate__; any other type refuses to be pickled with TypeError,
// as protocol 2 does by itself. A type with its own __reduce__ keeps it.
void completePickling(const py::module_& module);

// The text of a refused registration under another name than the type already has.
std::string alreadyRegisteredMessage(const char* mangledName, const std::string& registered,
                                     const std::string& requested);

// Runs a registration body. When it throws, a type already bound to T under the
// requested name makes that harmless; under another name it is an error naming both.
template <typename T>
void genericRegisterType(const py::module_& module, const std::string& name, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception&) {
        // Throws pybind11's own "unable to find type info" when T was never bound.
        const py::handle type = py::detail::get_type_handle(typeid(T), true);
        const std::string registered = py::str(type.attr("__name__"));
        if (registered == name) {
            return;
        }
        throw std::runtime_error(alreadyRegisteredMessage(typeid(T).name(), registered, name));
    }
}

// One member per item of E::ALL_ITEMS in item order, named by the item's id, also
// exported to the module: a later enumeration with the same item name takes the attribute.
template <typename E>
void registerEnum(const py::module_& module, const char* name) {
    const std::string typeName(name);
    genericRegisterType<typename E::Item>(module, typeName, [&module, &typeName] {
        py::enum_<typename E::Item> enumeration(module, typeName.c_str());
        for (const auto& [item, description] : E::ALL_ITEMS) {
            enumeration.value(description.id.c_str(), item);
        }
        enumeration.export_values();
    });
}

} // namespace python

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

// The item, when the table names it; RuntimeError "Invalid enum value!" otherwise.
template <typename Table>
typename Table::key_type namedEnumItem(const Table& items, typename Table::key_type item) {
    if (items.count(item) == 0) {
        throw std::runtime_error("Invalid enum value!");
    }
    return item;
}

// Whether unpickling gives back an item the table does not name. A value a core
// reports may hold one (a newer lens, a code this version lacks), and a value the
// module handed out must load again; such an item still never reaches a core, as
// every write refuses it. The caller's own vocabulary (triggers) has no such values.
enum class UnnamedItems { Refused, Restored };

// One member per item of the table in item order, named by the item's id, also
// exported to the module: a later enumeration with the same item name takes the
// attribute. pybind11's enumerations make a value of any number given to the
// constructor or the pickling state; here the constructor makes only the table's
// items, so a caller cannot make a value without a name, and the pickling state
// only as `unnamed` says. The table must outlive the module.
template <typename Table>
void defineEnumMembers(py::enum_<typename Table::key_type>& enumeration, const Table& items, UnnamedItems unnamed) {
    using Item = typename Table::key_type;
    using Scalar = typename py::enum_<Item>::Scalar;
    using Class = py::class_<Item>;
    for (const auto& [item, description] : items) {
        enumeration.value(description.id.c_str(), item);
    }
    enumeration.export_values();
    const Table* table = &items;
    enumeration.attr("__init__") = py::cpp_function(
        [table](py::detail::value_and_holder& holder, Scalar number) {
            py::detail::initimpl::construct<Class>(holder, namedEnumItem(*table, static_cast<Item>(number)),
                                                   Py_TYPE(holder.inst) != holder.type->type);
        },
        py::detail::is_new_style_constructor(), py::name("__init__"), py::is_method(enumeration), py::arg("value"));
    enumeration.attr("__setstate__") = py::cpp_function(
        [table, unnamed](py::detail::value_and_holder& holder, Scalar number) {
            const Item item = static_cast<Item>(number);
            py::detail::initimpl::setstate<Class>(holder,
                                                  unnamed == UnnamedItems::Restored ? item : namedEnumItem(*table, item),
                                                  Py_TYPE(holder.inst) != holder.type->type);
        },
        py::detail::is_new_style_constructor(), py::name("__setstate__"), py::is_method(enumeration),
        py::arg("state"));
}

template <typename E>
void registerEnum(const py::module_& module, const char* name, UnnamedItems unnamed = UnnamedItems::Refused) {
    const std::string typeName(name);
    genericRegisterType<typename E::Item>(module, typeName, [&module, &typeName, unnamed] {
        py::enum_<typename E::Item> enumeration(module, typeName.c_str());
        defineEnumMembers(enumeration, E::ALL_ITEMS, unnamed);
    });
}

} // namespace python

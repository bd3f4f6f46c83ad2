#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/Format.h"
#include "core/ValueResult.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyId.h"
#include "python/EnumNames.h"

namespace python {

namespace py = pybind11;

// The process-wide registry of property value types: per type, the name Python
// users see and the operations that describe, read, write, write-and-confirm and
// bound a property of that type. Filled once at import, read only afterwards; the
// facade derives from it so that its generic property calls reach the entries.
class PropertyTypeRegistry {
public:
    using DescriptionGetter =
        std::function<std::string(core::PropertyId, const core::Properties::PropertiesTransaction&)>;
    // A value read under a transaction, made a Python object only when called after
    // the transaction has closed: making one may run Python code (a collection runs
    // finalizers), which must not run while the set's lock is held.
    using MakeObject = std::function<py::object()>;
    using Getter = std::function<MakeObject(core::PropertyId, const core::Properties::PropertiesTransaction&)>;

    // A Python value already loaded as its property's C++ value. Loading may run
    // Python code (__index__, __float__, a sequence's iteration) that hands the
    // interpreter lock to another thread or calls back into the facade, so it is done
    // before any transaction takes the set's lock; these closures run no Python code.
    struct LoadedValue {
        // The adapter's own checks and its dependency checks, as the write would run them.
        std::function<void(core::PropertyId, const core::Properties::PropertiesTransaction&)> validate;
        std::function<void(core::PropertyId, const core::Properties::PropertiesTransaction&)> write;
        std::function<void(core::PropertyId, const core::Properties::ConnectionExclusiveTransaction&)>
            writeAndConfirm;
    };
    // Loads a Python value, or throws the binding library's cast errors. The setter
    // of an enumeration also takes an item's name; the confirming setter never does.
    using Setter = std::function<LoadedValue(const py::object&)>;
    using SetterAndConfirm = Setter;

    template <typename T, typename U>
    using ToPython = std::function<U(const T&)>;
    template <typename T, typename U>
    using ToCore = std::function<core::ValueResult<T>(const U&)>;

    // Any operation may be empty: read-only types have no setters, and only the
    // arithmetic types have a min/max getter. Hidden, as the binding library's objects
    // in its operations are, also where a program built with default visibility (the
    // embedding test) includes it.
    struct __attribute__((visibility("hidden"))) PropertyTypeData {
        PropertyTypeData(const std::string& typeName, DescriptionGetter descriptionGetter, Getter getter,
                         Getter minAndMaxValidValuesGetter, Setter setter, SetterAndConfirm setterAndConfirm);

        // The setter's or the confirming setter's load; a value that does not convert
        // raises "Invalid value type (expected type: {typeName})".
        LoadedValue load(const py::object& value) const;
        LoadedValue loadForConfirm(const py::object& value) const;

        std::string typeName;
        DescriptionGetter descriptionGetter;
        Getter getter;
        Getter minAndMaxValidValuesGetter;
        Setter setter;
        SetterAndConfirm setterAndConfirm;
    };

    using TypeMap = std::map<std::type_index, PropertyTypeData>;

    static TypeMap& getTypeMap();

    // Fills the registry and registers the property enumerations, Lens, LensVariant,
    // PresetVersion, Range and the class PresetId. Exceptions pass through.
    static void registerPropertyReturnTypes(const py::module_& module);

    // "Type: {}" with the entry's name, then " | Info: {}" when the id has an info text.
    // A type without an entry throws std::out_of_range.
    static std::string describeType(core::PropertyId id, const core::Properties::PropertiesTransaction& transaction);

    // The item of E's Python table whose id equals the text, both upper-cased and
    // without non-printable characters; throws std::runtime_error "Invalid enum value!".
    template <typename E>
    static EnumItem<E> stringValueToEnum(const std::string& value);

    // Factories of the entry operations (defined in PropertyTypeFactories.h).
    template <typename T, typename U>
    static Getter createGetter(ToPython<T, U> toPython = {});
    template <typename T, typename U>
    static Setter createSetter(ToCore<T, U> toCore = {});
    template <typename T, typename U>
    static SetterAndConfirm createSetterAndConfirm(ToCore<T, U> toCore = {});
    template <typename T>
    static Getter createMinAndMaxValidValuesGetter();

    template <typename T>
    static void registerBasicTypeAddToMap(const py::module_& module, const std::string& typeName);
    template <typename T>
    static void registerValueAndAddToMap(const py::module_& module, const char* typeName, Getter getter,
                                         Setter setter, SetterAndConfirm setterAndConfirm);
    template <typename E>
    static void registerEnumTypeAddToMap(const py::module_& module, const char* pythonName);

protected:
    static TypeMap m_typeMap;
};

// RuntimeError "Invalid value type (expected type: {typeName})", the cast error's
// text as its detail.
[[noreturn]] void raiseWrongType(const std::string& typeName, const std::exception& error);

// Runs a load; the binding library's cast failures become the wrong-type error.
// A converter's own error passes unchanged.
template <typename Load>
auto loadOrRaise(const std::string& typeName, const Load& load) -> decltype(load()) {
    try {
        return load();
    } catch (const py::cast_error& error) {
        raiseWrongType(typeName, error);
    } catch (const py::reference_cast_error& error) {
        // None where a class or enumeration member is needed. Left to pybind11's
        // dispatcher it would pass for a mismatched overload (TypeError).
        raiseWrongType(typeName, error);
    }
}

template <typename E>
EnumItem<E> PropertyTypeRegistry::stringValueToEnum(const std::string& value) {
    const std::string wanted = utils::stringToUpperTrimmed(value);
    for (const auto& [item, description] : getPythonEnumItems<E>()) {
        if (utils::stringToUpperTrimmed(description.id) == wanted) {
            return item;
        }
    }
    throw std::runtime_error("Invalid enum value!");
}

} // namespace python

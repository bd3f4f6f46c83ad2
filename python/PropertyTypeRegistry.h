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
    using Getter = std::function<py::object(core::PropertyId, const core::Properties::PropertiesTransaction&)>;
    using Setter =
        std::function<void(const py::object&, core::PropertyId, const core::Properties::PropertiesTransaction&)>;
    using SetterAndConfirm = std::function<void(const py::object&, core::PropertyId,
                                                const core::Properties::ConnectionExclusiveTransaction&)>;

    template <typename T, typename U>
    using ToPython = std::function<U(const T&)>;
    template <typename T, typename U>
    using ToCore = std::function<core::ValueResult<T>(const U&)>;

    // Any operation may be empty: read-only types have no setters, and only the
    // arithmetic types have a min/max getter.
    struct PropertyTypeData {
        PropertyTypeData(const std::string& typeName, DescriptionGetter descriptionGetter, Getter getter,
                         Getter minAndMaxValidValuesGetter, Setter setter, SetterAndConfirm setterAndConfirm);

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

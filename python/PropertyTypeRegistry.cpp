/*
 * Holds the registry's single static map, builds its entries, and formats the common "Type:"
 * description. load and loadForConfirm run an entry's setter inside loadOrRaise, so a binding cast
 * failure becomes one wrong-type RuntimeError naming the entry's typeName.
 * registerPropertyReturnTypes fills the map in a fixed order: basic types, the leading
 * enumerations, PresetId and its list, the trailing enumerations, the converted value types, and
 * finally the preset-id enumerations and the PresetId class.
 */
#include "python/PropertyTypeRegistry.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "core/devices/common/PresetId.h"
#include "python/PropertyTypeFactories.h"
#include "python/PropertyTypeRegistrations.h"
#include "python/PyPresetId.h"

namespace python {

// Keyed by std::type_index, so each C++ type has at most one entry. Every register call uses
// emplace, and emplace leaves an existing key untouched, so the first registration for a type
// wins.
PropertyTypeRegistry::TypeMap PropertyTypeRegistry::m_typeMap;

PropertyTypeRegistry::PropertyTypeData::PropertyTypeData(const std::string& typeName,
                                                         DescriptionGetter descriptionGetter, Getter getter,
                                                         Getter minAndMaxValidValuesGetter, Setter setter,
                                                         SetterAndConfirm setterAndConfirm)
    : typeName(typeName), descriptionGetter(std::move(descriptionGetter)), getter(std::move(getter)),
      minAndMaxValidValuesGetter(std::move(minAndMaxValidValuesGetter)), setter(std::move(setter)),
      setterAndConfirm(std::move(setterAndConfirm)) {}

PropertyTypeRegistry::TypeMap& PropertyTypeRegistry::getTypeMap() {
    return m_typeMap;
}

// The entry is found from the property's runtime type, not from the id. For example, an int
// property whose info is "gain" gives "Type: int | Info: gain", and with empty info it gives
// "Type: int". An enumeration entry prefixes this with "Values: [...] | ".
std::string PropertyTypeRegistry::describeType(core::PropertyId id,
                                               const core::Properties::PropertiesTransaction& transaction) {
    const PropertyTypeData& entry = m_typeMap.at(std::type_index(transaction.getPropertyTypeInfo(id)));
    std::string text = utils::format("Type: {}", entry.typeName);
    const std::string& info = id.getInfo();
    if (!info.empty()) {
        text += utils::format(" | Info: {}", info);
    }
    return text;
}

// Uses the plain setter: for an enumeration this accepts an item's name as well as a member.
PropertyTypeRegistry::LoadedValue PropertyTypeRegistry::PropertyTypeData::load(const py::object& value) const {
    return loadOrRaise(typeName, [&] { return setter(value); });
}

// Uses the confirming setter: for an enumeration this takes only a named member, never text.
PropertyTypeRegistry::LoadedValue PropertyTypeRegistry::PropertyTypeData::loadForConfirm(
    const py::object& value) const {
    return loadOrRaise(typeName, [&] { return setterAndConfirm(value); });
}

void raiseWrongType(const std::string& typeName, const std::exception& error) {
    // The cast error's own text goes into the detail, while the message carries the expected type
    // name.
    verifyVoidResult(core::VoidResult::createError(utils::format("Invalid value type (expected type: {})", typeName),
                                                   utils::format("cast error: {}", error.what()), nullptr));
    // verifyVoidResult throws for every error result.
    throw std::logic_error("unreachable");
}

void PropertyTypeRegistry::registerPropertyReturnTypes(const py::module_& module) {
    // Only int, short, unsigned, double and float get a min/max getter. For bool, str, the pairs,
    // path and listOfFloat that getter is left empty.
    registerBasicTypeAddToMap<int>(module, "int");
    registerBasicTypeAddToMap<short>(module, "int16_t");
    registerBasicTypeAddToMap<unsigned int>(module, "unsigned");
    registerBasicTypeAddToMap<bool>(module, "bool");
    registerBasicTypeAddToMap<double>(module, "double");
    registerBasicTypeAddToMap<float>(module, "float");
    registerBasicTypeAddToMap<std::string>(module, "str");
    registerBasicTypeAddToMap<std::pair<short, short>>(module, "pairOfInts");
    // The float pair shares the name of the integer pair.
    registerBasicTypeAddToMap<std::pair<float, float>>(module, "pairOfInts");
    registerBasicTypeAddToMap<std::filesystem::path>(module, "path");
    registerBasicTypeAddToMap<std::vector<float>>(module, "listOfFloat");

    registerLeadingPropertyEnums(module);

    // PresetId objects are made only when a getter runs, after the class exists.
    registerBasicTypeAddToMap<core::PresetId>(module, "PresetId");
    registerBasicTypeAddToMap<std::vector<core::PresetId>>(module, "List_PresetId");

    registerTrailingPropertyEnums(module);
    registerConvertedValueTypes(module);
    registerPresetIdEnums(module);
    registerPresetIdClass(module);
}

} // namespace python

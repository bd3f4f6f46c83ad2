#pragma once

// The bodies of the registry's operation factories. Included only by the files that
// fill the registry, which also see every caster the instances need.

#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "core/Format.h"
#include "core/properties/PropertyAdapterValue.h"
#include "core/properties/PropertyValueArithmetic.h"
#include "core/properties/PropertyWriteOutcome.h"
#include "python/PropertyTypeRegistry.h"
#include "python/PythonCommon.h"

namespace python {

namespace detail {

// Loads the object as T, or as U passed through the converter.
template <typename T, typename U>
T loadValue(const py::object& value, const PropertyTypeRegistry::ToCore<T, U>& toCore) {
    if (toCore) {
        const core::ValueResult<T> converted = toCore(py::cast<U>(value));
        return resultToValue(converted);
    }
    return py::cast<T>(value);
}

// The closures over one loaded value; they share it and copy nothing more.
template <typename T>
PropertyTypeRegistry::LoadedValue loadedValue(T value) {
    using Transaction = core::Properties::PropertiesTransaction;
    const auto shared = std::make_shared<const T>(std::move(value));
    PropertyTypeRegistry::LoadedValue loaded;
    loaded.validate = [shared](core::PropertyId id, const Transaction& transaction) {
        auto* adapter = dynamic_cast<core::PropertyAdapterValue<T>*>(transaction.getPropertyAdapter(id));
        if (adapter == nullptr) {
            return;
        }
        const core::RankedValidationResult validation =
            adapter->validateValueForWrite(*shared, transaction.getValuesTransaction());
        if (!validation.isAcceptable()) {
            verifyVoidResult(validation.getResult());
        }
    };
    loaded.write = [shared](core::PropertyId id, const Transaction& transaction) {
        verifyVoidResult(core::writeValueOutcome<T>(transaction, id, *shared));
    };
    loaded.writeAndConfirm = [shared](core::PropertyId id,
                                      const core::Properties::ConnectionExclusiveTransaction& transaction) {
        verifyVoidResult(transaction.setValueAndConfirm<T>(id, *shared));
    };
    return loaded;
}

} // namespace detail

template <typename T, typename U>
PropertyTypeRegistry::Getter PropertyTypeRegistry::createGetter(ToPython<T, U> toPython) {
    return [toPython](core::PropertyId id, const core::Properties::PropertiesTransaction& transaction) {
        const core::OptionalResult<T> result = transaction.getValue<T>(id);
        if (result.has_value() && !result->isOk()) {
            resultToValue(core::ValueResult<U>::createFromError(*result));
        }
        // Empty, or OK without a value: std::bad_optional_access.
        const core::ValueResult<T>& value = result.value();
        if (toPython) {
            return MakeObject([toPython, read = value.getValue()] { return py::cast(toPython(read)); });
        }
        return MakeObject([read = resultToValue(value)] { return py::cast(read); });
    };
}

template <typename T, typename U>
PropertyTypeRegistry::Setter PropertyTypeRegistry::createSetter(ToCore<T, U> toCore) {
    return [toCore](const py::object& value) { return detail::loadedValue<T>(detail::loadValue<T, U>(value, toCore)); };
}

template <typename T, typename U>
PropertyTypeRegistry::SetterAndConfirm PropertyTypeRegistry::createSetterAndConfirm(ToCore<T, U> toCore) {
    return createSetter<T, U>(std::move(toCore));
}

template <typename T>
PropertyTypeRegistry::Getter PropertyTypeRegistry::createMinAndMaxValidValuesGetter() {
    return [](core::PropertyId id, const core::Properties::PropertiesTransaction& transaction) {
        // No adapter for the id or its equivalents: no slot to ask, so no limits.
        const core::PropertyAdapterBase* adapter = transaction.getPropertyAdapter(id);
        std::vector<T> limits;
        if (adapter != nullptr) {
            limits = transaction.getValuesTransaction().getMinAndMaxValidValues<T>(adapter->getPropertyId());
        }
        return MakeObject([limits = std::move(limits)] {
            py::list list;
            for (const T& limit : limits) {
                list.append(py::cast(limit));
            }
            return py::object(std::move(list));
        });
    };
}

template <typename T>
void PropertyTypeRegistry::registerBasicTypeAddToMap(const py::module_&, const std::string& typeName) {
    constexpr bool arithmetic = std::is_same_v<T, int> || std::is_same_v<T, short> ||
                                std::is_same_v<T, unsigned int> || std::is_same_v<T, double> ||
                                std::is_same_v<T, float>;
    Getter minAndMax;
    if constexpr (arithmetic) {
        minAndMax = createMinAndMaxValidValuesGetter<T>();
    }
    m_typeMap.emplace(std::type_index(typeid(T)),
                      PropertyTypeData(typeName, &PropertyTypeRegistry::describeType, createGetter<T, T>(),
                                       std::move(minAndMax), createSetter<T, T>(), createSetterAndConfirm<T, T>()));
}

template <typename T>
void PropertyTypeRegistry::registerValueAndAddToMap(const py::module_&, const char* typeName, Getter getter,
                                                    Setter setter, SetterAndConfirm setterAndConfirm) {
    m_typeMap.emplace(std::type_index(typeid(T)),
                      PropertyTypeData(typeName, &PropertyTypeRegistry::describeType, std::move(getter), Getter(),
                                       std::move(setter), std::move(setterAndConfirm)));
}

template <typename E>
void PropertyTypeRegistry::registerEnumTypeAddToMap(const py::module_& module, const char* pythonName) {
    using Item = EnumItem<E>;
    const std::string name(pythonName);
    genericRegisterType<Item>(module, name, [&module, &name] {
        py::enum_<Item> enumeration(module, name.c_str());
        // Read from a core, a value may hold an item that no row names.
        defineEnumMembers(enumeration, getPythonEnumItems<E>(), UnnamedItems::Restored);
    });

    // A type that already has an entry keeps it as it is, so a second registration
    // does not wrap its description and setter twice.
    const std::type_index key(typeid(Item));
    if (m_typeMap.count(key) != 0) {
        return;
    }
    registerBasicTypeAddToMap<Item>(module, name);
    PropertyTypeData& entry = m_typeMap.at(key);

    std::vector<std::string> ids;
    for (const auto& [item, description] : getPythonEnumItems<E>()) {
        ids.push_back(description.id);
    }
    entry.descriptionGetter = [base = std::move(entry.descriptionGetter), ids = std::move(ids)](
                                  core::PropertyId id, const core::Properties::PropertiesTransaction& transaction) {
        return utils::format("Values: [{}] | {}", utils::joinStringVector(ids, ", "), base(id, transaction));
    };
    // A text names the item; anything else must be a member of this enumeration,
    // and one with a name: a value made outside Python may have none.
    entry.setterAndConfirm = [](const py::object& value) {
        return detail::loadedValue<Item>(namedEnumItem(getPythonEnumItems<E>(), py::cast<Item>(value)));
    };
    entry.setter = [member = entry.setterAndConfirm](const py::object& value) {
        std::string text;
        try {
            text = py::cast<std::string>(value);
        } catch (const py::cast_error&) {
            return member(value);
        }
        return detail::loadedValue<Item>(stringValueToEnum<E>(text));
    };
}

} // namespace python

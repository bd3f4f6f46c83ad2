#include <optional>
#include <set>
#include <typeindex>
#include <vector>

#include <pybind11/stl.h>

#include "core/Format.h"
#include "core/devices/common/PresetId.h"
#include "core/properties/PropertyAdapterValue.h"
#include "core/properties/PropertyIdList.h"
#include "python/CoreManager.h"
#include "python/DeadPixels.h"
#include "python/PixelCoordinates.h"
#include "python/PythonCommon.h"
#include "python/ValueConversions.h"

// Property access by id string.
namespace python {

namespace py = pybind11;

using core::PropertyIdList;
using PropertiesTransaction = core::Properties::PropertiesTransaction;

namespace {

[[noreturn]] void raise(const char* general, const char* detail, const std::string& property) {
    verifyVoidResult(core::VoidResult::createError(general, utils::format(detail, property)));
    throw std::logic_error("unreachable");
}

[[noreturn]] void raiseWrongType(const std::string& typeName, const std::exception& error) {
    verifyVoidResult(core::VoidResult::createError(utils::format("Invalid value type (expected type: {})", typeName),
                                                   utils::format("cast error: {}", error.what())));
    throw std::logic_error("unreachable");
}

bool isDeadPixelList(core::PropertyId id) {
    return id == PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT || id == PropertyIdList::DEAD_PIXELS_USER_CURRENT;
}

// The list as the property holds it, or the registry's type error.
template <typename T, typename U, typename ToCore>
T convertOrRaise(const py::object& value, const std::string& typeName, ToCore toCore) {
    try {
        return toCore(value.cast<U>());
    } catch (const py::cast_error& error) {
        raiseWrongType(typeName, error);
    }
}

// The adapter's own check and its dependency checks, as for the write itself.
template <typename T>
void validateOrRaise(const PropertiesTransaction& transaction, core::PropertyId id, const T& value) {
    auto* adapter = dynamic_cast<core::PropertyAdapterValue<T>*>(transaction.getPropertyAdapter(id));
    if (adapter == nullptr) {
        return;
    }
    const core::RankedValidationResult validation =
        adapter->validateValueForWrite(value, transaction.getValuesTransaction());
    if (!validation.isAcceptable()) {
        verifyVoidResult(validation.getResult());
    }
}

} // namespace

const CoreManager::PropertyTypeData& CoreManager::typeEntry(const PropertiesTransaction& transaction,
                                                            core::PropertyId id) {
    return m_typeMap.at(std::type_index(transaction.getPropertyTypeInfo(id)));
}

core::PropertyId CoreManager::findPropertyId(const std::string& property) const {
    const auto found = m_propertyMap.find(property);
    if (found == m_propertyMap.end()) {
        raise("Property not found", "property id '{}' not found", property);
    }
    return found->second;
}

// ---- queries ----

bool CoreManager::hasProperty(const std::string& property) const {
    return isPropertyEnabled(property);
}

bool CoreManager::isPropertyEnabled(const std::string& property) const {
    return askListedProperty(property, &core::Properties::PropertiesTransaction::isPropertyEnabled);
}

bool CoreManager::isPropertyReadable(const std::string& property) const {
    return askListedProperty(property, &core::Properties::PropertiesTransaction::isPropertyReadable);
}

bool CoreManager::isPropertyWritable(const std::string& property) const {
    return askListedProperty(property, &core::Properties::PropertiesTransaction::isPropertyWritable);
}

bool CoreManager::askListedProperty(const std::string& property, PropertyQuery query) const {
    const auto found = m_propertyMap.find(property);
    if (found == m_propertyMap.end()) {
        return false;
    }
    return onActiveModel(
        [&found, query](auto& model) { return (model.createPropertiesTransaction().*query)(found->second); });
}

std::string CoreManager::getPropertyDescription(const std::string& property) const {
    const core::PropertyId id = findPropertyId(property);
    return onActiveModel([id](auto& model) {
        const PropertiesTransaction transaction = model.createPropertiesTransaction();
        return typeEntry(transaction, id).descriptionGetter(id, transaction);
    });
}

py::object CoreManager::getMinAndMaxValidValues(const std::string& property) const {
    const core::PropertyId id = findPropertyId(property);
    return onActiveModel([id, &property](auto& model) {
        const PropertiesTransaction transaction = model.createPropertiesTransaction();
        const auto entry = m_typeMap.find(std::type_index(transaction.getPropertyTypeInfo(id)));
        if (entry == m_typeMap.end() || !entry->second.minAndMaxValidValuesGetter) {
            raise("Property has no numeric range", "property id '{}' is not an arithmetic property", property);
        }
        return entry->second.minAndMaxValidValuesGetter(id, transaction);
    });
}

std::string CoreManager::getPropertyMinimumSupportedVersion(const std::string& property) const {
    // Over every id of the model: service ids and unlisted ones answer too.
    return onActiveModel([&property](auto& model) {
        const PropertiesTransaction transaction = model.createPropertiesTransaction();
        for (const core::PropertyId id : transaction.getAllProperyIds()) {
            if (id.getIdString() == property) {
                return transaction.getPropertyRequiredVersion(id).value_or(core::Version(0, 0, 0)).toString();
            }
        }
        raise("Property not found", "property id '{}' not found", property);
    });
}

// ---- reads and writes ----

py::object CoreManager::getPropertyValue(const std::string& property) const {
    const core::PropertyId id = findPropertyId(property);
    if (!isPropertyReadable(property)) {
        raise("Property not readable", "property id '{}' not readable", property);
    }
    return onActiveModel([id](auto& model) {
        std::optional<PropertiesTransaction> transaction(model.createPropertiesTransaction());
        // A lost connection ends the transaction here; the slot has disconnected by then.
        model.refreshProperties({id}, transaction);
        if (!transaction) {
            verifyVoidResult(core::VoidResult::createError("Connection lost!", "refreshProperties failed"));
        }
        return typeEntry(*transaction, id).getter(id, *transaction);
    });
}

void CoreManager::setPropertyValue(const std::string& property, const py::object& value) {
    const core::PropertyId id = findPropertyId(property);
    if (!isPropertyWritable(property)) {
        raise("Property not writable", "property id '{}' not writable", property);
    }
    if (id == PropertyIdList::SELECTED_LENS_RANGE_CURRENT) {
        onActiveModel([this, id, &value](auto& model) {
            const std::string typeName = typeEntry(model.createPropertiesTransaction(), id).typeName;
            const core::PresetId preset =
                convertOrRaise<core::PresetId, core::PresetId>(value, typeName, [](const core::PresetId& p) { return p; });
            verifyVoidResult(model.setLensRangeCurrent(preset, core::ProgressController()));
        });
        return;
    }
    onActiveModel([id](auto& model) {
        std::optional<PropertiesTransaction> transaction(model.createPropertiesTransaction());
        // A loss found here is not reported as such: the steps below fail on the
        // disconnected model and raise their own errors.
        model.refreshProperties({id}, transaction);
    });
    if (isDeadPixelList(id)) {
        prepareDeadPixelsWrite(id, value);
    }
    if (id == PropertyIdList::UART_BAUDRATE_CURRENT) {
        setBaudrate(value);
        return;
    }
    onActiveModel([id, &value](auto& model) {
        const PropertiesTransaction transaction = model.createPropertiesTransaction();
        typeEntry(transaction, id).setter(value, id, transaction);
        verifyVoidResult(transaction.getLastWriteResult(id));
    });
}

void CoreManager::setPropertyValueAndConfirm(const std::string& property, const py::object& value) {
    const core::PropertyId id = findPropertyId(property);
    if (!isPropertyWritable(property)) {
        raise("Property not writable", "property id '{}' not writable", property);
    }
    if (id == PropertyIdList::UART_BAUDRATE_CURRENT) {
        setBaudrate(value);
        return;
    }
    if (isDeadPixelList(id)) {
        prepareDeadPixelsWrite(id, value);
    }
    onActiveModel([id, &value](auto& model) {
        const PropertyTypeData& entry = typeEntry(model.createPropertiesTransaction(), id);
        const core::Properties::ConnectionExclusiveTransaction exclusive =
            model.createConnectionExclusiveTransaction(false);
        entry.setterAndConfirm(value, id, exclusive);
    });
}

void CoreManager::prepareDeadPixelsWrite(core::PropertyId id, const py::object& value) {
    onActiveModel([id, &value](auto& model) {
        const PropertiesTransaction transaction = model.createPropertiesTransaction();
        const std::string& typeName = typeEntry(transaction, id).typeName;
        const std::type_info& type = transaction.getPropertyTypeInfo(id);
        if (type == typeid(core::DeadPixels)) {
            const auto pixels = convertOrRaise<core::DeadPixels, DeadPixels>(
                value, typeName, [](const DeadPixels& list) { return list.getDeadPixels(); });
            validateOrRaise(transaction, id, pixels);
        } else if (type == typeid(std::vector<core::PixelCoordinates>)) {
            const auto pixels = convertOrRaise<std::vector<core::PixelCoordinates>, std::vector<PixelCoordinates>>(
                value, typeName,
                [](const std::vector<PixelCoordinates>& list) { return toCorePixelCoordinates(list).getValue(); });
            validateOrRaise(transaction, id, pixels);
        }
    });

    // The camera's clean trigger for that list; item 4 has no name of its own.
    const core::CommonTrigger::Item trigger = id == PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT
                                                  ? static_cast<core::CommonTrigger::Item>(4)
                                                  : core::CommonTrigger::CLEAN_DP;
    if (!m_target->supportsCommonTrigger(trigger)) {
        return;
    }
    onActiveModel([id, trigger](auto& model) {
        const auto exclusive = modelExclusiveTransaction(model);
        if (exclusive.getPropertiesTransaction().isPropertyWritable(id)) {
            verifyVoidResult(exclusive.activateCommonTriggerAndWaitTillFinished(trigger));
        }
    });
}

void CoreManager::setBaudrate(const py::object& value) {
    const core::VoidResult result = onActiveModel([&value](auto& model) {
        const std::string typeName =
            typeEntry(model.createPropertiesTransaction(), PropertyIdList::UART_BAUDRATE_CURRENT).typeName;
        const auto exclusive = modelExclusiveTransaction(model);
        // Only members of Baudrate: a name as text is refused here.
        const core::Baudrate::Item baudrate = convertOrRaise<core::Baudrate::Item, core::Baudrate::Item>(
            value, typeName, [](core::Baudrate::Item item) { return item; });
        core::VoidResult changed = exclusive.setCoreBaudrate(baudrate);
        if (!changed.isOk()) {
            // The two ends may now disagree on the rate: drop the link. The id
            // list stays as it is until the next rebuild.
            exclusive.openConnectionStateTransaction().disconnectCore();
        }
        return changed;
    });
    verifyVoidResult(result);
}

} // namespace python

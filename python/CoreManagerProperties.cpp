/*
 * Lets Python read and write camera properties by their id strings. Lookups go through
 * m_propertyMap, so only ids listed by the last rebuild are found. Each call opens a short
 * transaction on the active model and reaches the value's getter, loader or writer through the
 * registry entry for the property's C++ type. Writes load the Python value before any transaction
 * and refresh the property first. The lens range, the UART baud rate and the two dead-pixel lists
 * have their own paths. Errors are raised through verifyVoidResult with a general and a detailed
 * message.
 */
#include <optional>
#include <typeindex>

#include "core/Format.h"
#include "core/devices/common/PresetId.h"
#include "core/properties/PropertyIdList.h"
#include "python/CoreManager.h"
#include "python/PythonCommon.h"

// Property access by id string.
namespace python {

namespace py = pybind11;

using core::PropertyIdList;
using PropertiesTransaction = core::Properties::PropertiesTransaction;

namespace {

// The detail is formatted with the property id and the error is handed to verifyVoidResult to
// raise. The logic_error only satisfies [[noreturn]].
[[noreturn]] void raise(const char* general, const char* detail, const std::string& property) {
    verifyVoidResult(core::VoidResult::createError(general, utils::format(detail, property)));
    throw std::logic_error("unreachable");
}

// These are the two lists whose writes go through prepareDeadPixelsWrite first.
bool isDeadPixelList(core::PropertyId id) {
    return id == PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT || id == PropertyIdList::DEAD_PIXELS_USER_CURRENT;
}

} // namespace

const CoreManager::PropertyTypeData& CoreManager::typeEntry(const PropertiesTransaction& transaction,
                                                            core::PropertyId id) {
    // For listed ids an entry exists, since admitPropertyIds refuses a list containing an
    // unregistered type.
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

// An unlisted id answers false without opening a transaction. A listed one is asked through a
// pointer to the transaction's member, such as &PropertiesTransaction::isPropertyWritable.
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
        // The description comes from the registry entry for the property's type, read within one
        // transaction.
        return typeEntry(transaction, id).descriptionGetter(id, transaction);
    });
}

// This raises when the type has no registry entry or no range getter, that is, for a
// non-arithmetic property. The getter returns a MakeObject, and limits() builds the Python object
// only after the transaction has closed.
py::object CoreManager::getMinAndMaxValidValues(const std::string& property) const {
    const core::PropertyId id = findPropertyId(property);
    const MakeObject limits = onActiveModel([id, &property](auto& model) {
        const PropertiesTransaction transaction = model.createPropertiesTransaction();
        const auto entry = m_typeMap.find(std::type_index(transaction.getPropertyTypeInfo(id)));
        if (entry == m_typeMap.end() || !entry->second.minAndMaxValidValuesGetter) {
            raise("Property has no numeric range", "property id '{}' is not an arithmetic property", property);
        }
        return entry->second.minAndMaxValidValuesGetter(id, transaction);
    });
    return limits();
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
        // This is reached only when no id string matches. raise does not return, so the lambda
        // needs no return here.
        raise("Property not found", "property id '{}' not found", property);
    });
}

// ---- reads and writes ----

py::object CoreManager::getPropertyValue(const std::string& property) const {
    // Unknown ids raise "Property not found" first. Listed but unreadable ones raise "Property not
    // readable".
    const core::PropertyId id = findPropertyId(property);
    if (!isPropertyReadable(property)) {
        raise("Property not readable", "property id '{}' not readable", property);
    }
    const MakeObject read = onActiveModel([id](auto& model) {
        std::optional<PropertiesTransaction> transaction(model.createPropertiesTransaction());
        // A lost connection ends the transaction here; the slot has disconnected by then.
        model.refreshProperties({id}, transaction);
        // An emptied optional is raised as "Connection lost!" instead of being read.
        if (!transaction) {
            verifyVoidResult(core::VoidResult::createError("Connection lost!", "refreshProperties failed"));
        }
        return typeEntry(*transaction, id).getter(id, *transaction);
    });
    // As in getMinAndMaxValidValues, the Python object is made only once the transaction is
    // closed.
    return read();
}

void CoreManager::setPropertyValue(const std::string& property, const py::object& value) {
    const core::PropertyId id = findPropertyId(property);
    if (!isPropertyWritable(property)) {
        raise("Property not writable", "property id '{}' not writable", property);
    }
    // Every value is loaded before a transaction takes the set's lock: loading may run
    // Python code, which must not wait for the interpreter while holding that lock.
    if (id == PropertyIdList::SELECTED_LENS_RANGE_CURRENT) {
        const core::PresetId preset = loadOrRaise(typeName(id), [&value] { return py::cast<core::PresetId>(value); });
        onActiveModel([&preset](auto& model) {
            verifyVoidResult(model.setLensRangeCurrent(preset, core::ProgressController()));
        });
        return;
    }
    // The baud rate is loaded and checked, the property refreshed, then changed through
    // setBaudrate in an exclusive transaction.
    if (id == PropertyIdList::UART_BAUDRATE_CURRENT) {
        const core::Baudrate::Item baudrate = loadBaudrate(value);
        refresh(id);
        setBaudrate(baudrate);
        return;
    }
    // On the general path the value is loaded through the registry entry and the id is refreshed.
    // A dead-pixel list is then validated and cleaned, and the value is written in a plain
    // transaction.
    const LoadedValue loaded = typeEntry(id).load(value);
    refresh(id);
    if (isDeadPixelList(id)) {
        prepareDeadPixelsWrite(id, loaded);
    }
    onActiveModel([id, &loaded](auto& model) {
        const PropertiesTransaction transaction = model.createPropertiesTransaction();
        loaded.write(id, transaction);
    });
}

// Unlike setPropertyValue, the value is loaded with loadForConfirm and written with
// writeAndConfirm in an exclusive transaction. There is no refresh beforehand and no lens-range
// case.
void CoreManager::setPropertyValueAndConfirm(const std::string& property, const py::object& value) {
    const core::PropertyId id = findPropertyId(property);
    if (!isPropertyWritable(property)) {
        raise("Property not writable", "property id '{}' not writable", property);
    }
    if (id == PropertyIdList::UART_BAUDRATE_CURRENT) {
        setBaudrate(loadBaudrate(value));
        return;
    }
    const LoadedValue loaded = typeEntry(id).loadForConfirm(value);
    if (isDeadPixelList(id)) {
        prepareDeadPixelsWrite(id, loaded);
    }
    onActiveModel([id, &loaded](auto& model) {
        const core::Properties::ConnectionExclusiveTransaction exclusive =
            model.createConnectionExclusiveTransaction(false);
        loaded.writeAndConfirm(id, exclusive);
    });
}

// The returned reference points into m_typeMap, so it outlives the transaction it was found
// through.
const CoreManager::PropertyTypeData& CoreManager::typeEntry(core::PropertyId id) const {
    return onActiveModel(
        [id](auto& model) -> const PropertyTypeData& { return typeEntry(model.createPropertiesTransaction(), id); });
}

const std::string& CoreManager::typeName(core::PropertyId id) const {
    return typeEntry(id).typeName;
}

void CoreManager::refresh(core::PropertyId id) const {
    onActiveModel([id](auto& model) {
        std::optional<PropertiesTransaction> transaction(model.createPropertiesTransaction());
        // A loss found here is not reported as such: the steps that follow fail on the
        // disconnected model and raise their own errors.
        model.refreshProperties({id}, transaction);
    });
}

core::Baudrate::Item CoreManager::loadBaudrate(const py::object& value) const {
    // Only named members of Baudrate: a name as text is refused here.
    const core::Baudrate::Item baudrate = loadOrRaise(typeName(PropertyIdList::UART_BAUDRATE_CURRENT),
                                                      [&value] { return py::cast<core::Baudrate::Item>(value); });
    // The cast value is then checked against the named items of BaudrateCommon.
    return namedEnumItem(getPythonEnumItems<core::BaudrateCommon>(), baudrate);
}

void CoreManager::prepareDeadPixelsWrite(core::PropertyId id, const LoadedValue& loaded) {
    onActiveModel([id, &loaded](auto& model) { loaded.validate(id, model.createPropertiesTransaction()); });

    // The camera's clean trigger for that list; item 4 has no name of its own.
    const core::CommonTrigger::Item trigger = id == PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT
                                                  ? static_cast<core::CommonTrigger::Item>(4)
                                                  : core::CommonTrigger::CLEAN_DP;
    // A camera without this clean trigger skips the clean and goes straight to the write.
    if (!m_target->supportsCommonTrigger(trigger)) {
        return;
    }
    onActiveModel([id, trigger](auto& model) {
        const auto exclusive = modelExclusiveTransaction(model);
        // The clean runs only if the list is still writable inside the exclusive transaction.
        if (exclusive.getPropertiesTransaction().isPropertyWritable(id)) {
            verifyVoidResult(exclusive.activateCommonTriggerAndWaitTillFinished(trigger));
        }
    });
}

void CoreManager::setBaudrate(core::Baudrate::Item baudrate) {
    const core::VoidResult result = onActiveModel([baudrate](auto& model) {
        const auto exclusive = modelExclusiveTransaction(model);
        core::VoidResult changed = exclusive.setCoreBaudrate(baudrate);
        if (!changed.isOk()) {
            // The two ends may now disagree on the rate: drop the link. The id
            // list stays as it is until the next rebuild.
            exclusive.openConnectionStateTransaction().disconnectCore();
        }
        return changed;
    });
    // The result leaves the lambda and is raised only after the exclusive transaction has closed.
    verifyVoidResult(result);
}

} // namespace python

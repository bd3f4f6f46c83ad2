/*
 * Property queries and actions on one transaction, each resolved through the property adapters of
 * the shared Properties object. Almost every method first maps the given id to an adapter with
 * getPropertyAdapter. An unknown id then gives a neutral answer (false, empty, no-op or an error
 * result), so callers need no existence check beforehand. Work on values goes through the adapter
 * together with the transaction's values transaction. Where the value store is consulted directly,
 * the adapter's own id is used, so an equivalent id reaches the registered slot. rawTaskRanges
 * converts raw element accesses into the byte range a device task locks.
 */
#include <memory>

#include "core/Format.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyIdList.h"

namespace core {

namespace {

// Detail text naming both ids of a target/source pair, used when either of them is unknown.
std::string unknownPair(PropertyId target, PropertyId source) {
    return utils::format("unknown property, target: {}, source: {}", target.getIdString(), source.getIdString());
}

} // namespace

Properties::PropertiesTransaction::PropertiesTransaction(const std::shared_ptr<PropertiesTransactionData>& data)
    : m_data(data) {}

const std::shared_ptr<Properties>& Properties::PropertiesTransaction::getProperties() const {
    return m_data->getProperties();
}

const PropertyValues::Transaction& Properties::PropertiesTransaction::getValuesTransaction() const {
    return m_data->getValuesTransaction().value();
}

LifetimeChecker Properties::PropertiesTransaction::getLifetimeChecker() const {
    const auto& lifetime = m_data->getLifetimeObject();
    // The lifetime object's address serves as the checker's numeric id.
    return LifetimeChecker(*lifetime, reinterpret_cast<uint64_t>(lifetime.get()));
}

std::set<PropertyId> Properties::PropertiesTransaction::getAllProperyIds() const {
    std::set<PropertyId> ids;
    for (const auto& [id, adapter] : getProperties()->getPropertyAdapters()) {
        ids.insert(id);
    }
    return ids;
}

// Lookup order: an exact registration first, then the equivalent ids. An equivalent is used only
// when exactly one of them is registered; two or more give nullptr, just as none does.
PropertyAdapterBase* Properties::PropertiesTransaction::getPropertyAdapter(PropertyId id) const {
    const auto& adapters = getProperties()->getPropertyAdapters();
    if (auto exact = adapters.find(id); exact != adapters.end()) {
        return exact->second.get();
    }
    PropertyAdapterBase* found = nullptr;
    for (const auto& equivalent : PropertyId::getEquivalentPropertyIds(id)) {
        if (equivalent == id) {
            continue;
        }
        if (auto entry = adapters.find(equivalent); entry != adapters.end()) {
            if (found != nullptr) {
                return nullptr; // ambiguous
            }
            found = entry->second.get();
        }
    }
    return found;
}

bool Properties::PropertiesTransaction::hasProperty(PropertyId id) const { return getPropertyAdapter(id) != nullptr; }

bool Properties::PropertiesTransaction::isPropertyActiveForCurrentDevice(PropertyId id) const {
    auto* adapter = getPropertyAdapter(id);
    // Checked against the device type that Properties reports for this transaction. Unknown ids
    // are inactive.
    return adapter != nullptr && adapter->isActiveForDeviceType(getProperties()->getCurrentDeviceType(*this));
}

std::optional<Version> Properties::PropertiesTransaction::getPropertyRequiredVersion(PropertyId id) const {
    // Gives a version only for a known, versioned id that has an entry in the version table, and
    // nullopt otherwise.
    if (getPropertyAdapter(id) == nullptr || !id.isVersioned()) {
        return std::nullopt;
    }
    const auto& versions = getProperties()->getVersionedPropertyIds();
    auto entry = versions.find(id);
    return entry != versions.end() ? std::optional<Version>(entry->second) : std::nullopt;
}

bool Properties::PropertiesTransaction::isPropertyAllowedByVersion(PropertyId id) const {
    if (getPropertyAdapter(id) == nullptr) {
        return false;
    }
    // Unversioned properties are allowed as soon as they exist. Versioned ones must also be active
    // for the current device and need a readable firmware version.
    if (!id.isVersioned()) {
        return true;
    }
    if (!isPropertyActiveForCurrentDevice(id)) {
        return false;
    }
    const auto firmware = getValue<Version>(PropertyIdList::MAIN_FIRMWARE_VERSION);
    // If the firmware version is missing or holds an error, every versioned property is refused.
    if (!firmware || !firmware->isOk()) {
        return false;
    }
    return getProperties()->isVersionedPropertyAllowed(id, firmware->getValue());
}

const std::type_info& Properties::PropertiesTransaction::getPropertyTypeInfo(PropertyId id) const {
    auto* adapter = getPropertyAdapter(id);
    // typeid(void) marks an unknown id. Callers compare against it rather than receiving a null.
    return adapter != nullptr ? adapter->getTypeInfo() : typeid(void);
}

bool Properties::PropertiesTransaction::isPropertyReadable(PropertyId id) const {
    auto* adapter = getPropertyAdapter(id);
    return adapter != nullptr && adapter->isReadable(getValuesTransaction());
}

bool Properties::PropertiesTransaction::isPropertyWritable(PropertyId id) const {
    auto* adapter = getPropertyAdapter(id);
    return adapter != nullptr && adapter->isWritable(getValuesTransaction());
}

bool Properties::PropertiesTransaction::isPropertyEnabled(PropertyId id) const {
    // A property is enabled when it is readable, writable or both. Each of these tests goes
    // through getStatus, which may touch constraint sources.
    return isPropertyReadable(id) || isPropertyWritable(id);
}

void Properties::PropertiesTransaction::touch(PropertyId id) const {
    if (auto* adapter = getPropertyAdapter(id)) {
        adapter->touch(getValuesTransaction());
    }
}

void Properties::PropertiesTransaction::refreshValue(PropertyId id) const {
    if (auto* adapter = getPropertyAdapter(id)) {
        adapter->refreshValue(getValuesTransaction());
    }
}

void Properties::PropertiesTransaction::invalidateValue(PropertyId id) const {
    if (auto* adapter = getPropertyAdapter(id)) {
        adapter->invalidateValue(getValuesTransaction());
    }
}

void Properties::PropertiesTransaction::refreshStatus(PropertyId id) const {
    if (auto* adapter = getPropertyAdapter(id)) {
        adapter->updateStatusValueChanged(getValuesTransaction());
    }
}

void Properties::PropertiesTransaction::resetValue(PropertyId id) const {
    if (auto* adapter = getPropertyAdapter(id)) {
        adapter->resetValue(getValuesTransaction());
    }
}

bool Properties::PropertiesTransaction::hasValueResult(PropertyId id) const {
    auto* adapter = getPropertyAdapter(id);
    // The adapter's own id is used, so asking with an equivalent id checks the slot that is
    // actually registered.
    return adapter != nullptr && getValuesTransaction().hasValueResult(adapter->getPropertyId());
}

bool Properties::PropertiesTransaction::areValuesEqual(PropertyId a, PropertyId b) const {
    auto* first = getPropertyAdapter(a);
    auto* second = getPropertyAdapter(b);
    return first != nullptr && second != nullptr &&
           getValuesTransaction().areValuesEqual(first->getPropertyId(), second->getPropertyId());
}

std::string Properties::PropertiesTransaction::getValueAsString(PropertyId id) const {
    auto* adapter = getPropertyAdapter(id);
    return adapter != nullptr ? adapter->getValueAsString(getValuesTransaction()) : std::string();
}

VoidResult Properties::PropertiesTransaction::getPropertyValidationResult(PropertyId id) const {
    auto* adapter = getPropertyAdapter(id);
    if (adapter == nullptr) {
        return VoidResult::createError("Unknown property!", id.getIdString(), nullptr);
    }
    return getValuesTransaction().getPropertyValidationResult(adapter->getPropertyId());
}

VoidResult Properties::PropertiesTransaction::getLastWriteResult(PropertyId id) const {
    auto* adapter = getPropertyAdapter(id);
    if (adapter == nullptr) {
        return VoidResult::createError("Unknown property!", id.getIdString(), nullptr);
    }
    return adapter->getLastWriteResult();
}

std::vector<RankedValidationResult>
Properties::PropertiesTransaction::getValueDependencyValidationResults(PropertyId id) const {
    auto* adapter = getPropertyAdapter(id);
    return adapter != nullptr ? adapter->getValueDependencyValidationResults() : std::vector<RankedValidationResult>();
}

const std::set<PropertyId>& Properties::PropertiesTransaction::getValidationDependencyPropertyIds(PropertyId id) const {
    // Static, so the reference returned for an unknown id stays valid after the call returns.
    static const std::set<PropertyId> none;
    auto* adapter = getPropertyAdapter(id);
    return adapter != nullptr ? adapter->getValidationDependencyPropertyIds() : none;
}

VoidResult Properties::PropertiesTransaction::setValueAccording(PropertyId target, PropertyId source) const {
    auto* targetAdapter = getPropertyAdapter(target);
    auto* sourceAdapter = getPropertyAdapter(source);
    if (targetAdapter == nullptr || sourceAdapter == nullptr) {
        return VoidResult::createError("Unable to set value!", unknownPair(target, source), nullptr);
    }
    // Both ids must resolve to adapters. What copying between mismatched types does is left to the
    // target adapter.
    return targetAdapter->setValueAccording(sourceAdapter, getValuesTransaction());
}

RankedValidationResult Properties::PropertiesTransaction::validateSourcePropertyValueForWrite(PropertyId target,
                                                                                           PropertyId source) const {
    auto* targetAdapter = getPropertyAdapter(target);
    auto* sourceAdapter = getPropertyAdapter(source);
    if (targetAdapter == nullptr || sourceAdapter == nullptr) {
        return RankedValidationResult::createError("Invalid value!", unknownPair(target, source));
    }
    // Only the source's id is passed. The target validates the source's stored value as though it
    // were being written to the target.
    return targetAdapter->validateSourcePropertyValueForWrite(sourceAdapter->getPropertyId(), getValuesTransaction());
}

std::future<void> Properties::PropertiesTransaction::refreshValueAsync(PropertyId id) const {
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    auto* adapter = getPropertyAdapter(id);
    // Unknown id: the future is ready at once, so waiting callers are not held up.
    if (adapter == nullptr) {
        promise->set_value();
        return future;
    }
    const PropertyId own = adapter->getPropertyId();
    if (PropertyValueBase* slot = getValuesTransaction().getPropertyValue(own)) {
        // The connection is shared with the slot handler so that the handler can disconnect itself
        // after its first matching change.
        auto connection = std::make_shared<boost::signals2::connection>();
        *connection = slot->valueChanged.connect([promise, own, connection](uint64_t internalId) {
            // Ignores changes to other properties. It also ignores calls after the disconnect, so
            // set_value runs at most once and cannot throw promise_already_satisfied.
            if (!connection->connected() || PropertyId::getPropertyIdByInternalId(internalId) != own) {
                return;
            }
            connection->disconnect();
            promise->set_value();
        });
    }
    // The refresh happens only after the handler is connected, so a value change signalled
    // synchronously during refreshValue still completes the future.
    adapter->refreshValue(getValuesTransaction());
    return future;
}

} // namespace core

namespace core {

connection::AddressRanges Properties::PropertiesTransaction::rawTaskRanges(uint32_t address, size_t count,
                                                                           size_t elementSize) {
    // Example: address 0x100 with count 4 of 2-byte elements gives length 8 and the range
    // 0x100–0x107. If the end wraps past the 32-bit limit, or count is zero with a non-zero
    // address, last falls below address and the range becomes the single byte at address.
    const auto length = static_cast<uint32_t>(count * elementSize);
    uint32_t last = address + length - 1u;
    if (last < address) {
        last = address;
    }
    return connection::AddressRanges(connection::AddressRange{address, last});
}

} // namespace core

/*
 * Keeps the value slots of a property set in a map by id and reaches them only through
 * transactions. createTransaction locks the store's mutex and wraps a TransactionData, which holds
 * the store alive and unlocks in its destructor. It also records that data weakly as the current
 * transaction, and joinOrCreateTransaction reuses it on the owning thread. Each registered slot's
 * signal leads to onPropertyValueChanged, which adds the id to the current transaction's changed
 * set and re-emits the change with that transaction.
 */
#include "core/properties/PropertyValues.h"

#include <thread>

#include "core/Logging.h"

namespace core {

PropertyValueBase* PropertyValues::Transaction::getPropertyValue(const PropertyId& id) const {
    return m_data->getProperty(id);
}

void PropertyValues::Transaction::resetValue(const PropertyId& id) const {
    if (auto* slot = getPropertyValue(id)) {
        slot->resetValue();
    }
}

bool PropertyValues::Transaction::hasValueResult(const PropertyId& id) const {
    const auto* slot = getPropertyValue(id);
    return slot != nullptr && slot->hasValueResult();
}

bool PropertyValues::Transaction::areValuesEqual(const PropertyId& a, const PropertyId& b) const {
    const auto* slot = getPropertyValue(a);
    // When b has no slot, a null is passed, and valueEquals returns false for it.
    return slot != nullptr && slot->valueEquals(getPropertyValue(b));
}

VoidResult PropertyValues::Transaction::getPropertyValidationResult(const PropertyId& id) const {
    const auto* slot = getPropertyValue(id);
    return slot != nullptr ? slot->getValidationResult() : VoidResult::createOk();
}

std::string PropertyValues::Transaction::getValueAsString(const PropertyId& id) const {
    const auto* slot = getPropertyValue(id);
    return slot != nullptr ? slot->getValueAsString() : std::string();
}

const std::set<PropertyId>& PropertyValues::Transaction::getPropertiesChanged() const {
    return m_data->getPropertiesChanged();
}

// Locking the weak pointer keeps the store alive for as long as any handle on this transaction
// exists.
PropertyValues::TransactionData::TransactionData(const std::weak_ptr<PropertyValues>& store)
    : m_store(store.lock()) {}

PropertyValues::TransactionData::~TransactionData() {
    if (m_store) {
        m_store->m_mutex.unlock();
    }
}

PropertyValueBase* PropertyValues::TransactionData::getProperty(const PropertyId& id) const {
    const auto found = m_store->m_values.find(id);
    return found != m_store->m_values.end() ? found->second.get() : nullptr;
}

void PropertyValues::TransactionData::addPropertyChanged(const PropertyId& id) {
    m_propertiesChanged.insert(id);
}

std::shared_ptr<PropertyValues> PropertyValues::createInstance() {
    // The store is built with new because the constructor is private. m_self is filled before the
    // store is handed out, so later connections and transactions can take weak references from it.
    std::shared_ptr<PropertyValues> store(new PropertyValues());
    store->m_self = store;
    return store;
}

void PropertyValues::addProperty(const std::shared_ptr<PropertyValueBase>& slot) {
    const PropertyId id = slot->getPropertyId();
    // On a duplicate id, emplace fails and the new slot is neither stored nor connected, so no
    // slot is ever connected twice.
    if (!m_values.emplace(id, slot).second) {
        return;
    }
    // Through a weak reference: a slot that outlives its store then signals nobody.
    slot->valueChanged.connect([weakStore = m_self](uint64_t internalId) {
        if (const auto store = weakStore.lock()) {
            store->onPropertyValueChanged(internalId);
        }
    });
}

void PropertyValues::removeProperty(const PropertyId& id) {
    const auto found = m_values.find(id);
    if (found == m_values.end()) {
        return;
    }
    found->second->valueChanged.disconnect_all_slots();
    m_values.erase(found);
}

std::set<PropertyId> PropertyValues::getPropertyIds() const {
    std::set<PropertyId> ids;
    for (const auto& entry : m_values) {
        // Map iteration is sorted, so hinting at the end makes each insert amortized constant.
        ids.insert(ids.end(), entry.first);
    }
    return ids;
}

PropertyValues::Transaction PropertyValues::createTransaction() {
    m_mutex.lock();
    std::shared_ptr<TransactionData> data;
    try {
        data = std::make_shared<TransactionData>(m_self);
    } catch (...) {
        // Without this unlock, a failed allocation would leave the mutex held forever and block
        // every later transaction.
        m_mutex.unlock();
        throw;
    }
    // The reference is weak, so when the last Transaction copy goes, the data is destroyed, the
    // lock is released and this reference expires.
    m_currentTransactionData = data;
    return Transaction(data);
}

PropertyValues::Transaction PropertyValues::joinOrCreateTransaction() {
    // Only this thread sets the owner to itself, so the test cannot race.
    if (m_mutex.getOwner() == std::this_thread::get_id()) {
        if (auto data = m_currentTransactionData.lock()) {
            return Transaction(data);
        }
    }
    return createTransaction();
}

void PropertyValues::onPropertyValueChanged(uint64_t internalId) {
    const auto data = m_currentTransactionData.lock();
    if (!data) {
        // Slots change only inside transactions; without one there is nobody to tell.
        LOG_PROPERTIES(WARNING) << "value of internal id " << internalId << " changed outside a transaction";
        return;
    }
    // An internal id with no known PropertyId is not recorded, but it is still forwarded to
    // listeners.
    if (const auto id = PropertyId::getPropertyIdByInternalId(internalId)) {
        data->addPropertyChanged(*id);
    }
    // The listeners' handle shares the same data, so the lock stays held while they run and their
    // changes join this transaction.
    valueChanged(internalId, Transaction(data));
}

} // namespace core

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "core/DeadlockDetectionMutex.h"
#include "core/OptionalResult.h"
#include "core/properties/PropertyId.h"
#include "core/properties/PropertyValueBase.h"

namespace core {

// The value slots of one property set. Every access goes through a store
// transaction, which holds the store's (non-re-entrant) lock for its whole life:
// a thread holding one must never open a second. addProperty, removeProperty and
// getPropertyIds take no lock; the owner calls them while no other thread uses the store.
class PropertyValues {
public:
    class TransactionData;

    // Copyable handle on one open store transaction; the lock is released when the
    // last copy goes, so a listener that keeps a copy keeps the store locked.
    class Transaction {
    public:
        explicit Transaction(const std::shared_ptr<TransactionData>& data) : m_data(data) {}

        // The slot of exactly this id (equivalent ids are not consulted), or null.
        PropertyValueBase* getPropertyValue(const PropertyId& id) const;
        // Ids without a slot: nothing, false, OK and "" respectively.
        void resetValue(const PropertyId& id) const;
        bool hasValueResult(const PropertyId& id) const;
        bool areValuesEqual(const PropertyId& a, const PropertyId& b) const;
        VoidResult getPropertyValidationResult(const PropertyId& id) const;
        std::string getValueAsString(const PropertyId& id) const;
        const std::set<PropertyId>& getPropertiesChanged() const;

        // The slot's held result when it holds a T (enum and arithmetic slots
        // included), else empty. Defined in PropertyValue.h.
        template <typename T>
        OptionalResult<T> getValue(const PropertyId& id) const;
        // {minimum, maximum} of an arithmetic slot of T, else empty. Defined in
        // PropertyValueArithmetic.h.
        template <typename T>
        std::vector<T> getMinAndMaxValidValues(const PropertyId& id) const;

    private:
        std::shared_ptr<TransactionData> m_data;
    };

    class TransactionData {
    public:
        // The store's lock is already held by the caller (createTransaction).
        explicit TransactionData(const std::weak_ptr<PropertyValues>& store);
        TransactionData(const TransactionData&) = delete;
        TransactionData& operator=(const TransactionData&) = delete;
        // Releases the store's lock.
        ~TransactionData();

        PropertyValueBase* getProperty(const PropertyId& id) const;
        void addPropertyChanged(const PropertyId& id);
        const std::set<PropertyId>& getPropertiesChanged() const { return m_propertiesChanged; }

    private:
        std::shared_ptr<PropertyValues> m_store;
        std::set<PropertyId> m_propertiesChanged;
    };

    PropertyValues(const PropertyValues&) = delete;
    PropertyValues& operator=(const PropertyValues&) = delete;

    // Stores exist only behind shared pointers: transactions keep them alive.
    static std::shared_ptr<PropertyValues> createInstance();

    // A second slot under a registered id is ignored: the first one stays.
    void addProperty(const std::shared_ptr<PropertyValueBase>& slot);
    // Cuts every connection of the slot's signal, not only the store's.
    void removeProperty(const PropertyId& id);
    std::set<PropertyId> getPropertyIds() const;

    // Blocks while another transaction of this store is open.
    Transaction createTransaction();
    // The transaction this thread holds open, else a new one: for code that may run
    // both inside and outside a transaction (a dropped task reporting itself).
    Transaction joinOrCreateTransaction();

    // Receiver of the slots' signals: records the change in the open transaction
    // and passes it on through valueChanged.
    void onPropertyValueChanged(uint64_t internalId);

    // Every slot change, with the transaction it happened in; receivers may change
    // other slots through it (nested emissions follow).
    boost::signals2::signal<void(uint64_t, Transaction)> valueChanged;

private:
    PropertyValues() = default;

    std::map<PropertyId, std::shared_ptr<PropertyValueBase>> m_values;
    std::weak_ptr<PropertyValues> m_self;
    std::weak_ptr<TransactionData> m_currentTransactionData;
    DeadlockDetectionMutex m_mutex;
};

} // namespace core

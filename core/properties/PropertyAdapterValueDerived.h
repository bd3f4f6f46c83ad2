/*
 * Defines a base for properties computed from other adapters, plus versions for one and two
 * sources that wrap a compute function. Each source is stored in order and told of this property
 * as a subsidiary, then the base subscribes to slot changes. When the changed id belongs to any
 * source, getValueFromSourceProperties runs with the source ids in that order, an ok result is
 * checked by the slot validator, and the outcome is stored in this slot. Reads touch every source
 * and refreshes refresh every source, so the value is rebuilt through the same change path.
 */
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "core/Format.h"
#include "core/properties/PropertyAdapterValue.h"
#include "core/properties/PropertyValues.h"

namespace core {

// A property computed from other properties, its sources: recomputed in the same
// transaction whenever a source's slot changes, never read from the device itself.
// A write is refused, or accepted and dropped when the status calls it writable.
template <typename T>
class PropertyAdapterValueDerived : public PropertyAdapterValue<T> {
public:
    using Sources = std::vector<std::shared_ptr<PropertyAdapterBase>>;

    // Sources are registered before the connection exists; more can be added later with
    // addSourceAdapter.
    PropertyAdapterValueDerived(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                const std::shared_ptr<PropertyValues>& values, const Sources& sources)
        : PropertyAdapterValue<T>(propertyId, statusFunction) {
        for (const auto& source : sources) {
            addSourceAdapter(source);
        }
        m_valuesConnection = values->valueChanged.connect(
            [this](uint64_t id, const PropertyValues::Transaction& transaction) { onValueChanged(id, transaction); });
    }

    // Unregisters from every source; the scoped connection is cut afterwards when members are
    // destroyed.
    ~PropertyAdapterValueDerived() {
        for (const auto& source : m_sources) {
            source->removeSubsidiaryAdaptersPropertyId(this->getPropertyId());
        }
    }

    // No duplicate check: adding the same source twice lists it twice and registers twice.
    void addSourceAdapter(const std::shared_ptr<PropertyAdapterBase>& source) {
        m_sources.push_back(source);
        source->addSubsidiaryAdaptersPropertyId(this->getPropertyId());
    }

    void onValueChanged(uint64_t id, const PropertyValues::Transaction& transaction) {
        if (!this->isReadable(transaction)) {
            return;
        }
        bool fromSource = false;
        // The loop does not stop at a match, because ids must hold every source, in m_sources
        // order, for positional lookup by subclasses.
        std::vector<PropertyId> ids;
        for (const auto& source : m_sources) {
            fromSource = fromSource || source->getPropertyId().getInternalId() == id;
            ids.push_back(source->getPropertyId());
        }
        if (!fromSource) {
            return;
        }
        OptionalResult<T> result = getValueFromSourceProperties(ids, transaction);
        // Only an ok value is validated; an empty or errored result is stored as is.
        if (result.hasOkValue()) {
            const VoidResult valid = this->validateValue(result->getValue(), transaction);
            if (!valid.isOk()) {
                result = OptionalResult<T>::createFromError(valid);
            }
        }
        this->beforeValueUpdate(result, transaction);
        if (PropertyValue<T>* slot = this->findSlot(transaction)) {
            slot->setCurrentValue(result);
        }
        this->touchDependentProperties(transaction);
    }

    void refreshValue(const PropertyValues::Transaction& transaction) override {
        // Each source refreshes itself; its later slot change is what recomputes this value.
        for (const auto& source : m_sources) {
            source->refreshValue(transaction);
        }
        this->touchDependentProperties(transaction);
    }

    // Nothing is ever written, so there is never a failed write to report.
    VoidResult getLastWriteResult() const override { return VoidResult::createOk(); }

    // Collected recursively: if A derives from B and B from C, A reports both B and C; the set
    // merges ids shared by several sources.
    std::set<PropertyId> getSourcePropertyIds() const override {
        std::set<PropertyId> ids;
        for (const auto& source : m_sources) {
            ids.insert(source->getPropertyId());
            const std::set<PropertyId> deeper = source->getSourcePropertyIds();
            ids.insert(deeper.begin(), deeper.end());
        }
        return ids;
    }

    OptionalResult<T> getValue(const PropertyValues::Transaction& transaction) override {
        // Touching every source first lets each fetch its value in this transaction before this
        // slot is read.
        for (const auto& source : m_sources) {
            source->touch(transaction);
        }
        return transaction.getValue<T>(this->getPropertyId());
    }

    // When writable, the value is discarded and success returned; otherwise the call fails.
    VoidResult setValue(const T&, const PropertyValues::Transaction& transaction) override {
        if (this->isWritable(transaction)) {
            return VoidResult::createOk();
        }
        return VoidResult::createError(
            "Unable to write!",
            utils::format("adapter in non-writable mode - property: {}", this->getPropertyId().getIdString()));
    }

    // ids[i] is the id of the i-th source, so an implementation reads each source's value from the
    // transaction by position.
    virtual OptionalResult<T> getValueFromSourceProperties(const std::vector<PropertyId>& ids,
                                                           const PropertyValues::Transaction& transaction) const = 0;

protected:
    // Gives subclasses the source list in the same order as the ids.
    Sources& getSources() { return m_sources; }

private:
    Sources m_sources;
    boost::signals2::scoped_connection m_valuesConnection;
};

// Derives T from one source: the compute function receives that source's slot value, which may be
// empty or an error, and decides the result.
template <typename T, typename S1>
class PropertyAdapterValueDerivedFrom1 : public PropertyAdapterValueDerived<T> {
public:
    using Compute = std::function<OptionalResult<T>(const OptionalResult<S1>&, const PropertyValues::Transaction&)>;

    PropertyAdapterValueDerivedFrom1(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                     const std::shared_ptr<PropertyValues>& values,
                                     const std::shared_ptr<PropertyAdapterValue<S1>>& source, const Compute& compute)
        : PropertyAdapterValueDerived<T>(propertyId, statusFunction, values, {source}), m_compute(compute) {}

    OptionalResult<T> getValueFromSourceProperties(const std::vector<PropertyId>& ids,
                                                   const PropertyValues::Transaction& transaction) const override {
        // The source list holds exactly the one source given to the constructor, so index 0 is it.
        return m_compute(transaction.getValue<S1>(ids.at(0)), transaction);
    }

private:
    Compute m_compute;
};

// Derives T from two sources; first maps to S1 and ids[0], second to S2 and ids[1].
template <typename T, typename S1, typename S2>
class PropertyAdapterValueDerivedFrom2 : public PropertyAdapterValueDerived<T> {
public:
    using Compute = std::function<OptionalResult<T>(const OptionalResult<S1>&, const OptionalResult<S2>&,
                                                    const PropertyValues::Transaction&)>;

    PropertyAdapterValueDerivedFrom2(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                     const std::shared_ptr<PropertyValues>& values,
                                     const std::shared_ptr<PropertyAdapterValue<S1>>& first,
                                     const std::shared_ptr<PropertyAdapterValue<S2>>& second, const Compute& compute)
        : PropertyAdapterValueDerived<T>(propertyId, statusFunction, values, {first, second}), m_compute(compute) {}

    OptionalResult<T> getValueFromSourceProperties(const std::vector<PropertyId>& ids,
                                                   const PropertyValues::Transaction& transaction) const override {
        // Both values are read from the same transaction, so compute sees them as they stand
        // together after the change.
        return m_compute(transaction.getValue<S1>(ids.at(0)), transaction.getValue<S2>(ids.at(1)), transaction);
    }

private:
    Compute m_compute;
};

} // namespace core

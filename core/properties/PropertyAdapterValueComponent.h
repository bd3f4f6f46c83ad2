/*
 * Exposes one member of a parent adapter's composite value as a separately addressable property.
 * Construction registers three callbacks with the parent (member transform, member validation,
 * default fill), puts this member's default into the parent's default composite, lists this
 * property as a subsidiary of the parent and subscribes to slot changes. When the parent's slot
 * changes in a transaction, onValueChanged copies the member into this slot. Refresh, reset, touch
 * and write all go through the parent, so the composite is the only value read from or written to
 * the device.
 */
#pragma once

#include <memory>
#include <set>

#include <boost/signals2/connection.hpp>

#include "core/Format.h"
#include "core/properties/PropertyAdapterValue.h"
#include "core/properties/PropertyValues.h"

namespace core {

// One member of a composite device value as a property of its own. It never
// reads the device: its slot follows the parent's slot, a read is a read of the
// parent, and a write writes the parent's composite with this member replaced.
// Its slot validator checks the member in every composite the parent reads or writes.
template <typename T, typename Parent>
class PropertyAdapterValueComponent : public PropertyAdapterValue<T> {
public:
    using Composite = std::decay_t<decltype(std::declval<Parent&>().getDefaultValue())>;
    using Member = ValueResult<T> Composite::*;

    // m_alive is the only owner of a pointer to this; the parent's callbacks keep weak copies, so
    // once the component is destroyed they pass the composite through unchanged and report it
    // valid.
    PropertyAdapterValueComponent(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                  const std::shared_ptr<PropertyValues>& values,
                                  const std::shared_ptr<Parent>& parent, Member member, const T& defaultValue)
        : PropertyAdapterValue<T>(propertyId, statusFunction), m_parent(parent), m_member(member),
          m_alive(std::make_shared<PropertyAdapterValueComponent*>(this)) {
        m_valuesConnection = values->valueChanged.connect(
            [this](uint64_t id, const PropertyValues::Transaction& transaction) { onValueChanged(id, transaction); });
        // The parent outlives its components: what it keeps of one checks that it is still there.
        const std::weak_ptr<PropertyAdapterValueComponent*> alive = m_alive;
        // The order of registration defines nothing here; each callback handles only this member
        // of the composite.
        m_parent->addComponent(
            [alive](const Composite& composite, const PropertyValues::Transaction& transaction) {
                const auto self = alive.lock();
                return self ? (*self)->transformMember(composite, transaction) : composite;
            },
            [alive](const Composite& composite, const PropertyValues::Transaction& transaction) {
                const auto self = alive.lock();
                return self ? (*self)->validateMember(composite, transaction) : RankedValidationResult::createOk();
            },
            [member](Composite& composite, const Composite& defaults) {
                if (!(composite.*member).isOk()) {
                    composite.*member = defaults.*member;
                }
            });
        // Sets this member in the composite the parent reports as its default.
        m_parent->getDefaultValue().*m_member = ValueResult<T>(defaultValue);
        m_parent->addSubsidiaryAdaptersPropertyId(propertyId);
    }

    // Members are destroyed after this body, so the values connection is cut and m_alive expires
    // once the subsidiary id is removed.
    virtual ~PropertyAdapterValueComponent() { m_parent->removeSubsidiaryAdaptersPropertyId(this->getPropertyId()); }

    // Splits a new parent value into this component's slot.
    void onValueChanged(uint64_t id, const PropertyValues::Transaction& transaction) {
        // Every slot change is delivered here; only the parent's id matters, and nothing is stored
        // while this property is unreadable.
        if (id != m_parent->getPropertyId().getInternalId() || !this->isReadable(transaction)) {
            return;
        }
        const OptionalResult<Composite> parentValue = transaction.getValue<Composite>(m_parent->getPropertyId());
        // Three cases: no parent value leaves result empty; a parent error is copied as the error;
        // an ok composite yields its member, which may itself hold an error.
        OptionalResult<T> result;
        if (parentValue.has_value()) {
            result = parentValue->isOk() ? OptionalResult<T>(parentValue->getValue().*m_member)
                                         : OptionalResult<T>::createFromError(*parentValue);
        }
        this->beforeValueUpdate(result, transaction);
        if (PropertyValue<T>* slot = this->findSlot(transaction)) {
            slot->setCurrentValue(result);
        }
        this->touchDependentProperties(transaction);
    }

    void refreshValue(const PropertyValues::Transaction& transaction) override {
        // The parent refreshes the composite; its slot change later reaches onValueChanged, which
        // splits it into this slot.
        m_parent->refreshValue(transaction);
        this->touchDependentProperties(transaction);
    }

    // Reaches the parent: a component holds no value of its own to read back, only
    // its part of the composite, which the next read fetches and splits anew.
    void resetValue(const PropertyValues::Transaction& transaction) override {
        m_parent->resetValue(transaction);
        transaction.resetValue(this->getPropertyId());
    }

    VoidResult getLastWriteResult() const override { return m_parent->getLastWriteResult(); }

    std::set<PropertyId> getSourcePropertyIds() const override {
        std::set<PropertyId> ids = m_parent->getSourcePropertyIds();
        ids.insert(m_parent->getPropertyId());
        return ids;
    }

    OptionalResult<T> getValue(const PropertyValues::Transaction& transaction) override {
        // Touching the parent first makes it fetch its value in this transaction before this slot
        // is read.
        m_parent->touch(transaction);
        return transaction.getValue<T>(this->getPropertyId());
    }

    VoidResult setValue(const T& value, const PropertyValues::Transaction& transaction) override {
        if (!this->isWritable(transaction)) {
            return VoidResult::createError(
                "Unable to write!",
                utils::format("adapter in non-writable mode - property: {}", this->getPropertyId().getIdString()));
        }
        m_parent->touch(transaction);
        // Starting from the parent's current composite keeps the other members as they are; if it
        // cannot be had, nothing is written.
        ValueResult<Composite> start = m_parent->getCurrentCompositeValueForWrite(transaction);
        if (!start.isOk()) {
            return start.toVoidResult();
        }
        Composite composite = start.getValue();
        composite.*m_member = ValueResult<T>(value);
        // The parent's write passes the composite through every registered validator, so a bad
        // value in any member can still refuse it.
        return m_parent->setValue(composite, transaction);
    }

private:
    // A member that is ok and has a value but fails this slot's validator becomes an error; empty
    // or errored members are left as they are.
    Composite transformMember(const Composite& composite, const PropertyValues::Transaction& transaction) const {
        Composite result = composite;
        ValueResult<T>& member = result.*m_member;
        if (member.isOk() && member.hasValue()) {
            const VoidResult valid = this->validateValue(member.getValue(), transaction);
            if (!valid.isOk()) {
                member = ValueResult<T>::createFromError(valid);
            }
        }
        return result;
    }

    RankedValidationResult validateMember(const Composite& composite,
                                          const PropertyValues::Transaction& transaction) const {
        const ValueResult<T>& member = composite.*m_member;
        if (member.isOk() && member.hasValue()) {
            return this->validateValueForWrite(member.getValue(), transaction);
        }
        // An ok but empty member fails as "no value"; an errored member fails with its own error.
        return RankedValidationResult::createError(member.isOk() ? VoidResult::createError("Invalid value!", "no value")
                                                                 : member.toVoidResult());
    }

    std::shared_ptr<Parent> m_parent;
    Member m_member;
    std::shared_ptr<PropertyAdapterValueComponent*> m_alive;
    boost::signals2::scoped_connection m_valuesConnection;
};

} // namespace core

#pragma once

#include <typeinfo>

#include "core/Format.h"
#include "core/OptionalResult.h"
#include "core/properties/PropertyAdapterBase.h"
#include "core/properties/PropertyValue.h"

namespace core {

// Typed layer of every adapter: pairs the adapter with the PropertyValue<T> slot
// of the same id and settles the cache rule, typed reads, write validation and
// copying between adapters. Kinds supply refreshValue, setValue and
// getLastWriteResult. No state of its own; every operation runs inside the
// caller's open store transaction, on the caller's thread.
template <typename T>
class PropertyAdapterValue : public PropertyAdapterBase {
public:
    PropertyAdapterValue(PropertyId propertyId, const StatusFunction& statusFunction)
        : PropertyAdapterBase(propertyId, statusFunction) {}

    const std::type_info& getTypeInfo() const override { return typeid(T); }

    // Cache rule: a readable property is fetched when nothing is held, or when it
    // holds a transient device error (no response, transmission failed, busy,
    // cancelled). A value or a lasting error stays.
    void touch(const PropertyValues::Transaction& transaction) override {
        // Decided on what is held now: the readability test may touch other properties.
        const PropertyValue<T>* slot = findSlot(transaction);
        const bool holdsResult = slot != nullptr && slot->hasValueResult();
        const bool holdsTransientError = holdsResult && !slot->getCurrentValueRef()->isOk() &&
                                         connection::isTransientDeviceError(*slot->getCurrentValueRef());
        if (!isReadable(transaction)) {
            return;
        }
        if (!holdsResult || holdsTransientError) {
            refreshValue(transaction);
        }
    }

    // Fetches again only what is held; a property never read is left to its next touch.
    void invalidateValue(const PropertyValues::Transaction& transaction) override {
        const PropertyValue<T>* slot = findSlot(transaction);
        const bool holdsResult = slot != nullptr && slot->hasValueResult();
        if (isReadable(transaction) && holdsResult) {
            refreshValue(transaction);
        }
    }

    VoidResult setValueAccording(PropertyAdapterBase* other, const PropertyValues::Transaction& transaction) override {
        auto* source = dynamic_cast<PropertyAdapterValue<T>*>(other);
        if (source == nullptr) {
            return VoidResult::createOk();
        }
        const OptionalResult<T> value = source->getValue(transaction);
        if (!value.has_value()) {
            return VoidResult::createError("Unable to set value!",
                                           utils::format("unknown property {} value", getPropertyId().getIdString()));
        }
        if (!value->isOk()) {
            return value->toVoidResult();
        }
        return setValue(value->getValue(), transaction);
    }

    RankedValidationResult validateSourcePropertyValueForWrite(
        PropertyId source, const PropertyValues::Transaction& transaction) const override {
        const OptionalResult<T> value = transaction.getValue<T>(source);
        if (!value.has_value()) {
            return RankedValidationResult::createError(
                "Invalid value!", utils::format("property: {} value unknown", source.getIdString()));
        }
        if (!value->isOk()) {
            return RankedValidationResult::createError(
                "Invalid value!",
                utils::format("property: {} error: {}", source.getIdString(), value->getDetailErrorMessage()));
        }
        return validateValueForWrite(value->getValue(), transaction);
    }

    // Touches, then a copy of what the slot holds (empty without a slot of T).
    virtual OptionalResult<T> getValue(const PropertyValues::Transaction& transaction) {
        touch(transaction);
        return transaction.getValue<T>(getPropertyId());
    }

    virtual VoidResult setValue(const T& value, const PropertyValues::Transaction& transaction) = 0;

    // The slot's own check, then every dependency validator as if the write had
    // happened. The first unacceptable outcome ends the check; the first warning is kept.
    virtual RankedValidationResult validateValueForWrite(const T& value,
                                                         const PropertyValues::Transaction& transaction) const {
        const VoidResult own = validateValue(value, transaction);
        if (!own.isOk()) {
            return RankedValidationResult::createError(own);
        }
        touchDependentProperties(transaction);
        std::optional<RankedValidationResult> kept;
        for (const auto& validator : getDependencyValidators()) {
            RankedValidationResult outcome = validator->validateWhatIf(getPropertyId(), value, transaction);
            if (!outcome.isAcceptable()) {
                return outcome;
            }
            if (!kept && !outcome.getResult().isOk()) {
                kept = std::move(outcome);
            }
        }
        return kept ? *kept : RankedValidationResult::createOk();
    }

    // The slot's validator; OK without a slot of T or without a validator.
    virtual VoidResult validateValue(const T& value, const PropertyValues::Transaction& transaction) const {
        const PropertyValue<T>* slot = findSlot(transaction);
        if (slot == nullptr || !slot->getValidator()) {
            return VoidResult::createOk();
        }
        return slot->getValidator()(value);
    }

    // Called by the kinds right before a new result is stored.
    virtual void beforeValueUpdate(const OptionalResult<T>& newResult, const PropertyValues::Transaction& transaction) {}

    // Asks the property set to fetch the properties the validators watch that
    // hold nothing yet; checked just before each request.
    void touchDependentProperties(const PropertyValues::Transaction& transaction) const {
        for (const auto& validator : getDependencyValidators()) {
            for (const auto& id : validator->getPropertyIds()) {
                if (id == getPropertyId() || transaction.hasValueResult(id)) {
                    continue;
                }
                touchRequested(id.getInternalId());
            }
        }
    }

protected:
    // The slot counts only when it holds exactly T (enum and arithmetic slots included).
    PropertyValue<T>* findSlot(const PropertyValues::Transaction& transaction) const {
        return dynamic_cast<PropertyValue<T>*>(transaction.getPropertyValue(getPropertyId()));
    }
};

} // namespace core

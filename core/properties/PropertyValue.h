#pragma once

#include <functional>
#include <string>

#include "core/OptionalResult.h"
#include "core/properties/PropertyValueBase.h"
#include "core/properties/PropertyValueText.h"
#include "core/properties/PropertyValues.h"

namespace core {

// Typed value slot: nothing yet, an error, or a value of T; plus the property's
// validator (applied by the adapters before a write, never by the slot) and an
// optional text converter. Signals exactly when the held result changes.
template <typename T>
class PropertyValue : public PropertyValueBase {
public:
    using Validator = std::function<VoidResult(const T&)>;
    using Converter = std::function<std::string(const T&)>;

    // An empty validator accepts every value.
    PropertyValue(PropertyId propertyId, const Validator& validator)
        : PropertyValueBase(propertyId), m_validator(validator) {}

    // Set once, right after construction, before the slot is registered.
    void setConverter(Converter converter) { m_converter = std::move(converter); }

    OptionalResult<T> getCurrentValue() const { return m_currentValue; }
    // Read without copying large values.
    const OptionalResult<T>& getCurrentValueRef() const { return m_currentValue; }
    const Validator& getValidator() const { return m_validator; }

    // Stores and signals once when the result differs; the validator is not applied.
    void setCurrentValue(const OptionalResult<T>& value) {
        if (areEqual(m_currentValue, value)) {
            return;
        }
        m_currentValue = value;
        valueChanged(getPropertyId().getInternalId());
    }

    void resetValue() override {
        if (!m_currentValue.has_value()) {
            return;
        }
        m_currentValue.reset();
        valueChanged(getPropertyId().getInternalId());
    }

    bool hasValueResult() const override { return m_currentValue.has_value(); }

    VoidResult getValidationResult() const override {
        if (m_currentValue.has_value() && !m_currentValue->isOk()) {
            return m_currentValue->toVoidResult();
        }
        return VoidResult::createOk();
    }

    std::string getValueAsString() const override { return convertToString(m_currentValue); }

    bool valueEquals(const PropertyValueBase* other) const override {
        const auto* typed = dynamic_cast<const PropertyValue<T>*>(other);
        return typed != nullptr && areEqual(m_currentValue, typed->m_currentValue);
    }

    // "" for nothing and for errors; the converter when set; else T's built-in text.
    virtual std::string convertToString(const OptionalResult<T>& value) const {
        if (!value.hasOkValue()) {
            return std::string();
        }
        if (m_converter) {
            return m_converter(value->getValue());
        }
        if constexpr (text::HAS_BUILT_IN_TEXT<T>) {
            return text::toText(value->getValue());
        } else {
            return std::string();
        }
    }

    // Equal when both are empty, or both hold equal results (messages, info by
    // identity) with equal values by T's own equality, so a NaN never equals itself.
    static bool areEqual(const OptionalResult<T>& a, const OptionalResult<T>& b) {
        if (a.has_value() != b.has_value()) {
            return false;
        }
        if (!a.has_value()) {
            return true;
        }
        if (!(static_cast<const Result&>(*a) == static_cast<const Result&>(*b))) {
            return false;
        }
        if (a->hasValue() != b->hasValue()) {
            return false;
        }
        return !a->hasValue() || a->getValue() == b->getValue();
    }

protected:
    const Converter& getConverter() const { return m_converter; }

private:
    OptionalResult<T> m_currentValue;
    Validator m_validator;
    Converter m_converter;
};

template <typename T>
OptionalResult<T> PropertyValues::Transaction::getValue(const PropertyId& id) const {
    const auto* slot = dynamic_cast<const PropertyValue<T>*>(getPropertyValue(id));
    if (slot == nullptr) {
        return OptionalResult<T>();
    }
    return slot->getCurrentValue();
}

} // namespace core

#pragma once

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Format.h"
#include "core/properties/PropertyValue.h"

namespace core {

// Slot of a number within [minimum, maximum], both inclusive. A minimum above
// the maximum makes every number invalid.
template <typename T>
class PropertyValueArithmetic : public PropertyValue<T> {
public:
    PropertyValueArithmetic(PropertyId propertyId, T minValue, T maxValue,
                            const typename PropertyValue<T>::Validator& extraValidator)
        : PropertyValue<T>(propertyId,
                           [minValue, maxValue, extraValidator](const T& value) {
                               return validateRange(value, minValue, maxValue, extraValidator);
                           }),
          m_minValue(minValue), m_maxValue(maxValue) {}

    T getMinValue() const { return m_minValue; }
    T getMaxValue() const { return m_maxValue; }

private:
    static VoidResult validateRange(const T& value, T minValue, T maxValue,
                                    const typename PropertyValue<T>::Validator& extraValidator) {
        bool outOfRange = value < minValue || value > maxValue;
        if constexpr (std::is_floating_point_v<T>) {
            // A NaN compares false both ways; written to a register it would end in
            // an undefined float-to-integer conversion.
            outOfRange = outOfRange || std::isnan(value);
        }
        if (outOfRange) {
            return VoidResult::createError("Value out of range!",
                                           utils::format("value: {} min: {} max: {}", value, minValue, maxValue));
        }
        return extraValidator ? extraValidator(value) : VoidResult::createOk();
    }

    T m_minValue;
    T m_maxValue;
};

template <typename T>
std::vector<T> PropertyValues::Transaction::getMinAndMaxValidValues(const PropertyId& id) const {
    const auto* slot = dynamic_cast<const PropertyValueArithmetic<T>*>(getPropertyValue(id));
    if (slot == nullptr) {
        return {};
    }
    return {slot->getMinValue(), slot->getMaxValue()};
}

} // namespace core

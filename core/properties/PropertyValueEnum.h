#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

#include "core/Format.h"
#include "core/properties/PropertyValue.h"

namespace core {

// Slot of an enumeration item. Only the items of the name table are valid for
// the property; their names are the text form. The validator reads this slot's
// table, so the slot stays where it was created.
template <typename E>
class PropertyValueEnum : public PropertyValue<E> {
public:
    PropertyValueEnum(PropertyId propertyId, const std::map<E, std::string>& names,
                      const typename PropertyValue<E>::Validator& extraValidator)
        : PropertyValue<E>(propertyId,
                           [this, extraValidator](const E& item) { return validateItem(item, extraValidator); }),
          m_names(names) {}

    const std::map<E, std::string>& getNames() const { return m_names; }

    std::string convertToString(const OptionalResult<E>& value) const override {
        if (!value.hasOkValue()) {
            return std::string();
        }
        if (this->getConverter()) {
            return this->getConverter()(value->getValue());
        }
        // An item the table lacks (a caller's cast) shows as its number.
        const auto found = m_names.find(value->getValue());
        return found != m_names.end() ? found->second : utils::format("{}", static_cast<int64_t>(value->getValue()));
    }

private:
    VoidResult validateItem(const E& item, const typename PropertyValue<E>::Validator& extraValidator) const {
        if (m_names.find(item) == m_names.end()) {
            return VoidResult::createError("Value is not valid for this property!",
                                           utils::format("value: {}", static_cast<int64_t>(item)));
        }
        return extraValidator ? extraValidator(item) : VoidResult::createOk();
    }

    std::map<E, std::string> m_names;
};

} // namespace core

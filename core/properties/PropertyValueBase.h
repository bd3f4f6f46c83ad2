#pragma once

#include <cstdint>
#include <string>

#include <boost/signals2/signal.hpp>

#include "core/Result.h"
#include "core/properties/PropertyId.h"

namespace core {

// The value slot of one property in a value store. Slots have no lock: they are
// read and changed only inside a store transaction. Slots are never copied; the
// typed slots' validators may refer to the slot itself.
class PropertyValueBase {
public:
    explicit PropertyValueBase(PropertyId propertyId) : m_propertyId(propertyId) {}
    PropertyValueBase(const PropertyValueBase&) = delete;
    PropertyValueBase& operator=(const PropertyValueBase&) = delete;
    virtual ~PropertyValueBase() = default;

    PropertyId getPropertyId() const { return m_propertyId; }

    // Forgets the held value or error; signals only when something was held.
    virtual void resetValue() = 0;
    // True for a held value and for a held error.
    virtual bool hasValueResult() const = 0;
    // The held error, else OK.
    virtual VoidResult getValidationResult() const = 0;
    // "" for nothing held and for an error.
    virtual std::string getValueAsString() const = 0;
    // Null and slots of another value type are never equal.
    virtual bool valueEquals(const PropertyValueBase* other) const = 0;

    // Emitted on every real change of the held result, with the property's internal
    // id, synchronously on the changing thread while the store's lock is held.
    boost::signals2::signal<void(uint64_t)> valueChanged;

private:
    PropertyId m_propertyId;
};

} // namespace core

#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "core/properties/PropertyId.h"
#include "core/properties/PropertyValues.h"
#include "core/properties/RankedValidationResult.h"

namespace core {

// A rule over several properties. It re-validates whenever a watched value
// changes in the store (inside that store transaction, under the store's lock)
// and keeps the latest outcome; before a write it judges a proposed value as if
// the property already held it. Validation never reaches the device.
class PropertyDependencyValidator {
public:
    // Yields a reference to the owner's flag; while it is true, value changes
    // do not re-validate. May be empty.
    using IgnoreStateFunction = std::function<const bool&()>;

    PropertyDependencyValidator(const std::set<PropertyId>& propertyIds, const std::shared_ptr<PropertyValues>& values,
                                IgnoreStateFunction ignoreState);
    PropertyDependencyValidator(const PropertyDependencyValidator&) = delete;
    PropertyDependencyValidator& operator=(const PropertyDependencyValidator&) = delete;
    virtual ~PropertyDependencyValidator() = default;

    const std::set<PropertyId>& getPropertyIds() const { return m_propertyIds; }
    const RankedValidationResult& getValidationResult() const { return m_validationResult; }
    // Stores a result that differs and then signals once per watched id, in id order.
    void setValidationResult(const RankedValidationResult& result);

    // Always judged: the ignore state does not apply to writes.
    template <typename T>
    RankedValidationResult validateWhatIf(const PropertyId& id, const T& value, PropertyValues::Transaction transaction) {
        const std::any proposed = value;
        return validateWhatIfImpl(id, proposed, std::move(transaction));
    }

    boost::signals2::signal<void(uint64_t)> validationChanged;

protected:
    virtual RankedValidationResult validateImpl(PropertyValues::Transaction transaction) = 0;
    virtual RankedValidationResult validateWhatIfImpl(const PropertyId& id, const std::any& value,
                                                      PropertyValues::Transaction transaction) = 0;

private:
    void onPropertyValueChanged(uint64_t internalId, const PropertyValues::Transaction& transaction);

    std::set<PropertyId> m_propertyIds;
    IgnoreStateFunction m_ignoreState;
    RankedValidationResult m_validationResult;
    // Cut on destruction, so the store never calls a destroyed validator.
    boost::signals2::scoped_connection m_storeConnection;
};

} // namespace core

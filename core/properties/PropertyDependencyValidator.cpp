/*
 * Hooks the validator to the store's valueChanged signal, re-runs the subclass check when a
 * watched property changes, and emits validationChanged for every watched id only when the kept
 * outcome changes.
 */
#include "core/properties/PropertyDependencyValidator.h"

namespace core {

PropertyDependencyValidator::PropertyDependencyValidator(const std::set<PropertyId>& propertyIds,
                                                         const std::shared_ptr<PropertyValues>& values,
                                                         IgnoreStateFunction ignoreState)
    : m_propertyIds(propertyIds), m_ignoreState(std::move(ignoreState)) {
    // Only the connection is kept, not the values pointer.
    m_storeConnection = values->valueChanged.connect(
        [this](uint64_t internalId, const PropertyValues::Transaction& transaction) {
            onPropertyValueChanged(internalId, transaction);
        });
}

void PropertyDependencyValidator::onPropertyValueChanged(uint64_t internalId,
                                                         const PropertyValues::Transaction& transaction) {
    if (m_ignoreState && m_ignoreState()) {
        return;
    }
    // Internal ids unknown to the registry, and properties outside the watched set, are ignored.
    const auto id = PropertyId::getPropertyIdByInternalId(internalId);
    if (!id || m_propertyIds.count(*id) == 0) {
        return;
    }
    setValidationResult(validateImpl(transaction));
}

void PropertyDependencyValidator::setValidationResult(const RankedValidationResult& result) {
    // An equal result is dropped, so a re-check that yields the same outcome emits nothing.
    if (result == m_validationResult) {
        return;
    }
    m_validationResult = result;
    for (const auto& id : m_propertyIds) {
        validationChanged(id.getInternalId());
    }
}

} // namespace core

/*
 * Status and dependency bookkeeping shared by all property adapters. The status function maps a
 * device type to a device status, which is kept in m_deviceStatus. An optional value constraint
 * can then narrow that status through limitStatus. setStatus stores the result, clears unreadable
 * values and signals the change. The constraint is re-evaluated whenever the value store reports a
 * change to one of its source properties. Dependency validators are collected together with the
 * ids they watch, apart from this adapter's own id.
 */
#include "core/properties/PropertyAdapterBase.h"

namespace core {

namespace {

// Each readable or writable part survives only when both grant it; anything but
// 1, 2 or 3 grants nothing.
PropertyAdapterBase::Status limitStatus(PropertyAdapterBase::Status status, PropertyAdapterBase::Status constraint) {
    // Status is treated as a bit mask: bit 1 is readable and bit 2 is writable. Example:
    // READABLE_AND_WRITABLE (3) & READABLE (1) gives READABLE, while WRITABLE (2) & READABLE (1)
    // gives 0, which is NOT_AVAILABLE.
    const int32_t granted = (constraint >= 1 && constraint <= 3) ? constraint : 0;
    return static_cast<PropertyAdapterBase::Status>(static_cast<int32_t>(status) & granted);
}

} // namespace

PropertyAdapterBase::PropertyAdapterBase(PropertyId propertyId, const StatusFunction& statusFunction)
    : m_propertyId(propertyId), m_statusFunction(statusFunction) {}

PropertyAdapterBase::Status PropertyAdapterBase::getStatus(const PropertyValues::Transaction& transaction) const {
    // Touching can fetch a source value. That fetch may raise the value-changed signal and update
    // m_status before it is read below.
    for (const auto& source : m_constraintSources) {
        source->touch(transaction);
    }
    return m_status;
}

bool PropertyAdapterBase::isReadable(const PropertyValues::Transaction& transaction) const {
    return isReadableStatus(getStatus(transaction));
}

bool PropertyAdapterBase::isWritable(const PropertyValues::Transaction& transaction) const {
    return isWritableStatus(getStatus(transaction));
}

bool PropertyAdapterBase::isActiveForDeviceType(const std::optional<DeviceType>& deviceType) const {
    // Without a status function the adapter counts as inactive for every device type.
    return m_statusFunction && m_statusFunction(deviceType) != NOT_AVAILABLE;
}

std::string PropertyAdapterBase::getValueAsString(const PropertyValues::Transaction& transaction) {
    touch(transaction);
    return transaction.getValueAsString(m_propertyId);
}

void PropertyAdapterBase::setStatus(Status status, const PropertyValues::Transaction& transaction) {
    if (status == m_status) {
        return;
    }
    m_status = status;
    // The value is reset before statusChanged fires, so listeners never find a value held under a
    // status that cannot be read.
    if (!isReadableStatus(status)) {
        // No stale value stays readable.
        transaction.resetValue(m_propertyId);
    }
    statusChanged(m_propertyId.getInternalId(), status);
}

void PropertyAdapterBase::updateStatusDeviceChanged(const std::optional<DeviceType>& deviceType,
                                                    const PropertyValues::Transaction& transaction) {
    if (!m_statusFunction) {
        return;
    }
    // The device status is cached, so later value-driven updates reapply the constraint without
    // calling the status function again.
    m_deviceStatus = m_statusFunction(deviceType);
    updateStatusValueChanged(transaction);
}

void PropertyAdapterBase::updateStatusValueChanged(const PropertyValues::Transaction& transaction) {
    Status status = m_deviceStatus;
    if (m_statusConstraint) {
        status = limitStatus(status, m_statusConstraint(transaction));
    }
    setStatus(status, transaction);
}

void PropertyAdapterBase::setStatusConstraintByValuesFunction(
    const StatusConstraint& constraint, const std::vector<std::shared_ptr<PropertyAdapterBase>>& sources,
    PropertyValues* values) {
    m_statusConstraint = constraint;
    m_constraintSources = sources;
    // Only internal ids are kept, so the handler can filter store changes without holding any
    // PropertyId objects.
    std::set<uint64_t> sourceIds;
    for (const auto& source : sources) {
        sourceIds.insert(source->getPropertyId().getInternalId());
    }
    // The handler captures this. It is safe only because m_constraintConnection is a scoped
    // connection, which ends with the adapter.
    m_constraintConnection = values->valueChanged.connect(
        [this, sourceIds](uint64_t internalId, const PropertyValues::Transaction& transaction) {
            if (sourceIds.count(internalId) != 0) {
                updateStatusValueChanged(transaction);
            }
        });
}

void PropertyAdapterBase::addDependencyValidator(const std::shared_ptr<PropertyDependencyValidator>& validator) {
    m_dependencyValidators.push_back(validator);
    for (const auto& id : validator->getPropertyIds()) {
        // The adapter's own id is left out, and the set removes duplicates watched by several
        // validators.
        if (id != m_propertyId) {
            m_validationDependencyIds.insert(id);
        }
    }
}

std::vector<RankedValidationResult> PropertyAdapterBase::getValueDependencyValidationResults() const {
    std::vector<RankedValidationResult> results;
    for (const auto& validator : m_dependencyValidators) {
        // Anything that is not OK is collected, including warnings as well as errors.
        if (!validator->getValidationResult().getResult().isOk()) {
            results.push_back(validator->getValidationResult());
        }
    }
    return results;
}

} // namespace core

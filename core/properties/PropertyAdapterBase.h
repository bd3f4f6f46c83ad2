#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "core/DeviceType.h"
#include "core/Result.h"
#include "core/connection/AddressRange.h"
#include "core/properties/PropertyDependencyValidator.h"
#include "core/properties/PropertyId.h"
#include "core/properties/PropertyValues.h"
#include "core/properties/RankedValidationResult.h"

namespace core {

// Root of every property adapter: binds one property id to where its value comes
// from. It holds no value (the value store does), but the status that says
// whether the property can be read and written now, the dependency validators,
// and the signals through which the property set learns what happened. Every
// operation that takes a store transaction runs under the store's lock.
class PropertyAdapterBase : public std::enable_shared_from_this<PropertyAdapterBase> {
public:
    enum Status : int32_t {
        NOT_AVAILABLE = 0,
        READABLE = 1,
        WRITABLE = 2,
        READABLE_AND_WRITABLE = 3,
    };

    // Empty: the adapter is active for no device type.
    using StatusFunction = std::function<Status(const std::optional<DeviceType>&)>;
    // Limits the device status by the values of other properties.
    using StatusConstraint = std::function<Status(const PropertyValues::Transaction&)>;

    PropertyAdapterBase(PropertyId propertyId, const StatusFunction& statusFunction);
    PropertyAdapterBase(const PropertyAdapterBase&) = delete;
    PropertyAdapterBase& operator=(const PropertyAdapterBase&) = delete;
    virtual ~PropertyAdapterBase() = default;

    PropertyId getPropertyId() const { return m_propertyId; }

    static bool isReadableStatus(Status status) { return status == READABLE || status == READABLE_AND_WRITABLE; }
    static bool isWritableStatus(Status status) { return status == WRITABLE || status == READABLE_AND_WRITABLE; }

    // Touches the constraint sources first, so a missing source value gets fetched
    // (and, in direct mode, the constraint re-evaluated) before the answer.
    Status getStatus(const PropertyValues::Transaction& transaction) const;
    bool isReadable(const PropertyValues::Transaction& transaction) const;
    bool isWritable(const PropertyValues::Transaction& transaction) const;
    bool isActiveForDeviceType(const std::optional<DeviceType>& deviceType) const;

    // Touches, then gives the store's text of the property.
    std::string getValueAsString(const PropertyValues::Transaction& transaction);

    virtual const std::type_info& getTypeInfo() const = 0;
    // Fetches the value when it is missing or worth fetching again.
    virtual void touch(const PropertyValues::Transaction& transaction) = 0;
    // Fetches a held value again.
    virtual void invalidateValue(const PropertyValues::Transaction& transaction) = 0;
    // Fetches the value now.
    virtual void refreshValue(const PropertyValues::Transaction& transaction) = 0;
    // Writes this property with the current value of another adapter.
    virtual VoidResult setValueAccording(PropertyAdapterBase* other, const PropertyValues::Transaction& transaction) = 0;
    // Would the source's stored value be accepted as a write to this property?
    virtual RankedValidationResult validateSourcePropertyValueForWrite(
        PropertyId source, const PropertyValues::Transaction& transaction) const = 0;
    virtual VoidResult getLastWriteResult() const = 0;
    // Drops the held value, so that the next read goes to where the value comes from.
    virtual void resetValue(const PropertyValues::Transaction& transaction) { transaction.resetValue(m_propertyId); }
    // The device memory the adapter uses; none here.
    virtual connection::AddressRanges getAddressRanges() const { return {}; }
    // The properties the value is computed from; none here.
    virtual std::set<PropertyId> getSourcePropertyIds() const { return {}; }
    // A status that is not readable drops the held value; signals only real changes.
    virtual void setStatus(Status status, const PropertyValues::Transaction& transaction);

    // Does nothing without a status function.
    void updateStatusDeviceChanged(const std::optional<DeviceType>& deviceType,
                                   const PropertyValues::Transaction& transaction);
    void updateStatusValueChanged(const PropertyValues::Transaction& transaction);
    // Replaces any earlier constraint. Not evaluated now: only at the next device
    // change, source value change or status refresh.
    void setStatusConstraintByValuesFunction(const StatusConstraint& constraint,
                                             const std::vector<std::shared_ptr<PropertyAdapterBase>>& sources,
                                             PropertyValues* values);

    void addDependencyValidator(const std::shared_ptr<PropertyDependencyValidator>& validator);
    const std::vector<std::shared_ptr<PropertyDependencyValidator>>& getDependencyValidators() const {
        return m_dependencyValidators;
    }
    // The ids the validators watch, without this adapter's own.
    const std::set<PropertyId>& getValidationDependencyPropertyIds() const { return m_validationDependencyIds; }
    // The validators' stored results that are not OK (warnings included), in the
    // order the validators were added.
    std::vector<RankedValidationResult> getValueDependencyValidationResults() const;

    void addSubsidiaryAdaptersPropertyId(PropertyId id) { m_subsidiaryAdapterIds.insert(id); }
    void removeSubsidiaryAdaptersPropertyId(PropertyId id) { m_subsidiaryAdapterIds.erase(id); }
    const std::set<PropertyId>& getSubsidiaryAdaptersPropertyIds() const { return m_subsidiaryAdapterIds; }

    // All three carry internal ids of property ids and run on the emitting thread.
    boost::signals2::signal<void(uint64_t, Status)> statusChanged;
    // Outcome of a device write; an empty general message means success.
    boost::signals2::signal<void(uint64_t, const std::string&, const std::string&)> writeResult;
    // Another property that should be fetched now.
    boost::signals2::signal<void(uint64_t)> touchRequested;

private:
    PropertyId m_propertyId;
    StatusFunction m_statusFunction;
    Status m_deviceStatus = NOT_AVAILABLE;
    StatusConstraint m_statusConstraint;
    std::vector<std::shared_ptr<PropertyAdapterBase>> m_constraintSources;
    Status m_status = NOT_AVAILABLE;
    std::vector<std::shared_ptr<PropertyDependencyValidator>> m_dependencyValidators;
    std::set<PropertyId> m_validationDependencyIds;
    std::set<PropertyId> m_subsidiaryAdapterIds;
    boost::signals2::scoped_connection m_constraintConnection;
};

} // namespace core

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <span>
#include <thread>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "core/DeadlockDetectionMutex.h"
#include "core/DeviceType.h"
#include "core/OptionalResult.h"
#include "core/Result.h"
#include "core/Version.h"
#include "core/connection/AddressRange.h"
#include "core/connection/IDeviceInterface.h"
#include "core/connection/MemorySpace.h"
#include "core/properties/AddressRangeMap.h"
#include "core/properties/IMainThreadIndicator.h"
#include "core/properties/ITaskManager.h"
#include "core/properties/PropertyAdapterBase.h"
#include "core/properties/PropertyAdapterValue.h"
#include "core/properties/PropertyDependencyValidator.h"
#include "core/properties/PropertyId.h"
#include "core/properties/PropertyValueBase.h"
#include "core/properties/PropertyValues.h"
#include "core/properties/RankedValidationResult.h"
#include "core/properties/TransactionSummary.h"

namespace core {

// The property set of one camera model: adapters, value store, task manager and
// device interface. Every access goes through a transaction, which holds the set's
// mutex and then the store's lock (neither re-entrant): a thread holding a
// transaction passes it on and never opens a second one of the same set.
// Always owned by a shared pointer of its concrete class; the factory sets the weak
// self reference (setSelf) before adapters are added.
class Properties {
public:
    enum Mode : int32_t {
        DIRECT = 0,
        QUEUED = 1, // at most 8 tasks at a time
    };

    class TransactionData;
    class PropertiesTransactionData;
    class TaskResultTransactionData;
    class ConnectionExclusiveTransactionData;
    class ConnectionStateTransactionData;

    // Copyable; the transaction ends when the last copy goes. One thread at a time.
    class PropertiesTransaction {
    public:
        explicit PropertiesTransaction(const std::shared_ptr<PropertiesTransactionData>& data);

        const std::shared_ptr<Properties>& getProperties() const;
        const PropertyValues::Transaction& getValuesTransaction() const;
        // One per transaction (the summary's included): a second throws std::future_error.
        LifetimeChecker getLifetimeChecker() const;
        std::set<PropertyId> getAllProperyIds() const;
        // The id's own adapter, else the only one among its equivalent ids; not owning.
        PropertyAdapterBase* getPropertyAdapter(PropertyId id) const;
        bool hasProperty(PropertyId id) const;
        bool isPropertyActiveForCurrentDevice(PropertyId id) const;
        std::optional<Version> getPropertyRequiredVersion(PropertyId id) const;
        // May read the firmware version from the device.
        bool isPropertyAllowedByVersion(PropertyId id) const;
        const std::type_info& getPropertyTypeInfo(PropertyId id) const;
        bool isPropertyReadable(PropertyId id) const;
        bool isPropertyWritable(PropertyId id) const;
        bool isPropertyEnabled(PropertyId id) const;
        void touch(PropertyId id) const;
        void refreshValue(PropertyId id) const;
        void invalidateValue(PropertyId id) const;
        void refreshStatus(PropertyId id) const;
        // The next read goes to the device; a component's reset empties its composite too.
        void resetValue(PropertyId id) const;
        bool hasValueResult(PropertyId id) const;
        bool areValuesEqual(PropertyId a, PropertyId b) const;
        std::string getValueAsString(PropertyId id) const;
        VoidResult getPropertyValidationResult(PropertyId id) const;
        VoidResult getLastWriteResult(PropertyId id) const;
        std::vector<RankedValidationResult> getValueDependencyValidationResults(PropertyId id) const;
        const std::set<PropertyId>& getValidationDependencyPropertyIds(PropertyId id) const;
        VoidResult setValueAccording(PropertyId target, PropertyId source) const;
        RankedValidationResult validateSourcePropertyValueForWrite(PropertyId target, PropertyId source) const;
        // Ready once the refresh changed the value (at once in direct mode).
        std::future<void> refreshValueAsync(PropertyId id) const;

        // Exact type match: another T reads empty, and writes OK changing nothing.
        template <typename T>
        OptionalResult<T> getValue(PropertyId id) const;
        template <typename T>
        VoidResult setValue(PropertyId id, const T& value) const;

        // Raw device access as tasks of the manager in force (ordered with property
        // tasks by address). The span is copied; a dropped task breaks the promise.
        template <typename T>
        std::future<ValueResult<std::vector<T>>> readDataSimple(uint32_t address, size_t count) const;
        template <typename T>
        std::future<ValueResult<std::vector<T>>> readDataWithProgress(uint32_t address, size_t count,
                                                                       ProgressTask progress) const;
        // A SECRET payload (key, password) stays out of every log on its way.
        template <typename T>
        std::future<VoidResult> writeDataSimple(
            std::span<const T> data, uint32_t address,
            connection::PayloadVisibility visibility = connection::PayloadVisibility::VISIBLE) const;
        template <typename T>
        std::future<VoidResult> writeDataWithProgress(
            std::span<const T> data, uint32_t address, ProgressTask progress,
            connection::PayloadVisibility visibility = connection::PayloadVisibility::VISIBLE) const;

        // [address, address + count * size - 1], one address when that wraps or is empty.
        static connection::AddressRanges rawTaskRanges(uint32_t address, size_t count, size_t elementSize);

    private:
        template <typename T>
        std::future<ValueResult<std::vector<T>>> queueRead(uint32_t address, size_t count,
                                                           std::optional<ProgressTask> progress) const;
        template <typename T>
        std::future<VoidResult> queueWrite(std::span<const T> data, uint32_t address, ProgressTask progress,
                                           connection::PayloadVisibility visibility) const;

        std::shared_ptr<PropertiesTransactionData> m_data;
    };

    // Where a device task stores what it read or wrote.
    class TaskResultTransaction {
    public:
        explicit TaskResultTransaction(const std::shared_ptr<TransactionData>& data);
        explicit TaskResultTransaction(const std::shared_ptr<TaskResultTransactionData>& data);
        // Throws std::bad_optional_access when there is nothing to store into.
        const PropertyValues::Transaction& getValuesTransaction() const;

    private:
        std::shared_ptr<TransactionData> m_transactionData;
        std::shared_ptr<TaskResultTransactionData> m_taskResultData;
    };

    // The change collector behind every transaction; its end publishes a summary.
    class TransactionData {
    public:
        TransactionData(const std::shared_ptr<Properties>& set, const PropertyValues::Transaction& valuesTransaction);
        TransactionData(const TransactionData&) = delete;
        TransactionData& operator=(const TransactionData&) = delete;
        ~TransactionData();

        const std::shared_ptr<Properties>& getProperties() const { return m_properties; }
        const std::optional<PropertyValues::Transaction>& getValuesTransaction() const { return m_valuesTransaction; }
        const std::shared_ptr<std::promise<bool>>& getLifetimeObject() const { return m_lifetime; }
        // Empty gives the store's lock up, keeping the ids it changed.
        void setValuesTransaction(const std::optional<PropertyValues::Transaction>& transaction);
        void setConnectionChanged() { m_connectionChanged = true; }
        void addPropertiesValuesChanged(const std::set<PropertyId>& ids);
        void addPropertyStatusChanged(PropertyId id) { m_statusesChanged.insert(id); }
        void addPropertyWriteFinished(PropertyId id, const VoidResult& result);
        // At most once per property and transaction.
        void touchDependentProperty(PropertyId id);
        // Throws std::out_of_range when id has no adapter of its own.
        void touchProperty(PropertyId id);

    private:
        std::shared_ptr<Properties> m_properties;
        std::optional<PropertyValues::Transaction> m_valuesTransaction;
        bool m_connectionChanged = false;
        std::set<PropertyId> m_valuesChanged;
        std::set<PropertyId> m_statusesChanged;
        std::set<PropertyId> m_valuesWritten;
        std::map<PropertyId, VoidResult> m_writeErrors;
        std::set<PropertyId> m_touchedDependents;
        std::shared_ptr<std::promise<bool>> m_lifetime;
    };

    // Owns the set's mutex, which the creating thread has locked.
    class PropertiesTransactionData : public TransactionData {
    public:
        PropertiesTransactionData(const std::shared_ptr<Properties>& set,
                                  const PropertyValues::Transaction& valuesTransaction);
        ~PropertiesTransactionData();
    };

    class TaskResultTransactionData {
    public:
        TaskResultTransactionData(const std::shared_ptr<Properties>& set,
                                  const PropertyValues::Transaction& valuesTransaction);
        TaskResultTransactionData(const TaskResultTransactionData&) = delete;
        TaskResultTransactionData& operator=(const TaskResultTransactionData&) = delete;
        // Hands the changed ids to the transaction current at this moment.
        ~TaskResultTransactionData();
        const PropertyValues::Transaction& getValuesTransaction() const { return *m_valuesTransaction; }

    private:
        std::shared_ptr<Properties> m_properties;
        std::optional<PropertyValues::Transaction> m_valuesTransaction;
    };

    // The device to itself: the main manager is paused and a temporary direct one
    // runs every task at once on the holder's thread.
    class ConnectionExclusiveTransaction {
    public:
        ConnectionExclusiveTransaction(const std::shared_ptr<ConnectionExclusiveTransactionData>& data,
                                       const PropertiesTransaction& transaction);
        const PropertiesTransaction& getPropertiesTransaction() const { return m_transaction; }
        VoidResult setNonexclusiveMode(Mode mode) const;

        // Run at once by the temporary direct manager; a dropped task gives
        // "Reading interrupted" / "Writing interrupted".
        template <typename T>
        ValueResult<std::vector<T>> readData(uint32_t address, size_t count) const;
        template <typename T>
        ValueResult<std::vector<T>> readDataWithProgress(uint32_t address, size_t count, ProgressTask progress) const;
        // SECRET keeps the payload out of every log of both channels.
        template <typename T>
        VoidResult writeData(std::span<const T> data, uint32_t address,
                             connection::PayloadVisibility visibility = connection::PayloadVisibility::VISIBLE) const;
        template <typename T>
        VoidResult writeDataWithProgress(
            std::span<const T> data, uint32_t address, ProgressTask progress,
            connection::PayloadVisibility visibility = connection::PayloadVisibility::VISIBLE) const;

        // Writes, then reads back from the device until the value equals the written
        // one; gives up after 100 ms (at least one read-back is made).
        template <typename T>
        VoidResult setValueAndConfirm(PropertyId id, const T& value) const;

    private:
        friend class Properties;
        std::shared_ptr<ConnectionExclusiveTransactionData> m_data;
        PropertiesTransaction m_transaction; // released first
    };

    class ConnectionExclusiveTransactionData {
    public:
        ConnectionExclusiveTransactionData(const std::shared_ptr<PropertiesTransactionData>& data,
                                           bool cancelRunningTasks);
        ConnectionExclusiveTransactionData(const ConnectionExclusiveTransactionData&) = delete;
        ConnectionExclusiveTransactionData& operator=(const ConnectionExclusiveTransactionData&) = delete;
        ~ConnectionExclusiveTransactionData();
        const std::shared_ptr<Properties>& getProperties() const { return m_data->getProperties(); }
        const std::shared_ptr<PropertiesTransactionData>& getTransactionData() const { return m_data; }

    private:
        std::shared_ptr<PropertiesTransactionData> m_data;
        std::optional<ITaskManager::PauseTasks> m_pause;
    };

    // Connect or disconnect: new tasks are blocked, the device type is recorded here
    // and installed in the set at the end, which then touches the after-connect list.
    class ConnectionStateTransactionData {
    public:
        explicit ConnectionStateTransactionData(const std::shared_ptr<PropertiesTransactionData>& data);
        ConnectionStateTransactionData(const ConnectionStateTransactionData&) = delete;
        ConnectionStateTransactionData& operator=(const ConnectionStateTransactionData&) = delete;
        ~ConnectionStateTransactionData();
        const std::shared_ptr<Properties>& getProperties() const { return m_data->getProperties(); }
        connection::IDeviceInterface* getDeviceInterface();
        const std::optional<DeviceType>& getCurrentDeviceType() const { return m_deviceType; }
        void setCurrentDeviceType(const std::optional<DeviceType>& type);
        // Reuses the open exclusive transaction; takes no lock.
        ConnectionExclusiveTransaction createConnectionExclusiveTransaction() const;

    private:
        std::shared_ptr<PropertiesTransactionData> m_data;
        std::optional<ITaskManager::StopAndBlockTasks> m_stop;
        std::optional<DeviceType> m_deviceType;
    };

    // Turns a device-bound adapter's read or write into a task of the manager in force.
    // Never keeps its set alive; a queued task does until it has run.
    class AdapterTaskCreator {
    public:
        using TransactionFunction = std::function<TaskResultTransaction()>;
        using SimpleFunction =
            std::function<VoidResult(connection::IDeviceInterface*, const TransactionFunction&)>;
        using ProgressFunction =
            std::function<VoidResult(connection::IDeviceInterface*, ProgressController, const TransactionFunction&)>;

        explicit AdapterTaskCreator(const std::weak_ptr<Properties>& properties) : m_properties(properties) {}

        // Empty when the set is gone.
        std::shared_ptr<Properties> getProperties() const { return m_properties.lock(); }

        void createTaskSimple(const connection::AddressRanges& ranges, const SimpleFunction& fn,
                              ITaskManager::TaskType type) const;
        void createTaskWithProgress(const connection::AddressRanges& ranges, const ProgressFunction& fn,
                                    ITaskManager::TaskType type) const;
        void createFileTaskWithProgress(PropertyId id, const std::string& fileName, const ProgressFunction& fn,
                                        ITaskManager::TaskType type) const;

        void createTaskSimpleRead(const connection::AddressRanges& ranges, const SimpleFunction& fn) const {
            createTaskSimple(ranges, fn, ITaskManager::READ_PROPERTY);
        }
        void createTaskSimpleWrite(const connection::AddressRanges& ranges, const SimpleFunction& fn) const {
            createTaskSimple(ranges, fn, ITaskManager::WRITE_PROPERTY);
        }
        void createTaskWithProgressRead(const connection::AddressRanges& ranges, const ProgressFunction& fn) const {
            createTaskWithProgress(ranges, fn, ITaskManager::READ_PROPERTY);
        }
        void createTaskWithProgressWrite(const connection::AddressRanges& ranges, const ProgressFunction& fn) const {
            createTaskWithProgress(ranges, fn, ITaskManager::WRITE_PROPERTY);
        }
        void createFileTaskWithProgressRead(PropertyId id, const std::string& fileName,
                                            const ProgressFunction& fn) const {
            createFileTaskWithProgress(id, fileName, fn, ITaskManager::READ_FILE);
        }
        void createFileTaskWithProgressWrite(PropertyId id, const std::string& fileName,
                                             const ProgressFunction& fn) const {
            createFileTaskWithProgress(id, fileName, fn, ITaskManager::WRITE_FILE);
        }

    private:
        // Empty (and logged) when the set is gone.
        std::shared_ptr<Properties> lockSet() const;

        std::weak_ptr<Properties> m_properties;
    };

    Properties(const std::shared_ptr<connection::IDeviceInterface>& device, Mode mode,
               const std::shared_ptr<IMainThreadIndicator>& indicator);
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;
    virtual ~Properties() = default;

    // Called once by the factory, right after construction.
    void setSelf(const std::shared_ptr<Properties>& self) { m_self = self; }
    const std::weak_ptr<Properties>& getSelf() const { return m_self; }

    virtual PropertiesTransaction createPropertiesTransaction();
    // Empty when the set's mutex was not obtained in time.
    virtual std::optional<PropertiesTransaction> tryCreatePropertiesTransaction(const std::chrono::nanoseconds& timeout);
    virtual ConnectionExclusiveTransaction createConnectionExclusiveTransaction(bool cancelRunningTasks);
    // Touches the ids, then polls every 50 ms until each holds a value or an error.
    virtual VoidResult tryLoadProperties(const std::set<PropertyId>& ids, const std::chrono::nanoseconds& timeout);
    virtual void refreshProperties(const std::set<PropertyId>& ids, std::optional<PropertiesTransaction>& transaction);
    virtual const std::shared_ptr<ProgressNotifier>& getCommunicationProgressNotifier() const;
    // The type being set up while a connection-state transaction is open.
    virtual const std::optional<DeviceType>& getCurrentDeviceType(const PropertiesTransaction& transaction) const;
    virtual connection::MemorySpace getCurrentMemorySpace(const PropertiesTransaction& transaction) const;
    virtual std::vector<PropertyId>& getPropertiesToTouchAfterConnect(const PropertiesTransaction& transaction);
    virtual void setPropertiesToTouchAfterConnect(const std::vector<PropertyId>& ids,
                                                  const PropertiesTransaction& transaction);
    virtual void onCurrentDeviceTypeChanged() {}
    // Emits transactionFinished unless nothing changed.
    virtual void onTransactionFinished(const TransactionSummary& summary);
    virtual const std::map<PropertyId, Version>& getVersionedPropertyIds() const = 0;

    // Virtual so that a set can supply managers of its own; the constructor's first
    // main manager is always the plain one.
    virtual std::shared_ptr<ITaskManager> createNewTaskManager(Mode mode);
    Mode getMode(const ITaskManager* manager) const;
    // Refused while queued tasks wait.
    VoidResult setNonexclusiveMode(Mode mode);
    // The temporary manager while an exclusive transaction is open, else the main one.
    ITaskManager* getTaskManager();
    const ITaskManager* getTaskManager() const;

    const std::shared_ptr<PropertyValues>& getPropertyValues() const { return m_values; }
    const std::map<PropertyId, std::shared_ptr<PropertyAdapterBase>>& getPropertyAdapters() const {
        return m_adapters;
    }
    // Each adapter's own ranges joined with those of its sources' adapters; a source
    // without an adapter adds nothing.
    std::map<PropertyId, connection::AddressRanges> getAdapterRangesWithSources() const;
    connection::IDeviceInterface* getDeviceInterface() { return m_device.get(); }
    const connection::IDeviceInterface* getDeviceInterface() const { return m_device.get(); }
    const std::optional<DeviceType>& getDeviceType() const { return m_deviceType; }

    // Registry: called while building the set or inside a connection transaction.
    // A second adapter under a registered id is not stored, but its ranges are mapped
    // and its signals connected.
    void addValueAdapter(const std::shared_ptr<PropertyValueBase>& value,
                         const std::shared_ptr<PropertyAdapterBase>& adapter);
    void removeValueAdapter(PropertyId id);
    // Throws std::out_of_range when a watched id has no adapter of its own.
    void addPropertyDependencyValidator(const std::shared_ptr<PropertyDependencyValidator>& validator);

    void mapAdapterAddressRanges(const std::shared_ptr<PropertyAdapterBase>& adapter);
    void unmapAdapterAddressRanges(const std::shared_ptr<PropertyAdapterBase>& adapter);
    std::set<PropertyId> getMappedPropertiesInConflict(const connection::AddressRange& range, DeviceType type) const;
    // Drops the cached values stored at those addresses (after a raw write).
    void invalidateProperties(const connection::AddressRanges& ranges);

    void setCurrentDeviceType(const std::optional<DeviceType>& type, const PropertyValues::Transaction& valuesTransaction);
    bool isVersionedPropertyAllowed(PropertyId id, Version firmware) const;

    std::shared_ptr<PropertiesTransactionData> createPropertiesTransactionData();
    // For a caller that already holds the set's mutex.
    std::shared_ptr<PropertiesTransactionData> createPropertiesTransactionDataImpl();
    TaskResultTransaction getTaskResultTransaction();
    std::shared_ptr<ConnectionStateTransactionData> createConnectionStateTransactionData();
    std::shared_ptr<ConnectionStateTransactionData>
    createConnectionStateTransactionDataFromConnectionExclusiveTransaction(
        const ConnectionExclusiveTransaction& exclusive);

    boost::signals2::signal<void(const TransactionSummary&)> transactionFinished;

protected:
    // Runs on a thread that found the set's mutex held, right before it waits for it:
    // the seam where a test hands the lock over.
    virtual void onTransactionWait() {}

private:
    friend class TransactionData;
    friend class TaskResultTransactionData;
    friend class ConnectionExclusiveTransactionData;
    friend class ConnectionStateTransactionData;

    const char* waitingThreadName() const;
    std::shared_ptr<TransactionData> currentTransactionData() const { return m_currentTransactionData.lock(); }

    std::weak_ptr<Properties> m_self;
    std::shared_ptr<ITaskManager> m_mainTaskManager;
    std::shared_ptr<ITaskManager> m_temporaryTaskManager;
    std::shared_ptr<connection::IDeviceInterface> m_device;
    std::shared_ptr<IMainThreadIndicator> m_indicator;
    std::shared_ptr<PropertyValues> m_values;
    std::map<PropertyId, std::shared_ptr<PropertyAdapterBase>> m_adapters;
    std::weak_ptr<TransactionData> m_currentTransactionData;
    std::weak_ptr<TaskResultTransactionData> m_currentTaskResultData;
    std::weak_ptr<ConnectionStateTransactionData> m_currentConnectionStateData;
    std::weak_ptr<ConnectionExclusiveTransactionData> m_currentExclusiveData;
    DeadlockDetectionMutex m_mutex;
    std::optional<DeviceType> m_deviceType;
    std::vector<PropertyId> m_propertiesToTouchAfterConnect;
    std::map<DeviceType, connection::AddressRangeMap<PropertyId>> m_addressRangeMaps;
};

template <typename T>
OptionalResult<T> Properties::PropertiesTransaction::getValue(PropertyId id) const {
    PropertyAdapterBase* adapter = getPropertyAdapter(id);
    if (adapter == nullptr || !isPropertyActiveForCurrentDevice(id)) {
        return OptionalResult<T>::createError(
            "Unsupported property!", "Requested property id does not exist for current device: " + id.getIdString(),
            nullptr);
    }
    auto* typed = dynamic_cast<PropertyAdapterValue<T>*>(adapter);
    if (typed == nullptr) {
        return {};
    }
    return typed->getValue(getValuesTransaction());
}

template <typename T>
VoidResult Properties::PropertiesTransaction::setValue(PropertyId id, const T& value) const {
    PropertyAdapterBase* adapter = getPropertyAdapter(id);
    if (adapter == nullptr) {
        return VoidResult::createError(
            "Unsupported property!", "Requested property id does not exist for current device: " + id.getIdString(),
            nullptr);
    }
    auto* typed = dynamic_cast<PropertyAdapterValue<T>*>(adapter);
    if (typed == nullptr) {
        return VoidResult::createOk();
    }
    return typed->setValue(value, getValuesTransaction());
}

} // namespace core

#include "core/properties/PropertiesDeviceAccess.h"

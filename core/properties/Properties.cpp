/*
 * Holds a device's property adapters and their values, and serialises access to them through
 * transactions that hold the set's mutex. Device work goes through a task manager, either queued
 * or direct. A connection-exclusive transaction pauses the main manager and routes work through a
 * temporary direct one; a connection-state transaction also stops new tasks and applies a device
 * type. Each transaction collects status, value, write and connection changes and reports them
 * once, when its data is destroyed. Wild writes reported by a manager reset the values of
 * properties whose ranges overlap, looked up in one range map per device type.
 */
#include "core/properties/Properties.h"

#include <exception>
#include <mutex>
#include <thread>

#include "core/ElapsedTimer.h"
#include "core/Format.h"
#include "core/Logging.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/TaskManagerDirect.h"
#include "core/properties/TaskManagerQueued.h"

namespace core {

Properties::Properties(const std::shared_ptr<connection::IDeviceInterface>& device, Mode mode,
                       const std::shared_ptr<IMainThreadIndicator>& indicator)
    : m_device(device), m_indicator(indicator), m_values(PropertyValues::createInstance()) {
    m_mainTaskManager = Properties::createNewTaskManager(mode); // no virtual dispatch while constructing
}

// Carries the existing progress notifier over, so its listeners survive a mode change; while the
// constructor runs there is no main manager yet, and the new manager keeps its own notifier.
std::shared_ptr<ITaskManager> Properties::createNewTaskManager(Mode mode) {
    std::shared_ptr<ProgressNotifier> notifier;
    if (m_mainTaskManager) {
        notifier = getCommunicationProgressNotifier();
    }
    std::shared_ptr<ITaskManager> manager;
    if (mode != DIRECT) {
        manager = TaskManagerQueued::createInstance(m_device, 8);
    } else {
        manager = TaskManagerDirect::createInstance(m_device);
    }
    if (notifier) {
        manager->setProgressNotifier(notifier);
    }
    // The slot captures this, which is why the set disconnects a manager's slots before dropping
    // it.
    manager->wildWriteFinished.connect(
        [this](const connection::AddressRanges& ranges) { invalidateProperties(ranges); });
    return manager;
}

Properties::Mode Properties::getMode(const ITaskManager* manager) const {
    // Any manager that is not a TaskManagerQueued counts as DIRECT, a null pointer included.
    return dynamic_cast<const TaskManagerQueued*>(manager) != nullptr ? QUEUED : DIRECT;
}

VoidResult Properties::setNonexclusiveMode(Mode mode) {
    const Mode current = getMode(m_mainTaskManager.get());
    // Every mode other than DIRECT is treated as queued.
    const Mode wanted = mode != DIRECT ? QUEUED : DIRECT;
    if (wanted == current) {
        return VoidResult::createOk();
    }
    if (current == QUEUED) {
        // Switching is refused while tasks still wait in the queue; the second member of
        // getTaskCount is that waiting count.
        const auto waiting = static_cast<TaskManagerQueued*>(m_mainTaskManager.get())->getTaskCount().second;
        if (waiting != 0) {
            return VoidResult::createError("Unable to change mode!", utils::format("waiting tasks count: {}", waiting),
                                           nullptr);
        }
    }
    // The old manager may still be held elsewhere, for example by a block handle; disconnecting
    // keeps its wild writes from resetting this set's values.
    m_mainTaskManager->wildWriteFinished.disconnect_all_slots();
    m_mainTaskManager = createNewTaskManager(wanted);
    return VoidResult::createOk();
}

ITaskManager* Properties::getTaskManager() {
    // While a connection-exclusive transaction lives, work goes to its temporary direct manager
    // instead of the main one.
    return m_temporaryTaskManager ? m_temporaryTaskManager.get() : m_mainTaskManager.get();
}

const ITaskManager* Properties::getTaskManager() const {
    return m_temporaryTaskManager ? m_temporaryTaskManager.get() : m_mainTaskManager.get();
}

const std::shared_ptr<ProgressNotifier>& Properties::getCommunicationProgressNotifier() const {
    return m_mainTaskManager->getProgressNotifier();
}

const std::optional<DeviceType>& Properties::getCurrentDeviceType(const PropertiesTransaction&) const {
    // During a connection-state transaction the device type it is going to apply is reported, not
    // the one in force.
    if (auto state = m_currentConnectionStateData.lock()) {
        return state->getCurrentDeviceType();
    }
    return m_deviceType;
}

connection::MemorySpace Properties::getCurrentMemorySpace(const PropertiesTransaction&) const {
    return connection::MemorySpace();
}

std::vector<PropertyId>& Properties::getPropertiesToTouchAfterConnect(const PropertiesTransaction&) {
    return m_propertiesToTouchAfterConnect;
}

void Properties::setPropertiesToTouchAfterConnect(const std::vector<PropertyId>& ids, const PropertiesTransaction&) {
    m_propertiesToTouchAfterConnect = ids;
}

void Properties::onTransactionFinished(const TransactionSummary& summary) {
    // Listeners hear only of transactions that changed something.
    if (!summary.getTransactionChanges().isEmpty()) {
        transactionFinished(summary);
    }
}

void Properties::addValueAdapter(const std::shared_ptr<PropertyValueBase>& value,
                                 const std::shared_ptr<PropertyAdapterBase>& adapter) {
    // The value joins the store first; then the adapter's ranges are mapped and the adapter is
    // recorded under its id.
    m_values->addProperty(value);
    mapAdapterAddressRanges(adapter);
    m_adapters.emplace(adapter->getPropertyId(), adapter);
    // Notifications land in the transaction running now; outside one there is nowhere to go.
    auto withData = [this](uint64_t internalId, const std::function<void(TransactionData&, PropertyId)>& action) {
        // Internal ids with no known PropertyId are dropped, like notifications that arrive
        // outside a transaction.
        const auto id = PropertyId::getPropertyIdByInternalId(internalId);
        auto data = currentTransactionData();
        if (id && data) {
            action(*data, *id);
        }
    };
    adapter->statusChanged.connect([withData](uint64_t internalId, PropertyAdapterBase::Status) {
        withData(internalId, [](TransactionData& data, PropertyId id) { data.addPropertyStatusChanged(id); });
    });
    adapter->writeResult.connect([withData](uint64_t internalId, const std::string& general, const std::string& detail) {
        withData(internalId, [&](TransactionData& data, PropertyId id) {
            // An empty general text means the write succeeded; otherwise both texts form the
            // error.
            data.addPropertyWriteFinished(id, general.empty() ? VoidResult::createOk()
                                                              : VoidResult::createError(general, detail, nullptr));
        });
    });
    adapter->touchRequested.connect([withData](uint64_t internalId) {
        withData(internalId, [](TransactionData& data, PropertyId id) { data.touchDependentProperty(id); });
    });
}

void Properties::removeValueAdapter(PropertyId id) {
    auto entry = m_adapters.find(id);
    // Unknown ids are ignored.
    if (entry == m_adapters.end()) {
        return;
    }
    auto adapter = entry->second;
    unmapAdapterAddressRanges(adapter);
    // The slots capture this, so they are cut before the adapter can outlive its place in the set.
    adapter->statusChanged.disconnect_all_slots();
    adapter->touchRequested.disconnect_all_slots();
    adapter->writeResult.disconnect_all_slots();
    m_values->removeProperty(id);
    m_adapters.erase(entry);
}

void Properties::addPropertyDependencyValidator(const std::shared_ptr<PropertyDependencyValidator>& validator) {
    for (const auto& id : validator->getPropertyIds()) {
        // at throws std::out_of_range when the validator names a property without an adapter;
        // adapters visited before that one keep the validator.
        m_adapters.at(id)->addDependencyValidator(validator);
    }
}

void Properties::mapAdapterAddressRanges(const std::shared_ptr<PropertyAdapterBase>& adapter) {
    const auto ranges = adapter->getAddressRanges();
    // Adapters without ranges are mapped for no device type.
    if (ranges.getRanges().empty()) {
        return;
    }
    for (const auto& type : DeviceType::getAllDeviceTypes()) {
        if (!adapter->isActiveForDeviceType(type)) {
            continue;
        }
        auto& map = m_addressRangeMaps[type];
        // Each range on its own: a refused one does not keep the others out.
        for (const auto& range : ranges.getRanges()) {
            // Example: with ranges A and B, where B overlaps an existing key that is not equal to
            // it, A is mapped and B is refused; a single addRanges call holding both would map
            // neither.
            map.addRanges(connection::AddressRanges(range), adapter->getPropertyId());
        }
    }
}

void Properties::unmapAdapterAddressRanges(const std::shared_ptr<PropertyAdapterBase>& adapter) {
    // The id is removed from every device type's map, whether or not the adapter was active for
    // that type; keys left without values disappear.
    for (auto& [type, map] : m_addressRangeMaps) {
        map.removeRanges(adapter->getPropertyId());
    }
}

std::set<PropertyId> Properties::getMappedPropertiesInConflict(const connection::AddressRange& range,
                                                               DeviceType type) const {
    auto map = m_addressRangeMaps.find(type);
    if (map == m_addressRangeMaps.end()) {
        // A device type with nothing mapped yields no conflicts.
        return {};
    }
    return map->second.getOverlap(connection::AddressRanges(range));
}

void Properties::invalidateProperties(const connection::AddressRanges& ranges) {
    // Without a current device type there is no map to consult, so a wild write resets nothing.
    if (!m_deviceType) {
        return;
    }
    auto map = m_addressRangeMaps.find(*m_deviceType);
    if (map == m_addressRangeMaps.end()) {
        return;
    }
    const auto ids = map->second.getOverlap(ranges);
    if (ids.empty()) {
        return;
    }
    // One task-result transaction covers all the resets, so listeners hear of them together.
    auto transaction = getTaskResultTransaction();
    for (const auto& id : ids) {
        transaction.getValuesTransaction().resetValue(id);
    }
}

void Properties::setCurrentDeviceType(const std::optional<DeviceType>& type,
                                      const PropertyValues::Transaction& valuesTransaction) {
    // An unchanged type does nothing, so adapters are not updated twice.
    if (type == m_deviceType) {
        return;
    }
    m_deviceType = type;
    // onCurrentDeviceTypeChanged runs before the adapters update their statuses against the new
    // type.
    onCurrentDeviceTypeChanged();
    for (const auto& [id, adapter] : m_adapters) {
        adapter->updateStatusDeviceChanged(m_deviceType, valuesTransaction);
    }
    // The connection change is recorded only when a transaction is current.
    if (auto data = currentTransactionData()) {
        data->setConnectionChanged();
    }
}

bool Properties::isVersionedPropertyAllowed(PropertyId id, Version firmware) const {
    if (!id.isVersioned()) {
        return true;
    }
    const auto& versions = getVersionedPropertyIds();
    auto required = versions.find(id);
    // A versioned id missing from the table is refused; otherwise the firmware must not be older
    // than the required version, so a firmware equal to it passes.
    return required != versions.end() && !(firmware < required->second);
}

VoidResult Properties::tryLoadProperties(const std::set<PropertyId>& ids, const std::chrono::nanoseconds& timeout) {
    {
        // The touches go out in a transaction that is closed before polling starts, so the set's
        // mutex is free between polls.
        auto transaction = createPropertiesTransaction();
        for (const auto& id : ids) {
            transaction.touch(id);
        }
    }
    ElapsedTimer timer(timeout);
    for (;;) {
        bool loaded = true;
        {
            auto transaction = createPropertiesTransaction();
            for (const auto& id : ids) {
                // Each poll opens a fresh transaction and stops at the first id that still has no
                // value result.
                if (!transaction.hasValueResult(id)) {
                    loaded = false;
                    break;
                }
            }
        }
        if (loaded) {
            return VoidResult::createOk();
        }
        // The timeout is checked only after a failed poll, so values present at the last poll
        // still count as success.
        if (timer.timedOut()) {
            return VoidResult::createError("Read parameters error!",
                                           utils::format("timedout: {}ms", timer.getElapsedMilliseconds()), nullptr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void Properties::refreshProperties(const std::set<PropertyId>& ids, std::optional<PropertiesTransaction>& transaction) {
    // value() throws std::bad_optional_access when no transaction is passed; without a device type
    // nothing is touched.
    if (!getCurrentDeviceType(transaction.value())) {
        return;
    }
    for (const auto& id : ids) {
        transaction->touch(id);
    }
}

const char* Properties::waitingThreadName() const {
    // Without an indicator, every thread is reported as "Other".
    return m_indicator && m_indicator->isInGuiThread() ? "GUI" : "Other";
}

Properties::PropertiesTransaction Properties::createPropertiesTransaction() {
    ElapsedTimer timer;
    // Only a thread that found the mutex held has waited: an uncontended lock is not
    // reported, however long a busy machine kept the thread from running.
    if (!m_mutex.try_lock()) {
        onTransactionWait();
        m_mutex.lock();
        // Waits of 1 ms or less are not logged.
        if (timer.getElapsedMilliseconds() > 1) {
            LOG_PROPERTIES(DEBUG) << utils::format("transaction created - thread: {} waited: {}ms",
                                                   waitingThreadName(), timer.getElapsedMilliseconds());
        }
    }
    return PropertiesTransaction(createPropertiesTransactionDataImpl());
}

std::optional<Properties::PropertiesTransaction>
Properties::tryCreatePropertiesTransaction(const std::chrono::nanoseconds& timeout) {
    // On timeout nothing is locked and no transaction exists; unlike createPropertiesTransaction,
    // this neither calls onTransactionWait nor logs the wait.
    if (!m_mutex.try_lock_for(timeout)) {
        return std::nullopt;
    }
    return PropertiesTransaction(createPropertiesTransactionDataImpl());
}

std::shared_ptr<Properties::PropertiesTransactionData> Properties::createPropertiesTransactionData() {
    // Blocks with neither the wait hook nor wait logging.
    m_mutex.lock();
    return createPropertiesTransactionDataImpl();
}

// The caller must already hold m_mutex; the data made here takes over unlocking it in its
// destructor.
std::shared_ptr<Properties::PropertiesTransactionData> Properties::createPropertiesTransactionDataImpl() {
    ElapsedTimer timer;
    std::shared_ptr<PropertiesTransactionData> data;
    try {
        auto valuesTransaction = m_values->createTransaction();
        // A delay here comes from the value store's own transaction, not from the set's mutex.
        if (timer.getElapsedMilliseconds() > 1) {
            LOG_PROPERTIES(WARNING) << utils::format("lock adapters DELAY! - thread: {} waited: {}ms",
                                                     waitingThreadName(), timer.getElapsedMilliseconds());
        }
        data = std::make_shared<PropertiesTransactionData>(m_self.lock(), valuesTransaction);
    } catch (...) {
        // The data owns the mutex only once it exists.
        m_mutex.unlock();
        throw;
    }
    // Recorded as current, so adapter notifications and task results reach it.
    m_currentTransactionData = data;
    return data;
}

Properties::TaskResultTransaction Properties::getTaskResultTransaction() {
    // A direct manager runs the task on the caller's thread, inside the transaction already
    // current, so that data is reused; if none is current, getValuesTransaction on the result
    // throws.
    if (getMode(getTaskManager()) == DIRECT) {
        return TaskResultTransaction(currentTransactionData());
    }
    // Queued tasks do not take the set's mutex here; they open their own value-store transaction.
    auto valuesTransaction = m_values->createTransaction();
    if (currentTransactionData()) {
        // With a transaction current, the task's changed ids are folded into it when the task data
        // is destroyed.
        auto data = std::make_shared<TaskResultTransactionData>(m_self.lock(), valuesTransaction);
        m_currentTaskResultData = data;
        return TaskResultTransaction(data);
    }
    // Otherwise the task's data becomes the current transaction and reports its changes itself
    // when destroyed.
    auto data = std::make_shared<TransactionData>(m_self.lock(), valuesTransaction);
    m_currentTransactionData = data;
    return TaskResultTransaction(data);
}

Properties::ConnectionExclusiveTransaction Properties::createConnectionExclusiveTransaction(bool cancelRunningTasks) {
    if (!m_mutex.try_lock()) {
        m_mutex.lock();
    }
    auto data = createPropertiesTransactionDataImpl();
    // Constructing the exclusive data pauses the main manager and installs the temporary direct
    // one before the transaction is handed out.
    auto exclusive = std::make_shared<ConnectionExclusiveTransactionData>(data, cancelRunningTasks);
    m_currentExclusiveData = exclusive;
    return ConnectionExclusiveTransaction(exclusive, PropertiesTransaction(data));
}

std::shared_ptr<Properties::ConnectionStateTransactionData> Properties::createConnectionStateTransactionData() {
    if (!m_mutex.try_lock()) {
        m_mutex.lock();
    }
    // The state data stops task adding on the main manager and applies its device type while it is
    // constructed.
    auto state = std::make_shared<ConnectionStateTransactionData>(createPropertiesTransactionDataImpl());
    m_currentConnectionStateData = state;
    return state;
}

std::shared_ptr<Properties::ConnectionStateTransactionData>
Properties::createConnectionStateTransactionDataFromConnectionExclusiveTransaction(
    const ConnectionExclusiveTransaction& exclusive) {
    // A state transaction already alive is returned as it is.
    if (auto state = m_currentConnectionStateData.lock()) {
        return state;
    }
    // Shares the exclusive transaction's data, so no second lock is taken on the mutex.
    auto state = std::make_shared<ConnectionStateTransactionData>(exclusive.m_data->getTransactionData());
    m_currentConnectionStateData = state;
    return state;
}

// ---- change collectors ----

Properties::TransactionData::TransactionData(const std::shared_ptr<Properties>& set,
                                             const PropertyValues::Transaction& valuesTransaction)
    : m_properties(set), m_valuesTransaction(valuesTransaction), m_lifetime(std::make_shared<std::promise<bool>>()) {}

Properties::TransactionData::~TransactionData() {
    // Ids gathered from store transactions already closed are merged with those of the one still
    // open.
    std::set<PropertyId> valuesChanged = m_valuesChanged;
    if (m_valuesTransaction) {
        const auto& changed = m_valuesTransaction->getPropertiesChanged();
        valuesChanged.insert(changed.begin(), changed.end());
    }
    // The store transaction is closed before listeners run, so they do not run inside it.
    m_valuesTransaction.reset();
    auto changes = std::make_shared<const TransactionChanges>(m_statusesChanged, valuesChanged, m_valuesWritten,
                                                              m_writeErrors, m_connectionChanged);
    // Data without a set records its changes but reports them nowhere.
    if (!m_properties) {
        return;
    }
    // A destructor lets nothing out: a throwing listener must not end the process.
    try {
        TransactionSummary summary(changes, m_lifetime);
        m_properties->onTransactionFinished(summary);
    } catch (const std::exception& error) {
        LOG_PROPERTIES(WARNING) << utils::format("transaction finished listener failed: {}", error.what());
    } catch (...) {
        LOG_PROPERTIES(WARNING) << "transaction finished listener failed";
    }
}

void Properties::TransactionData::setValuesTransaction(const std::optional<PropertyValues::Transaction>& transaction) {
    // Passing nullopt closes the open store transaction and keeps its changed ids, and does
    // nothing when none is open; passing a transaction installs it.
    if (m_valuesTransaction && !transaction) {
        addPropertiesValuesChanged(m_valuesTransaction->getPropertiesChanged());
        m_valuesTransaction.reset();
    } else if (transaction) {
        m_valuesTransaction = transaction;
    }
}

void Properties::TransactionData::addPropertiesValuesChanged(const std::set<PropertyId>& ids) {
    m_valuesChanged.insert(ids.begin(), ids.end());
}

void Properties::TransactionData::addPropertyWriteFinished(PropertyId id, const VoidResult& result) {
    // A successful write is recorded as written; a failure replaces any earlier error for the same
    // id.
    if (result.isOk()) {
        m_valuesWritten.insert(id);
    } else {
        m_writeErrors.insert_or_assign(id, result);
    }
}

void Properties::TransactionData::touchDependentProperty(PropertyId id) {
    // Each dependent is touched at most once per transaction, so properties that request touches
    // of each other do not loop.
    if (m_touchedDependents.insert(id).second) {
        touchProperty(id);
    }
}

void Properties::TransactionData::touchProperty(PropertyId id) {
    // at throws std::out_of_range for an id without an adapter.
    auto& adapter = m_properties->m_adapters.at(id);
    if (m_valuesTransaction) {
        adapter->touch(*m_valuesTransaction);
    } else if (auto taskData = m_properties->m_currentTaskResultData.lock()) {
        adapter->touch(taskData->getValuesTransaction());
    }
}

Properties::PropertiesTransactionData::PropertiesTransactionData(const std::shared_ptr<Properties>& set,
                                                                 const PropertyValues::Transaction& valuesTransaction)
    : TransactionData(set, valuesTransaction) {}

// The derived destructor body runs before the base one, so the mutex is already free when
// TransactionData reports to listeners.
Properties::PropertiesTransactionData::~PropertiesTransactionData() { getProperties()->m_mutex.unlock(); }

Properties::TaskResultTransactionData::TaskResultTransactionData(const std::shared_ptr<Properties>& set,
                                                                 const PropertyValues::Transaction& valuesTransaction)
    : m_properties(set), m_valuesTransaction(valuesTransaction) {}

Properties::TaskResultTransactionData::~TaskResultTransactionData() {
    // Changed ids go to the transaction current at destruction, if there is one; otherwise they
    // are not reported.
    if (auto data = m_properties->currentTransactionData()) {
        data->addPropertiesValuesChanged(m_valuesTransaction->getPropertiesChanged());
    }
    m_valuesTransaction.reset();
}

Properties::TaskResultTransaction::TaskResultTransaction(const std::shared_ptr<TransactionData>& data)
    : m_transactionData(data) {}

Properties::TaskResultTransaction::TaskResultTransaction(const std::shared_ptr<TaskResultTransactionData>& data)
    : m_taskResultData(data) {}

const PropertyValues::Transaction& Properties::TaskResultTransaction::getValuesTransaction() const {
    if (m_taskResultData) {
        return m_taskResultData->getValuesTransaction();
    }
    // With neither kind of data this throws; value() also throws when the data's store transaction
    // is closed.
    if (!m_transactionData) {
        throw std::bad_optional_access();
    }
    return m_transactionData->getValuesTransaction().value();
}

// ---- connection transactions ----

Properties::ConnectionExclusiveTransaction::ConnectionExclusiveTransaction(
    const std::shared_ptr<ConnectionExclusiveTransactionData>& data, const PropertiesTransaction& transaction)
    : m_data(data), m_transaction(transaction) {}

VoidResult Properties::ConnectionExclusiveTransaction::setNonexclusiveMode(Mode mode) const {
    return m_data->getProperties()->setNonexclusiveMode(mode);
}

Properties::ConnectionExclusiveTransactionData::ConnectionExclusiveTransactionData(
    const std::shared_ptr<PropertiesTransactionData>& data, bool cancelRunningTasks)
    : m_data(data) {
    Properties& set = *m_data->getProperties();
    // Tasks finishing meanwhile store their results under the store's lock.
    m_data->setValuesTransaction(std::nullopt);
    m_pause.emplace(set.m_mainTaskManager->getOrCreatePauseTasksObject(cancelRunningTasks));
    m_data->setValuesTransaction(set.m_values->createTransaction());
    // Created after the pause is in force, so work the set issues from here on runs directly on
    // the caller's thread.
    set.m_temporaryTaskManager = set.createNewTaskManager(DIRECT);
}

Properties::ConnectionExclusiveTransactionData::~ConnectionExclusiveTransactionData() {
    Properties& set = *m_data->getProperties();
    // Slots are cut before the temporary manager is dropped, and it is gone before releasing the
    // pause lets the main manager run again.
    if (set.m_temporaryTaskManager) {
        set.m_temporaryTaskManager->wildWriteFinished.disconnect_all_slots();
    }
    set.m_temporaryTaskManager.reset();
    m_pause.reset();
}

Properties::ConnectionStateTransactionData::ConnectionStateTransactionData(
    const std::shared_ptr<PropertiesTransactionData>& data)
    : m_data(data) {
    Properties& set = *m_data->getProperties();
    // Same order as in the exclusive constructor: the store transaction is closed while running
    // tasks are waited for, then reopened.
    m_data->setValuesTransaction(std::nullopt);
    m_stop.emplace(set.m_mainTaskManager->getOrCreateStopAndBlockTasksObject());
    m_data->setValuesTransaction(set.m_values->createTransaction());
    // Applies the state's recorded device type to the set at once.
    set.setCurrentDeviceType(m_deviceType, *m_data->getValuesTransaction());
}

Properties::ConnectionStateTransactionData::~ConnectionStateTransactionData() {
    Properties& set = *m_data->getProperties();
    // The inner exclusive transaction, kept past the stop: adding is unblocked
    // before its pause lets the main manager run again.
    std::shared_ptr<ConnectionExclusiveTransactionData> inner;
    try {
        // The type recorded during the state is applied before the post-connect touches, so
        // adapters see it.
        set.setCurrentDeviceType(m_deviceType, *m_data->getValuesTransaction());
        // Reuses a live exclusive transaction or creates one over this state's data, which pauses
        // the main manager if nothing has paused it yet.
        const auto exclusive = createConnectionExclusiveTransaction();
        inner = set.m_currentExclusiveData.lock();
        const auto ids = set.m_propertiesToTouchAfterConnect;
        for (const auto& id : ids) {
            exclusive.getPropertiesTransaction().touch(id);
        }
    } catch (const std::exception& error) {
        // Failures are logged and not rethrown; the stop and the pause are released either way.
        LOG_PROPERTIES(WARNING) << utils::format("connection state end failed: {}", error.what());
    }
    m_stop.reset();
    inner.reset();
}

connection::IDeviceInterface* Properties::ConnectionStateTransactionData::getDeviceInterface() {
    return getProperties()->getDeviceInterface();
}

void Properties::ConnectionStateTransactionData::setCurrentDeviceType(const std::optional<DeviceType>& type) {
    // Only records the type and marks the connection changed; the set receives it when the state
    // ends.
    if (type != m_deviceType) {
        m_data->setConnectionChanged();
        m_deviceType = type;
    }
}

Properties::ConnectionExclusiveTransaction
Properties::ConnectionStateTransactionData::createConnectionExclusiveTransaction() const {
    Properties& set = *m_data->getProperties();
    // An exclusive transaction already alive is shared, wrapped with its own transaction data.
    if (auto exclusive = set.m_currentExclusiveData.lock()) {
        return ConnectionExclusiveTransaction(exclusive, PropertiesTransaction(exclusive->getTransactionData()));
    }
    // Built over the state's data without cancelling running tasks, and with no new lock on the
    // mutex.
    auto exclusive = std::make_shared<ConnectionExclusiveTransactionData>(m_data, false);
    set.m_currentExclusiveData = exclusive;
    return ConnectionExclusiveTransaction(exclusive, PropertiesTransaction(m_data));
}

std::map<PropertyId, connection::AddressRanges> Properties::getAdapterRangesWithSources() const {
    std::map<PropertyId, connection::AddressRanges> result;
    for (const auto& [id, adapter] : m_adapters) {
        // Each entry holds the adapter's own ranges combined with those of its source properties;
        // sources without an adapter add nothing.
        connection::AddressRanges ranges = adapter->getAddressRanges();
        for (const PropertyId& source : adapter->getSourcePropertyIds()) {
            if (const auto found = m_adapters.find(source); found != m_adapters.end()) {
                ranges = connection::AddressRanges(ranges, found->second->getAddressRanges());
            }
        }
        result.emplace(id, ranges);
    }
    return result;
}

} // namespace core

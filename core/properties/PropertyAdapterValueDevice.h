#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "core/Format.h"
#include "core/Logging.h"
#include "core/connection/AddressRange.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyAdapterValue.h"

namespace core {

// Base of every adapter whose value lives on the device: reads and writes become
// device tasks of the owning set, their outcomes are stored back into the slot,
// and the last write outcome is kept until the next write or until the property
// stops being writable. Kinds say how a task is made (addReadTask/addWriteTask).
// Tasks hold the adapter weakly: a set may drop adapters while tasks wait. A
// write the manager drops unrun is a failed write like any other.
template <typename T>
class PropertyAdapterValueDevice : public PropertyAdapterValue<T> {
public:
    using Status = PropertyAdapterBase::Status;
    using StatusFunction = PropertyAdapterBase::StatusFunction;
    using Transform = std::function<T(const T&, const PropertyValues::Transaction&)>;

    PropertyAdapterValueDevice(PropertyId propertyId, const StatusFunction& statusFunction,
                               const Properties::AdapterTaskCreator& taskCreator,
                               const connection::AddressRanges& addressRanges, const Transform& transform = {})
        : PropertyAdapterValue<T>(propertyId, statusFunction), m_taskCreator(taskCreator),
          m_addressRanges(addressRanges), m_transform(transform) {
        // Connected first, so the set already sees the reset result when told of the change.
        this->statusChanged.connect([this](uint64_t, Status status) {
            if (!PropertyAdapterBase::isWritableStatus(status)) {
                m_lastWriteResult = VoidResult::createOk();
            }
        });
    }

    void refreshValue(const PropertyValues::Transaction& transaction) override {
        if (!this->isReadable(transaction)) {
            return;
        }
        addReadTask();
        this->touchDependentProperties(transaction);
    }

    VoidResult getLastWriteResult() const override { return m_lastWriteResult; }
    connection::AddressRanges getAddressRanges() const override { return m_addressRanges; }

    VoidResult setValue(const T& value, const PropertyValues::Transaction& transaction) override {
        if (!this->isWritable(transaction)) {
            return VoidResult::createError(
                "Unable to write!",
                utils::format("adapter in non-writable mode - property: {}", this->getPropertyId().getIdString()));
        }
        const T candidate = m_transform ? m_transform(value, transaction) : value;
        const RankedValidationResult validation = this->validateValueForWrite(candidate, transaction);
        if (!validation.isAcceptable()) {
            return validation.getResult();
        }
        const OptionalResult<T> held = transaction.getValue<T>(this->getPropertyId());
        if (held.hasOkValue() && held->getValue() == candidate) {
            return VoidResult::createOk();
        }
        auto ticket = newWriteTicket();
        m_pendingTicket = ticket;
        addWriteTask(candidate, transaction);
        const bool taken = !m_pendingTicket; // a kind that makes no task leaves it here
        m_pendingTicket.reset();
        if (!taken) {
            ticket->settle();
        } else if (ticket.use_count() == 1 && !ticket->hasRun()) {
            // Nobody else holds the task and it never ran: the manager did not take it.
            ticket->settle();
            const VoidResult dropped = droppedWriteResult();
            recordWriteFailure(dropped, ticket->serial(), transaction);
            return dropped;
        }
        return VoidResult::createOk();
    }

    // Through the transform, then the slot's validator.
    ValueResult<T> getTransformedAndValidatedValue(const T& value,
                                                   const PropertyValues::Transaction& transaction) const {
        ValueResult<T> result(m_transform ? m_transform(value, transaction) : value);
        const VoidResult valid = this->validateValue(result.getValue(), transaction);
        if (!valid.isOk()) {
            return ValueResult<T>::createFromError(valid);
        }
        return result;
    }

    void updateValueAfterRead(const ValueResult<T>& readResult, const PropertyValues::Transaction& transaction) {
        if (!this->isReadable(transaction)) {
            return;
        }
        const OptionalResult<T> content(readResult.isOk() ? getTransformedAndValidatedValue(readResult.getValue(), transaction)
                                                          : readResult);
        this->beforeValueUpdate(content, transaction);
        store(content, transaction);
    }

    void updateValueAfterWrite(const VoidResult& writeResult, const ValueResult<T>& valueResult,
                               const PropertyValues::Transaction& transaction) {
        const bool readable = this->isReadable(transaction);
        const bool recheck = !writeResult.isOk() && valueResult.isOk();
        const OptionalResult<T> content(recheck ? getTransformedAndValidatedValue(valueResult.getValue(), transaction)
                                                : valueResult);
        // Unread, a refused write tells nothing of what the device holds.
        onWriteFinished(writeResult, readable || writeResult.isOk() ? content : OptionalResult<T>(),
                        isLatestWrite(t_runningWrite), transaction);
        if (readable) {
            store(content, transaction);
        }
        m_lastWriteResult = writeResult;
        this->writeResult(this->getPropertyId().getInternalId(), writeResult.getGeneralErrorMessage(),
                          writeResult.getDetailErrorMessage());
    }

    virtual void addReadTask() = 0;
    virtual void addWriteTask(const T& value, const PropertyValues::Transaction& transaction) = 0;

protected:
    const Properties::AdapterTaskCreator& getTaskCreator() const { return m_taskCreator; }
    // Kinds and adapters with tasks of their own read the value back after every write when set.
    bool isReadBackAfterWrite() const { return m_readBackAfterWrite; }

    std::weak_ptr<PropertyAdapterBase> weakSelf() { return this->weak_from_this(); }

    // Runs a task body on the adapter if it still exists; the task-result handle
    // is asked for only after the device access and kept alive while storing.
    template <typename Adapter, typename Body>
    static VoidResult runOnAdapter(const std::weak_ptr<PropertyAdapterBase>& weak, const Body& body) {
        auto self = std::static_pointer_cast<Adapter>(weak.lock());
        if (!self) {
            LOG_PROPERTIES(WARNING) << "device task dropped: its adapter is gone";
            return VoidResult::createError("Task not executed!", "property adapter removed");
        }
        return body(*self);
    }

    // The function of a read task for the task creator: body(adapter, device, rest...)
    // runs with the task's own arguments, the last of which is the task-result getter.
    template <typename Adapter, typename Body>
    auto makeReadTask(Body body) {
        return [weak = weakSelf(), body = std::move(body)](connection::IDeviceInterface* device,
                                                           auto&&... rest) -> VoidResult {
            return runOnAdapter<Adapter>(weak, [&](Adapter& self) { return body(self, device, rest...); });
        };
    }

    // The function of a write task, made alike. Every write goes through here, so
    // that a task the manager drops unrun (ignored while adding is blocked, dropped
    // by a block or by the manager's end) is reported as a failed write when its
    // last copy goes, and an exception from the body becomes the write's result.
    template <typename Adapter, typename Body>
    auto makeWriteTask(Body body) {
        std::shared_ptr<WriteTicket> ticket = m_pendingTicket ? std::move(m_pendingTicket) : newWriteTicket();
        return [ticket, body = std::move(body)](connection::IDeviceInterface* device, auto&&... rest) -> VoidResult {
            ticket->markRun();
            const RunningWrite running(ticket->serial());
            const auto& getter = std::get<sizeof...(rest) - 1>(std::forward_as_tuple(rest...));
            return runOnAdapter<Adapter>(ticket->adapter(), [&](Adapter& self) -> VoidResult {
                auto& deviceBound = static_cast<PropertyAdapterValueDevice&>(self);
                try {
                    return body(self, device, rest...);
                } catch (const std::exception& error) {
                    return deviceBound.failWrite(getter, error.what());
                } catch (...) {
                    return deviceBound.failWrite(getter, "unknown exception");
                }
            });
        };
    }

    // The end of a write task, under the store and before its result is stored:
    // its outcome; what the device is taken to hold after it (empty when nothing is
    // known: dropped unrun, threw, or refused unread); and whether it is the last
    // write queued, so that no later one builds on what it wrote.
    virtual void onWriteFinished(const VoidResult& /*outcome*/, const OptionalResult<T>& /*holds*/,
                                 bool /*latest*/, const PropertyValues::Transaction&) {}

    static void storeThrough(const Properties::AdapterTaskCreator::TransactionFunction& getter,
                             const std::function<void(const PropertyValues::Transaction&)>& store) {
        try {
            const Properties::TaskResultTransaction handle = getter();
            store(handle.getValuesTransaction());
        } catch (const std::exception& e) {
            LOG_PROPERTIES(WARNING) << "task result not stored: " << e.what();
        }
    }

    // Task bodies shared by the kinds: device first, then the result handle.
    template <typename Read>
    VoidResult completeRead(const Read& read, const Properties::AdapterTaskCreator::TransactionFunction& getter) {
        const ValueResult<T> result = read();
        storeThrough(getter, [&](const auto& values) { updateValueAfterRead(result, values); });
        return result.toVoidResult();
    }

    // A failed write (or every write, with read-back on) is read back when it can be.
    template <typename Read, typename Write>
    VoidResult completeWrite(const T& value, bool canRead, const Read& read, const Write& write,
                             const Properties::AdapterTaskCreator::TransactionFunction& getter) {
        ValueResult<T> readBack(value);
        const VoidResult written = write();
        if (canRead && (!written.isOk() || isReadBackAfterWrite())) {
            readBack = read();
        }
        storeThrough(getter, [&](const auto& values) { updateValueAfterWrite(written, readBack, values); });
        return written;
    }

private:
    // The fate of one write task, shared by every copy of its function.
    class WriteTicket {
    public:
        WriteTicket(const std::weak_ptr<PropertyAdapterBase>& adapter, const std::weak_ptr<Properties>& set,
                    uint64_t serial)
            : m_adapter(adapter), m_set(set), m_serial(serial) {}
        WriteTicket(const WriteTicket&) = delete;
        WriteTicket& operator=(const WriteTicket&) = delete;

        // The last copy of a task that never ran: the manager dropped it.
        ~WriteTicket() {
            if (m_ran || m_settled) {
                return;
            }
            const auto adapter = std::static_pointer_cast<PropertyAdapterValueDevice>(m_adapter.lock());
            const auto set = m_set.lock();
            if (!adapter || !set) {
                return;
            }
            // A destructor lets nothing out; the thread may or may not hold the store.
            try {
                const PropertyValues::Transaction transaction = set->getPropertyValues()->joinOrCreateTransaction();
                adapter->recordWriteFailure(adapter->droppedWriteResult(), m_serial, transaction);
            } catch (const std::exception& error) {
                LOG_PROPERTIES(WARNING) << utils::format("dropped write not recorded: {}", error.what());
            } catch (...) {
                LOG_PROPERTIES(WARNING) << "dropped write not recorded";
            }
        }

        void markRun() { m_ran = true; }
        bool hasRun() const { return m_ran; }
        // Reported (or nothing to report) already: the end stays silent.
        void settle() { m_settled = true; }
        const std::weak_ptr<PropertyAdapterBase>& adapter() const { return m_adapter; }
        uint64_t serial() const { return m_serial; }

    private:
        std::weak_ptr<PropertyAdapterBase> m_adapter;
        std::weak_ptr<Properties> m_set;
        const uint64_t m_serial;
        std::atomic<bool> m_ran = false; // set on the worker thread
        bool m_settled = false;
    };

    // Made under the store, as every write is queued.
    std::shared_ptr<WriteTicket> newWriteTicket() {
        return std::make_shared<WriteTicket>(weakSelf(), m_taskCreator.getProperties(), ++m_lastWriteSerial);
    }

    // The write task whose body runs on this thread, so that its outcome, stored on
    // the same thread, is told as that write's. 0 outside a write task.
    class RunningWrite {
    public:
        explicit RunningWrite(uint64_t serial) : m_outer(std::exchange(t_runningWrite, serial)) {}
        RunningWrite(const RunningWrite&) = delete;
        RunningWrite& operator=(const RunningWrite&) = delete;
        ~RunningWrite() { t_runningWrite = m_outer; }

    private:
        uint64_t m_outer;
    };
    static inline thread_local uint64_t t_runningWrite = 0;

    // An outcome told outside a write task is taken as the last write's.
    bool isLatestWrite(uint64_t serial) const { return serial == 0 || serial == m_lastWriteSerial; }

    VoidResult droppedWriteResult() const {
        return VoidResult::createError(
            "Unable to write!", utils::format("write task not run - property: {}", this->getPropertyId().getIdString()));
    }

    VoidResult failWrite(const Properties::AdapterTaskCreator::TransactionFunction& getter, const std::string& what) {
        const VoidResult failed = VoidResult::createError(
            "Unable to write!",
            utils::format("write task failed - property: {} error: {}", this->getPropertyId().getIdString(), what));
        LOG_PROPERTIES(WARNING) << failed.getDetailErrorMessage();
        storeThrough(getter, [&](const auto& values) { recordWriteFailure(failed, t_runningWrite, values); });
        return failed;
    }

    // The slot keeps what it holds: nothing new is known of the device.
    void recordWriteFailure(const VoidResult& failure, uint64_t serial,
                            const PropertyValues::Transaction& transaction) {
        onWriteFinished(failure, OptionalResult<T>(), isLatestWrite(serial), transaction);
        m_lastWriteResult = failure;
        this->writeResult(this->getPropertyId().getInternalId(), failure.getGeneralErrorMessage(),
                          failure.getDetailErrorMessage());
    }

    void store(const OptionalResult<T>& content, const PropertyValues::Transaction& transaction) {
        if (PropertyValue<T>* slot = this->findSlot(transaction)) {
            slot->setCurrentValue(content);
        }
    }

    Properties::AdapterTaskCreator m_taskCreator;
    connection::AddressRanges m_addressRanges;
    Transform m_transform;
    bool m_readBackAfterWrite = false;
    VoidResult m_lastWriteResult = VoidResult::createOk();
    std::shared_ptr<WriteTicket> m_pendingTicket; // of the write setValue is queuing now
    uint64_t m_lastWriteSerial = 0;               // of the last write queued; under the store
};

} // namespace core

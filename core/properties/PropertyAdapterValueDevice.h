#pragma once

#include <exception>
#include <functional>
#include <memory>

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
// Tasks hold the adapter weakly: a set may drop adapters while tasks wait.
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
        auto ticket = std::make_shared<WriteTicket>();
        m_writeTicket = ticket;
        addWriteTask(candidate, transaction);
        const bool tracked = !m_writeTicket; // a kind that makes no task leaves it here
        m_writeTicket.reset();
        // The only holder left is this call and the task never ran: the manager dropped it.
        if (tracked && !ticket->ran && ticket.use_count() == 1) {
            const VoidResult dropped = VoidResult::createError(
                "Unable to write!",
                utils::format("write task not run - property: {}", this->getPropertyId().getIdString()));
            m_lastWriteResult = dropped;
            this->writeResult(this->getPropertyId().getInternalId(), dropped.getGeneralErrorMessage(),
                              dropped.getDetailErrorMessage());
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
        if (this->isReadable(transaction)) {
            const bool recheck = !writeResult.isOk() && valueResult.isOk();
            store(OptionalResult<T>(recheck ? getTransformedAndValidatedValue(valueResult.getValue(), transaction)
                                            : valueResult),
                  transaction);
        }
        m_lastWriteResult = writeResult;
        this->writeResult(this->getPropertyId().getInternalId(), writeResult.getGeneralErrorMessage(),
                          writeResult.getDetailErrorMessage());
    }

    virtual void addReadTask() = 0;
    virtual void addWriteTask(const T& value, const PropertyValues::Transaction& transaction) = 0;

protected:
    // Marks a write task as run; a task the manager drops unrun destroys its copy unmarked.
    struct WriteTicket {
        bool ran = false;
    };

    const Properties::AdapterTaskCreator& getTaskCreator() const { return m_taskCreator; }

    // The ticket of the write being queued now (empty outside setValue).
    std::shared_ptr<WriteTicket> takeWriteTicket() {
        return m_writeTicket ? std::move(m_writeTicket) : std::make_shared<WriteTicket>();
    }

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
        if (canRead && (!written.isOk() || m_readBackAfterWrite)) {
            readBack = read();
        }
        storeThrough(getter, [&](const auto& values) { updateValueAfterWrite(written, readBack, values); });
        return written;
    }

private:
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
    std::shared_ptr<WriteTicket> m_writeTicket;
};

} // namespace core

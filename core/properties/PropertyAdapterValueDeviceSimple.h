/*
 * Adapts a property whose device access is one plain call, with no progress reporting. addReadTask
 * and addWriteTask queue simple tasks over the adapter's address ranges, and each task calls back
 * into runRead or runWrite on this adapter. Those check that the needed function exists and pass
 * the device call to the base's completeRead or completeWrite. Unlike the progress variant,
 * queuing a write leaves the stored value untouched.
 */
#pragma once

#include <functional>

#include "core/properties/PropertyAdapterValueDevice.h"

namespace core {

// A property fetched by one call of a read function and stored by one call of a
// write function, each run as one simple device task. A failed write is read back
// so the slot shows what the device holds.
template <typename T>
class PropertyAdapterValueDeviceSimple : public PropertyAdapterValueDevice<T> {
public:
    using Base = PropertyAdapterValueDevice<T>;
    using ReadFunction = std::function<ValueResult<T>(connection::IDeviceInterface*)>;
    using WriteFunction = std::function<VoidResult(connection::IDeviceInterface*, const T&)>;

    // read and write may be empty. That only turns the matching task into an error when it runs.
    PropertyAdapterValueDeviceSimple(PropertyId propertyId, const typename Base::StatusFunction& statusFunction,
                                     const Properties::AdapterTaskCreator& taskCreator,
                                     const connection::AddressRanges& addressRanges, const ReadFunction& read,
                                     const WriteFunction& write, const typename Base::Transform& transform = {})
        : Base(propertyId, statusFunction, taskCreator, addressRanges, transform), m_read(read), m_write(write) {}

    // Each call queues another task. The lambda receives the adapter itself, so the task reaches
    // this object's functions when it runs.
    void addReadTask() override {
        this->getTaskCreator().createTaskSimpleRead(
            this->getAddressRanges(),
            this->template makeReadTask<PropertyAdapterValueDeviceSimple>(
                [](PropertyAdapterValueDeviceSimple& self, connection::IDeviceInterface* device, const auto& getter) {
                    return self.runRead(device, getter);
                }));
    }

    // The transaction is not used here, so the stored value stays as it was until the write task
    // completes.
    void addWriteTask(const T& value, const PropertyValues::Transaction&) override {
        this->getTaskCreator().createTaskSimpleWrite(
            this->getAddressRanges(),
            this->template makeWriteTask<PropertyAdapterValueDeviceSimple>(
                [value](PropertyAdapterValueDeviceSimple& self, connection::IDeviceInterface* device,
                        const auto& getter) { return self.runWrite(device, value, getter); }));
    }

private:
    // An empty read function gives an error result without any device access.
    VoidResult runRead(connection::IDeviceInterface* device,
                       const Properties::AdapterTaskCreator::TransactionFunction& getter) {
        if (!m_read) {
            return VoidResult::createError("Unable to read!", "no read function");
        }
        // The read is deferred in a lambda so completeRead controls when it runs and how its
        // result is stored through the getter.
        return this->completeRead([&] { return m_read(device); }, getter);
    }

    VoidResult runWrite(connection::IDeviceInterface* device, const T& value,
                        const Properties::AdapterTaskCreator::TransactionFunction& getter) {
        if (!m_write) {
            return VoidResult::createError("Unable to write!", "no write function");
        }
        // The flag says whether m_read exists. The read lambda may only be invoked when it is
        // true, since calling an empty std::function throws std::bad_function_call.
        return this->completeWrite(
            value, static_cast<bool>(m_read), [&] { return m_read(device); },
            [&] { return m_write(device, value); }, getter);
    }

    // Checked at every task run, not at construction.
    ReadFunction m_read;
    WriteFunction m_write;
};

} // namespace core

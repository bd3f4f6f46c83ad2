/*
 * Adapts a bulk device value whose read and write functions also take a ProgressController. Reads
 * and writes are queued through the task creator as progress tasks over the adapter's address
 * ranges. Each queued lambda calls back into runRead or runWrite on this adapter. Those check that
 * the needed function exists, then hand the device call to the base's completeRead or
 * completeWrite together with the task's transaction getter. A write resets the property's stored
 * value in the caller's transaction before its task is queued.
 */
#pragma once

#include <functional>

#include "core/progress/ProgressController.h"
#include "core/properties/PropertyAdapterValueDevice.h"

namespace core {

// Bulk values (matrices, tables, dead pixels, palettes): the device functions
// report progress and may notice a cancel. A write clears the slot first, so
// nothing stale is handed out until the outcome is stored.
template <typename T>
class PropertyAdapterValueDeviceProgress : public PropertyAdapterValueDevice<T> {
public:
    using Base = PropertyAdapterValueDevice<T>;
    using ReadFunction = std::function<ValueResult<T>(connection::IDeviceInterface*, ProgressController)>;
    using WriteFunction = std::function<VoidResult(connection::IDeviceInterface*, const T&, ProgressController)>;

    // The optional transform goes to the base. read and write may be empty: that does not fail
    // here, only the matching task fails with an error when it runs.
    PropertyAdapterValueDeviceProgress(PropertyId propertyId, const typename Base::StatusFunction& statusFunction,
                                       const Properties::AdapterTaskCreator& taskCreator,
                                       const connection::AddressRanges& addressRanges, const ReadFunction& read,
                                       const WriteFunction& write, const typename Base::Transform& transform = {})
        : Base(propertyId, statusFunction, taskCreator, addressRanges, transform), m_read(read), m_write(write) {}

    // Each call queues one more task. The progress controller supplied by the task creator is
    // passed on unchanged to the read function.
    void addReadTask() override {
        this->getTaskCreator().createTaskWithProgressRead(
            this->getAddressRanges(),
            this->template makeReadTask<PropertyAdapterValueDeviceProgress>(
                [](PropertyAdapterValueDeviceProgress& self, connection::IDeviceInterface* device,
                   const ProgressController& progress, const auto& getter) { return self.runRead(device, progress, getter); }));
    }

    void addWriteTask(const T& value, const PropertyValues::Transaction& transaction) override {
        // The reset is made on the caller's transaction, so it belongs to the same change that
        // queues the write, not to the later task.
        transaction.resetValue(this->getPropertyId());
        this->getTaskCreator().createTaskWithProgressWrite(
            this->getAddressRanges(),
            this->template makeWriteTask<PropertyAdapterValueDeviceProgress>(
                [value](PropertyAdapterValueDeviceProgress& self, connection::IDeviceInterface* device,
                        const ProgressController& progress, const auto& getter) {
                    // value was captured by copy, so the task writes the value as it stood when
                    // queued, even if the caller's object changes afterwards.
                    return self.runWrite(device, value, progress, getter);
                }));
    }

private:
    VoidResult runRead(connection::IDeviceInterface* device, const ProgressController& progress,
                       const Properties::AdapterTaskCreator::TransactionFunction& getter) {
        // With no read function the task ends as an error result and never touches the device.
        if (!m_read) {
            return VoidResult::createError("Unable to read!", "no read function");
        }
        // The device read is wrapped in a lambda so that completeRead decides when it runs and how
        // its result reaches the store through the getter.
        return this->completeRead([&] { return m_read(device, progress); }, getter);
    }

    VoidResult runWrite(connection::IDeviceInterface* device, const T& value, const ProgressController& progress,
                        const Properties::AdapterTaskCreator::TransactionFunction& getter) {
        if (!m_write) {
            return VoidResult::createError("Unable to write!", "no write function");
        }
        // The flag tells completeWrite whether m_read is set. The read lambda must not run when
        // the flag is false, because calling an empty std::function throws std::bad_function_call.
        return this->completeWrite(
            value, static_cast<bool>(m_read), [&] { return m_read(device, progress); },
            [&] { return m_write(device, value, progress); }, getter);
    }

    // Either function may be empty. Each is checked every time a task runs, not at construction.
    ReadFunction m_read;
    WriteFunction m_write;
};

} // namespace core

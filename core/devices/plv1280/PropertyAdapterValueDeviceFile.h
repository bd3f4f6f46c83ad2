#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/progress/ProgressController.h"
#include "core/properties/PropertyAdapterValueDevice.h"

namespace core {

// A property kept in one file of the camera's own file system (dead-pixel lists,
// palettes, preset tables and metadata). The two functions know the format; the
// adapter runs them as file tasks with progress, keyed by the file name, so that
// in queued mode two tasks on one file never run together while different files
// do not conflict. No address ranges, no transform: values pass only through the
// slot's validator. A write clears the slot first and keeps the written value on
// success; a failed write is read back so the slot shows what the file holds now.
template <typename T>
class PropertyAdapterValueDeviceFile : public PropertyAdapterValueDevice<T> {
public:
    using Base = PropertyAdapterValueDevice<T>;
    using ReadFunction = std::function<ValueResult<T>(connection::IDeviceInterface*, ProgressController)>;
    using WriteFunction = std::function<VoidResult(connection::IDeviceInterface*, const T&, ProgressController)>;

    // fileName: absolute device path, compared byte by byte as the tasks' key.
    PropertyAdapterValueDeviceFile(PropertyId propertyId, const typename Base::StatusFunction& statusFunction,
                                   const Properties::AdapterTaskCreator& taskCreator, std::string fileName,
                                   const ReadFunction& read, const WriteFunction& write)
        : Base(propertyId, statusFunction, taskCreator, connection::AddressRanges()), m_fileName(std::move(fileName)),
          m_read(read), m_write(write) {}

    const std::string& getFileName() const { return m_fileName; }

    void addReadTask() override {
        this->getTaskCreator().createFileTaskWithProgressRead(
            this->getPropertyId(), m_fileName,
            this->template makeReadTask<PropertyAdapterValueDeviceFile>(
                [](PropertyAdapterValueDeviceFile& self, connection::IDeviceInterface* device,
                   const ProgressController& progress, const auto& getter) {
                    return self.completeRead([&] { return self.m_read(device, progress); }, getter);
                }));
    }

    // The task owns one copy of the value, shared by the copies of its function:
    // preset matrices are megabytes.
    void addWriteTask(const T& value, const PropertyValues::Transaction& transaction) override {
        transaction.resetValue(this->getPropertyId());
        this->getTaskCreator().createFileTaskWithProgressWrite(
            this->getPropertyId(), m_fileName,
            this->template makeWriteTask<PropertyAdapterValueDeviceFile>(
                [held = std::make_shared<const T>(value)](PropertyAdapterValueDeviceFile& self,
                                                          connection::IDeviceInterface* device,
                                                          const ProgressController& progress, const auto& getter) {
                    return self.completeWrite(
                        *held, true, [&] { return self.m_read(device, progress); },
                        [&] { return self.m_write(device, *held, progress); }, getter);
                }));
    }

private:
    std::string m_fileName;
    ReadFunction m_read;
    WriteFunction m_write;
};

} // namespace core

#pragma once

#include <memory>

#include "core/properties/ITaskManager.h"

namespace core {

// Runs each task at once inside the add call, on the caller's thread. While
// blocked it drops tasks. No lock: the property set's transactions serialise the
// block calls, and tasks added from several threads run side by side.
// An exception thrown by a task leaves the add call.
class TaskManagerDirect : public ITaskManager {
public:
    static std::shared_ptr<TaskManagerDirect> createInstance(const std::shared_ptr<connection::IDeviceInterface>& device);

    explicit TaskManagerDirect(const std::shared_ptr<connection::IDeviceInterface>& device);

    void addTaskSimple(const connection::AddressRanges& ranges, TaskType type, const TaskSimple& task) override;
    void addTaskWithProgress(const connection::AddressRanges& ranges, TaskType type,
                             const TaskWithProgress& task) override;
    void addFileTaskSimple(const std::string& fileName, TaskType type, const TaskSimple& task,
                           std::optional<uint64_t> id) override;
    void addFileTaskWithProgress(const std::string& fileName, TaskType type, const TaskWithProgress& task,
                                 std::optional<uint64_t> id) override;
    // One flag serves both kinds of block; either unblock clears it.
    void blockAddingTasksAndWait() override { m_blocked = true; }
    void unblockAddingTasks() override { m_blocked = false; }
    void blockRunningTasksAndWait(bool) override { m_blocked = true; }
    void unblockRunningTasks() override { m_blocked = false; }
    std::shared_ptr<ITaskManager> getThis() override { return m_self.lock(); }

private:
    bool m_blocked = false;
    std::weak_ptr<TaskManagerDirect> m_self;
};

} // namespace core

#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/DeadlockDetectionMutex.h"
#include "core/properties/ITaskManager.h"

namespace core {

// Queues tasks and runs each on a detached worker thread of its own: at most
// maximumRunning at a time, no two on overlapping ranges or the same file, at most
// one with progress. A property read already covered by a queued or running
// property task is not queued again. The lock is never held while a task runs;
// slots of the progress signals may run under it during an add, so they must not
// call back into this manager. Block operations poll every 50 ms and must not be
// called from a task of this manager. Dropped tasks are destroyed outside the lock:
// their functions may report the drop, and that takes the value store's lock.
class TaskManagerQueued : public ITaskManager {
public:
    struct TaskInfo {
        connection::AddressRanges ranges; // empty for a file task
        std::string fileName;             // empty for an address-range task
        TaskType type = READ_PROPERTY;
        bool withProgress = false;
        bool fileTask = false;
        std::optional<uint64_t> id; // file tasks only

        bool isPropertyTask() const { return type == READ_PROPERTY || type == WRITE_PROPERTY; }
        bool isWriteTask() const { return (static_cast<int32_t>(type) & 1) != 0; }
        // A file task never conflicts with an address-range task.
        bool conflictsWith(const TaskInfo& other) const;
        bool operator<(const TaskInfo& other) const;
        std::string toString() const;
    };

    struct Task {
        TaskInfo info;
        TaskSimple function;
    };

    static std::shared_ptr<TaskManagerQueued>
    createInstance(const std::shared_ptr<connection::IDeviceInterface>& device, uint64_t maximumRunning);

    TaskManagerQueued(const std::shared_ptr<connection::IDeviceInterface>& device, uint64_t maximumRunning);
    // Drops the waiting tasks, then waits for the running ones, cancelling progress.
    ~TaskManagerQueued() override;

    void addTaskSimple(const connection::AddressRanges& ranges, TaskType type, const TaskSimple& task) override;
    void addTaskWithProgress(const connection::AddressRanges& ranges, TaskType type,
                             const TaskWithProgress& task) override;
    void addFileTaskSimple(const std::string& fileName, TaskType type, const TaskSimple& task,
                           std::optional<uint64_t> id) override;
    void addFileTaskWithProgress(const std::string& fileName, TaskType type, const TaskWithProgress& task,
                                 std::optional<uint64_t> id) override;
    // Refuses new tasks, lets the queue drain, returns when nothing runs. With running
    // blocked too, the waiting tasks are dropped instead.
    void blockAddingTasksAndWait() override;
    void unblockAddingTasks() override;
    // Holds waiting tasks back (new ones still queue) and waits for the running ones.
    void blockRunningTasksAndWait(bool cancelRunning) override;
    void unblockRunningTasks() override;
    std::shared_ptr<ITaskManager> getThis() override { return m_self.lock(); }

    // {running, waiting}.
    std::pair<uint64_t, uint64_t> getTaskCount() const;
    // Waits until no task runs; with cancelRunning the progress sequence is
    // cancelled at every poll.
    void finishTasks(bool cancelRunning);
    bool hasPropertyTaskWaitingOrRunning(connection::AddressRanges ranges) const;
    bool hasFilePropertyTaskWaitingOrRunning(uint64_t id) const;
    static bool canRunTask(const TaskInfo& info, const std::multiset<TaskInfo>& running, bool progressRunning);

private:
    void addInfoAndTask(TaskInfo info, const TaskSimple& simple, const TaskWithProgress& withProgress);
    // Both with the lock held.
    void addTask(const TaskInfo& info, const TaskSimple& function);
    void tryRunTasks();
    bool anyTaskWaitingOrRunning(const std::function<bool(const TaskInfo&)>& match) const;
    void onTaskFinished(const TaskInfo& info);

    bool m_addingBlocked = false;
    bool m_runningBlocked = false;
    // A multiset: tasks with equal descriptions (e.g. no ranges at all) may run side
    // by side, and each must count against the maximum until it finishes.
    std::multiset<TaskInfo> m_running;
    std::deque<Task> m_waiting;
    std::weak_ptr<TaskManagerQueued> m_self;
    mutable DeadlockDetectionMutex m_lock;
    const uint64_t m_maximumRunning;
};

} // namespace core

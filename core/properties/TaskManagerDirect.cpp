/*
 * Runs each task at once on the calling thread instead of queuing it, logging it first. While
 * blocked, the manager drops tasks silently. After a wild write finishes, completion is reported
 * for its ranges. Progress tasks receive a controller taken from the progress notifier.
 */
#include "core/properties/TaskManagerDirect.h"

#include "core/Format.h"
#include "core/Logging.h"

namespace core {

std::shared_ptr<TaskManagerDirect>
TaskManagerDirect::createInstance(const std::shared_ptr<connection::IDeviceInterface>& device) {
    auto manager = std::make_shared<TaskManagerDirect>(device);
    // A weak reference to itself is stored after construction, so it can only be set once a shared
    // pointer exists.
    manager->m_self = manager;
    return manager;
}

TaskManagerDirect::TaskManagerDirect(const std::shared_ptr<connection::IDeviceInterface>& device)
    : ITaskManager(device) {}

void TaskManagerDirect::addTaskSimple(const connection::AddressRanges& ranges, TaskType type, const TaskSimple& task) {
    // A blocked manager discards the task for good: it is never run later and no error is
    // reported.
    if (m_blocked) {
        return;
    }
    LOG_PROPERTIES(INFO) << utils::format("run task {}", taskInfoToString(ranges, type));
    task();
    // The finish notice is sent only after the task returns, so it follows the task's own writes.
    if (type == WRITE_WILD) {
        wildWriteFinished(ranges);
    }
}

void TaskManagerDirect::addTaskWithProgress(const connection::AddressRanges& ranges, TaskType type,
                                            const TaskWithProgress& task) {
    if (m_blocked) {
        return;
    }
    LOG_PROPERTIES(INFO) << utils::format("run task {}", taskInfoToString(ranges, type));
    {
        // The sequence ends here unless the task kept its controller.
        auto controller = getProgressNotifier()->getOrCreateProgressController();
        task(std::move(controller));
    }
    if (type == WRITE_WILD) {
        wildWriteFinished(ranges);
    }
}

void TaskManagerDirect::addFileTaskSimple(const std::string& fileName, TaskType type, const TaskSimple& task,
                                          std::optional<uint64_t>) {
    if (m_blocked) {
        return;
    }
    LOG_PROPERTIES(INFO) << utils::format("run task {}", taskInfoToString(fileName, type));
    task();
}

void TaskManagerDirect::addFileTaskWithProgress(const std::string& fileName, TaskType type,
                                                const TaskWithProgress& task, std::optional<uint64_t>) {
    if (m_blocked) {
        return;
    }
    LOG_PROPERTIES(INFO) << utils::format("run task {}", taskInfoToString(fileName, type));
    // The controller is moved into the task, so the sequence ends at this point unless the task
    // kept it.
    auto controller = getProgressNotifier()->getOrCreateProgressController();
    task(std::move(controller));
}

} // namespace core

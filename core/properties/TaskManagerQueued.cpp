/*
 * Schedules device tasks under one lock. Each add wraps the caller's function so that it catches
 * exceptions and reports its end, drops the task if it is redundant, queues it, and starts
 * whatever the limits allow. A started task moves from m_waiting to m_running and runs on its own
 * detached thread. When it ends, onTaskFinished removes one matching entry from m_running and
 * tries the queue again, so each finish can start the next tasks. The two block flags gate adding
 * and starting, and the block calls poll m_running until it is empty.
 */
#include "core/properties/TaskManagerQueued.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <tuple>

#include "core/Format.h"
#include "core/Logging.h"

namespace core {

// Tasks of different kinds never conflict. Two file tasks conflict on an equal name, and two range
// tasks conflict when their ranges overlap. Type and progress play no part, so two reads on one
// range conflict too.
bool TaskManagerQueued::TaskInfo::conflictsWith(const TaskInfo& other) const {
    if (fileTask != other.fileTask) {
        return false;
    }
    return fileTask ? fileName == other.fileName : ranges.overlaps(other.ranges);
}

// This is a strict order for the multiset, not a priority. Fields are compared in turn, and equal
// descriptions sort together, so find() in onTaskFinished reaches one of them.
bool TaskManagerQueued::TaskInfo::operator<(const TaskInfo& other) const {
    auto head = [](const TaskInfo& info) {
        return std::tie(info.type, info.withProgress, info.fileTask, info.fileName);
    };
    if (head(*this) != head(other)) {
        return head(*this) < head(other);
    }
    // Only < is used on the ranges. They are equivalent when neither is less than the other, and
    // then the id decides.
    if (ranges < other.ranges || other.ranges < ranges) {
        return ranges < other.ranges;
    }
    return id < other.id; // empty before any value
}

std::string TaskManagerQueued::TaskInfo::toString() const {
    return fileTask ? taskInfoToString(fileName, type) : taskInfoToString(ranges, type);
}

// This is the only place m_self is set, so a manager built with the constructor directly returns
// an empty pointer from getThis.
std::shared_ptr<TaskManagerQueued>
TaskManagerQueued::createInstance(const std::shared_ptr<connection::IDeviceInterface>& device,
                                  uint64_t maximumRunning) {
    auto manager = std::make_shared<TaskManagerQueued>(device, maximumRunning);
    manager->m_self = manager;
    return manager;
}

TaskManagerQueued::TaskManagerQueued(const std::shared_ptr<connection::IDeviceInterface>& device,
                                     uint64_t maximumRunning)
    : ITaskManager(device), m_maximumRunning(maximumRunning) {}

// dropped is declared outside the guard's scope, so the dropped tasks are destroyed after the lock
// is released and before the wait below.
TaskManagerQueued::~TaskManagerQueued() {
    {
        std::deque<Task> dropped;
        {
            std::lock_guard guard(m_lock);
            // Set first, so a running task that adds more work while the manager ends queues
            // nothing.
            m_addingBlocked = true;
            dropped.swap(m_waiting);
        }
    }
    // Workers point at this manager without owning it: wait for the last one.
    finishTasks(true);
}

void TaskManagerQueued::addTaskSimple(const connection::AddressRanges& ranges, TaskType type,
                                      const TaskSimple& task) {
    // The fields in order are ranges, file name, type, with progress, file task and id. Range
    // tasks carry no id, so they never match hasFilePropertyTaskWaitingOrRunning.
    addInfoAndTask(TaskInfo{ranges, {}, type, false, false, std::nullopt}, task, {});
}

void TaskManagerQueued::addTaskWithProgress(const connection::AddressRanges& ranges, TaskType type,
                                            const TaskWithProgress& task) {
    addInfoAndTask(TaskInfo{ranges, {}, type, true, false, std::nullopt}, {}, task);
}

void TaskManagerQueued::addFileTaskSimple(const std::string& fileName, TaskType type, const TaskSimple& task,
                                          std::optional<uint64_t> id) {
    addInfoAndTask(TaskInfo{{}, fileName, type, false, true, id}, task, {});
}

void TaskManagerQueued::addFileTaskWithProgress(const std::string& fileName, TaskType type,
                                                const TaskWithProgress& task, std::optional<uint64_t> id) {
    addInfoAndTask(TaskInfo{{}, fileName, type, true, true, id}, {}, task);
}

void TaskManagerQueued::addInfoAndTask(TaskInfo info, const TaskSimple& simple,
                                       const TaskWithProgress& withProgress) {
    std::lock_guard guard(m_lock);
    std::optional<ProgressController> controller;
    if (info.withProgress) {
        // Taken now, so a sequence starts even when the task is then ignored.
        controller = getProgressNotifier()->getOrCreateProgressController();
    }
    // The wrapper owns copies of both functions and the info, and captures this without owning it.
    // Only one of simple and withProgress is set, and whether a controller is present decides
    // which one runs.
    auto wrapper = [this, simple, withProgress, info, controller]() -> VoidResult {
        VoidResult result = VoidResult::createOk();
        // A detached thread must let nothing out: an escaping exception would end
        // the process, and the running entry would never be released.
        try {
            result = controller ? withProgress(*controller) : simple();
        } catch (const std::exception& error) {
            result = VoidResult::createError("Task failed!", utils::format("exception: {}", error.what()), nullptr);
            LOG_PROPERTIES(WARNING) << utils::format("task failed {} exception: {}", info.toString(), error.what());
        } catch (...) {
            result = VoidResult::createError("Task failed!", "exception: unknown", nullptr);
            LOG_PROPERTIES(WARNING) << utils::format("task failed {} exception: unknown", info.toString());
        }
        // Called once the result is known, even after an exception, so the running entry is
        // released before the thread ends.
        onTaskFinished(info);
        return result;
    };
    addTask(info, wrapper);
}

// Checks run in order. Blocked adding drops every task. A READ_PROPERTY is dropped when the ranges
// of a waiting or running read or write property task contain its own. A READ_FILE with an id is
// dropped when any file task with that id waits or runs. A dropped task's function is never
// called. Example: a read inside a queued write's ranges is dropped, but a read over wider ranges
// is queued.
void TaskManagerQueued::addTask(const TaskInfo& info, const TaskSimple& function) {
    bool ignored = m_addingBlocked;
    if (!ignored && info.type == READ_PROPERTY) {
        ignored = hasPropertyTaskWaitingOrRunning(info.ranges);
    }
    if (!ignored && info.type == READ_FILE && info.id) {
        ignored = hasFilePropertyTaskWaitingOrRunning(*info.id);
    }
    if (ignored) {
        LOG_PROPERTIES(DEBUG) << utils::format("task ignored {}", info.toString());
        return;
    }
    // Queued at the back even when running is blocked; tryRunTasks then returns at once.
    m_waiting.push_back(Task{info, function});
    LOG_PROPERTIES(INFO) << utils::format("task added {}", info.toString());
    tryRunTasks();
}

// Scans the queue front to back and starts each task that fits beside the running ones, stopping
// once m_maximumRunning tasks run. A task that cannot start is skipped, so a later one may start
// before it. Example with a maximum of 2, nothing running, and waiting [A with progress, B with
// progress, C]: A starts, B is skipped because a progress task runs, and C starts, leaving B
// waiting.
void TaskManagerQueued::tryRunTasks() {
    if (m_runningBlocked) {
        return;
    }
    // True when any running task has progress, so at most one such task runs at a time.
    bool progressRunning = false;
    for (const auto& info : m_running) {
        progressRunning = progressRunning || info.withProgress;
    }
    size_t index = 0;
    // With a maximum of 0, nothing ever starts.
    while (index < m_waiting.size() && m_running.size() < m_maximumRunning) {
        const Task& task = m_waiting[index];
        if (!canRunTask(task.info, m_running, progressRunning)) {
            ++index;
            continue;
        }
        try {
            // The thread gets its own copy of the function, because the deque element is erased
            // below.
            std::thread([function = task.function] { function(); }).detach();
        } catch (const std::exception& error) {
            // Left waiting: it starts when a running task finishes or running is unblocked.
            LOG_PROPERTIES(WARNING) << utils::format("task not started {} error: {}", task.info.toString(),
                                                     error.what());
            return;
        }
        progressRunning = progressRunning || task.info.withProgress;
        m_running.insert(task.info);
        LOG_PROPERTIES(INFO) << utils::format("task started {}", task.info.toString());
        // Erased last, since task refers to this element. index is not advanced, so the element
        // that moves into this position is tried next.
        m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

// The WRITE_WILD listener runs before the lock is taken, and its exceptions are only logged, so
// the entry below is released whatever the listener does.
void TaskManagerQueued::onTaskFinished(const TaskInfo& info) {
    if (info.type == WRITE_WILD) {
        try {
            wildWriteFinished(info.ranges);
        } catch (const std::exception& error) {
            LOG_PROPERTIES(WARNING) << utils::format("task finished {} listener failed: {}", info.toString(),
                                                     error.what());
        } catch (...) {
            LOG_PROPERTIES(WARNING) << utils::format("task finished {} listener failed", info.toString());
        }
    }
    std::lock_guard guard(m_lock);
    // Only this task's entry: an equal one may belong to a task still running.
    auto entry = m_running.find(info);
    if (entry != m_running.end()) {
        m_running.erase(entry);
    }
    LOG_PROPERTIES(INFO) << utils::format("task finished {}", info.toString());
    // The freed slot, or the end of a conflict, may let waiting tasks start.
    tryRunTasks();
}

// Without running blocked, the queue drains through the finishes. With running blocked, those
// tasks could never start, so they are dropped and destroyed outside the lock. Waits with
// cancelRunning set.
void TaskManagerQueued::blockAddingTasksAndWait() {
    {
        std::deque<Task> dropped;
        {
            std::lock_guard guard(m_lock);
            m_addingBlocked = true;
            if (m_runningBlocked) {
                dropped.swap(m_waiting);
            }
        }
    }
    finishTasks(true);
}

void TaskManagerQueued::unblockAddingTasks() {
    std::lock_guard guard(m_lock);
    m_addingBlocked = false;
}

// Only stops new starts. Running tasks go on, and are asked to cancel when cancelRunning is set.
void TaskManagerQueued::blockRunningTasksAndWait(bool cancelRunning) {
    {
        std::lock_guard guard(m_lock);
        m_runningBlocked = true;
    }
    finishTasks(cancelRunning);
}

void TaskManagerQueued::unblockRunningTasks() {
    std::lock_guard guard(m_lock);
    m_runningBlocked = false;
    // Starts the tasks that were held back while running was blocked.
    tryRunTasks();
}

// A snapshot taken under the lock; both counts may change as soon as it returns.
std::pair<uint64_t, uint64_t> TaskManagerQueued::getTaskCount() const {
    std::lock_guard guard(m_lock);
    return {m_running.size(), m_waiting.size()};
}

// The lock is held only while looking, so finishing tasks can take it in onTaskFinished during the
// sleep. cancelProgress is repeated each round, which also reaches a progress task started after
// the first call.
void TaskManagerQueued::finishTasks(bool cancelRunning) {
    for (;;) {
        {
            std::lock_guard guard(m_lock);
            if (m_running.empty()) {
                return;
            }
            if (cancelRunning) {
                getProgressNotifier()->cancelProgress();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Checks running tasks first, then waiting ones, and stops at the first match. addTask reaches it
// with m_lock held.
bool TaskManagerQueued::anyTaskWaitingOrRunning(const std::function<bool(const TaskInfo&)>& match) const {
    for (const auto& info : m_running) {
        if (match(info)) {
            return true;
        }
    }
    for (const auto& task : m_waiting) {
        if (match(task.info)) {
            return true;
        }
    }
    return false;
}

// Counts property tasks only, reads and writes alike. It tests containment, not overlap, so a task
// on only part of these ranges does not count.
bool TaskManagerQueued::hasPropertyTaskWaitingOrRunning(connection::AddressRanges ranges) const {
    return anyTaskWaitingOrRunning(
        [&ranges](const TaskInfo& info) { return info.isPropertyTask() && info.ranges.contains(ranges); });
}

// Any file task with this id counts, whatever its type. Range tasks have no id, so they never
// match.
bool TaskManagerQueued::hasFilePropertyTaskWaitingOrRunning(uint64_t id) const {
    return anyTaskWaitingOrRunning([id](const TaskInfo& info) { return info.fileTask && info.id == id; });
}

// progressRunning is passed in rather than derived from running, so tryRunTasks can count tasks it
// has just started. A task is checked only against running tasks, not against those still waiting.
bool TaskManagerQueued::canRunTask(const TaskInfo& info, const std::multiset<TaskInfo>& running,
                                   bool progressRunning) {
    if (info.withProgress && progressRunning) {
        return false;
    }
    for (const auto& other : running) {
        if (info.conflictsWith(other)) {
            return false;
        }
    }
    return true;
}

} // namespace core

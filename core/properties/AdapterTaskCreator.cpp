/*
 * Wraps device functions as tasks on the property set's task manager. The creator reaches the set
 * through a weak pointer; lockSet upgrades it, and when the set is gone the task is dropped with a
 * warning. Each queued callable captures the set by shared pointer, so the set stays alive while
 * the manager holds it. When the callable runs, it passes the manager's device and a function that
 * fetches the set's task-result transaction only when called.
 */
#include "core/Logging.h"
#include "core/properties/Properties.h"

namespace core {

// An empty pointer means the set has been destroyed; every creator then returns without queueing
// anything.
std::shared_ptr<Properties> Properties::AdapterTaskCreator::lockSet() const {
    auto set = m_properties.lock();
    if (!set) {
        LOG_PROPERTIES(WARNING) << "task dropped: its property set is gone";
    }
    return set;
}

void Properties::AdapterTaskCreator::createTaskSimple(const connection::AddressRanges& ranges, const SimpleFunction& fn,
                                                      ITaskManager::TaskType type) const {
    auto set = lockSet();
    if (!set) {
        return;
    }
    // The manager is chosen now; the device is looked up when the task runs.
    set->getTaskManager()->addTaskSimple(ranges, type, [fn, set]() {
        // The transaction is fetched from the set only if and when fn calls this function.
        TransactionFunction transaction = [set] { return set->getTaskResultTransaction(); };
        return fn(set->getTaskManager()->getDevice(), transaction);
    });
}

void Properties::AdapterTaskCreator::createTaskWithProgress(const connection::AddressRanges& ranges,
                                                            const ProgressFunction& fn,
                                                            ITaskManager::TaskType type) const {
    auto set = lockSet();
    if (!set) {
        return;
    }
    set->getTaskManager()->addTaskWithProgress(ranges, type, [fn, set](ProgressController controller) {
        TransactionFunction transaction = [set] { return set->getTaskResultTransaction(); };
        // The controller handed in by the manager is moved into fn, which then owns this copy of
        // the handle.
        return fn(set->getTaskManager()->getDevice(), std::move(controller), transaction);
    });
}

void Properties::AdapterTaskCreator::createFileTaskWithProgress(PropertyId id, const std::string& fileName,
                                                                const ProgressFunction& fn,
                                                                ITaskManager::TaskType type) const {
    auto set = lockSet();
    if (!set) {
        return;
    }
    // The file name replaces address ranges, and the property's internal id goes along with the
    // task.
    set->getTaskManager()->addFileTaskWithProgress(
        fileName, type,
        [fn, set](ProgressController controller) {
            TransactionFunction transaction = [set] { return set->getTaskResultTransaction(); };
            return fn(set->getTaskManager()->getDevice(), std::move(controller), transaction);
        },
        id.getInternalId());
}

} // namespace core

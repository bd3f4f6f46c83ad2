/*
 * Collects the reports of one sequence and forwards them to the notifier's signals while the
 * notifier lives. Each task gets an id one above the previous; the counter holds the newest id.
 * Per-task reports from any other id are dropped, so only the newest task is heard. Sequence-wide
 * messages and task starts go out unfiltered. Signals are emitted outside m_lock.
 */
#include "core/progress/ProgressSequenceImpl.h"

#include <mutex>

#include "core/progress/ProgressNotifier.h"
#include "core/progress/ProgressTaskImpl.h"

namespace core {

ProgressSequenceImpl::ProgressSequenceImpl(const std::weak_ptr<ProgressNotifier>& notifier) : m_notifier(notifier) {}

ProgressSequenceImpl::~ProgressSequenceImpl() {
    // Runs when the last controller or task holding the sequence goes, so progressFinished follows
    // every task's finish.
    if (auto notifier = m_notifier.lock()) {
        notifier->progressFinished();
    }
}

std::shared_ptr<ProgressTaskImpl> ProgressSequenceImpl::createTaskImpl(
    const std::string& name, std::optional<int32_t> total, bool readOnly,
    const std::shared_ptr<ProgressSequenceImpl>& self) {
    std::shared_ptr<ProgressTaskImpl> task;
    bool previousAlive = false;
    {
        std::lock_guard<DeadlockDetectionMutex> guard(m_lock);
        // An earlier task still held by someone never reported its end, and its own later
        // taskFinished will be dropped because its id is no longer the newest. Listeners therefore
        // get currentTaskFinished here, before the new start.
        previousAlive = !m_newestTask.expired();
        // The first task gets id 1. The counter then equals the newest task's id, which
        // notifierForTask compares against.
        const uint64_t id = m_taskCounter.fetch_add(1) + 1;
        task = std::make_shared<ProgressTaskImpl>(id, self, name, total, readOnly);
        m_newestTask = task;
    }
    if (auto notifier = m_notifier.lock()) {
        if (previousAlive) {
            notifier->currentTaskFinished();
        }
        if (total) {
            notifier->boundTaskStarted(name, *total, readOnly);
        } else {
            notifier->unboundTaskStarted(name, readOnly);
        }
    }
    return task;
}

bool ProgressSequenceImpl::isCancelled() const {
    std::lock_guard<DeadlockDetectionMutex> guard(m_lock);
    return m_cancelled;
}

void ProgressSequenceImpl::setCancelled() {
    std::lock_guard<DeadlockDetectionMutex> guard(m_lock);
    m_cancelled = true;
}

void ProgressSequenceImpl::sendErrorMessage(const std::string& text) {
    if (auto notifier = m_notifier.lock()) {
        notifier->errorMessage(text);
    }
}

void ProgressSequenceImpl::sendResultMessage(const std::string& text) {
    if (auto notifier = m_notifier.lock()) {
        notifier->resultMessage(text);
    }
}

std::shared_ptr<ProgressNotifier> ProgressSequenceImpl::notifierForTask(uint64_t id) const {
    // For example, with tasks 1 and 2 alive the counter is 2, so advances, messages and the finish
    // of task 1 are all dropped.
    if (id != m_taskCounter.load()) {
        return nullptr;
    }
    return m_notifier.lock();
}

void ProgressSequenceImpl::sendErrorMessage(uint64_t id, const std::string& text) {
    if (auto notifier = notifierForTask(id)) {
        notifier->errorMessage(text);
    }
}

void ProgressSequenceImpl::sendResultMessage(uint64_t id, const std::string& text) {
    if (auto notifier = notifierForTask(id)) {
        notifier->resultMessage(text);
    }
}

void ProgressSequenceImpl::sendProgressMessage(uint64_t id, const std::string& text) {
    if (auto notifier = notifierForTask(id)) {
        notifier->progressMessage(text);
    }
}

void ProgressSequenceImpl::taskAdvancedTo(uint64_t id, int32_t position, const std::string& name,
                                          std::optional<int32_t> total, bool readOnly) {
    if (auto notifier = notifierForTask(id)) {
        // A task without a known total reports 0 as its total.
        notifier->taskAdvanced(position, name, total.value_or(0), readOnly);
    }
}

void ProgressSequenceImpl::taskFinished(uint64_t id) {
    if (auto notifier = notifierForTask(id)) {
        notifier->currentTaskFinished();
    }
}

} // namespace core

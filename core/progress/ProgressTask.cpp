/*
 * Forwards each call to the task implementation when the handle is not empty. An empty handle
 * makes every call a no-op, reports position 0, and is never cancelled.
 */
#include "core/progress/ProgressTask.h"

#include "core/progress/ProgressTaskImpl.h"

namespace core {

ProgressTask::ProgressTask(const std::shared_ptr<ProgressTaskImpl>& task) : m_task(task) {}

bool ProgressTask::isCancelled() const { return m_task && m_task->isCancelled(); }

// The token shares the task, and with it the sequence, keeping both alive while the token lives.
CancelToken ProgressTask::getCancelToken() const { return CancelToken(m_task); }

void ProgressTask::sendProgressMessage(const std::string& text) {
    if (m_task) {
        m_task->sendProgressMessage(text);
    }
}

void ProgressTask::sendErrorMessage(const std::string& text) {
    if (m_task) {
        m_task->sendErrorMessage(text);
    }
}

void ProgressTask::advanceByIgnoreCancel(int32_t steps) {
    if (m_task) {
        m_task->advanceBy(steps);
    }
}

bool ProgressTask::advanceByIsCancelled(int32_t steps) {
    // The step is reported before the check, so a cancelled sequence still sees the last advance.
    advanceByIgnoreCancel(steps);
    return isCancelled();
}

int32_t ProgressTask::getPosition() const { return m_task ? m_task->getPosition() : 0; }

} // namespace core

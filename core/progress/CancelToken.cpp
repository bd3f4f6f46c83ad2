/*
 * Forwards the cancellation query to the held task; an empty token answers false.
 */
#include "core/progress/CancelToken.h"

#include "core/progress/ProgressTaskImpl.h"

namespace core {

CancelToken::CancelToken(const std::shared_ptr<ProgressTaskImpl>& task) : m_task(task) {}

bool CancelToken::isCancelled() const { return m_task && m_task->isCancelled(); }

} // namespace core

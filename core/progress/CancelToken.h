#pragma once

#include <memory>

namespace core {

class ProgressTaskImpl;

// Read-only view of a task's cancellation; keeps the task alive. An empty token
// is never cancelled.
class CancelToken {
public:
    CancelToken() = default;
    explicit CancelToken(const std::shared_ptr<ProgressTaskImpl>& task);

    bool isCancelled() const;

private:
    std::shared_ptr<ProgressTaskImpl> m_task;
};

} // namespace core

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/DeadlockDetectionMutex.h"

namespace core {

class ProgressNotifier;
class ProgressTaskImpl;

// One progress sequence: the reports of every progress object alive at the same
// time. Lives as long as a controller or task refers to it; its references to the
// notifier and to its newest task are weak, so nothing owns in a cycle.
class ProgressSequenceImpl {
public:
    // An empty notifier makes a stand-alone sequence that reports nowhere.
    explicit ProgressSequenceImpl(const std::weak_ptr<ProgressNotifier>& notifier);
    // Emits progressFinished when the notifier is still alive.
    ~ProgressSequenceImpl();

    ProgressSequenceImpl(const ProgressSequenceImpl&) = delete;
    ProgressSequenceImpl& operator=(const ProgressSequenceImpl&) = delete;

    // self is the caller's shared reference to this sequence; the task keeps it.
    // An empty total makes a task without a known total.
    std::shared_ptr<ProgressTaskImpl> createTaskImpl(const std::string& name, std::optional<int32_t> total,
                                                     bool readOnly,
                                                     const std::shared_ptr<ProgressSequenceImpl>& self);

    bool isCancelled() const;
    // Never cleared: a cancelled sequence stays so until it ends.
    void setCancelled();

    void sendErrorMessage(const std::string& text);
    void sendResultMessage(const std::string& text);

    // Per-task reports are heard only from the newest task.
    void sendErrorMessage(uint64_t id, const std::string& text);
    void sendResultMessage(uint64_t id, const std::string& text);
    void sendProgressMessage(uint64_t id, const std::string& text);
    void taskAdvancedTo(uint64_t id, int32_t position, const std::string& name, std::optional<int32_t> total,
                        bool readOnly);
    void taskFinished(uint64_t id);

private:
    // The notifier when it is alive and id names the newest task.
    std::shared_ptr<ProgressNotifier> notifierForTask(uint64_t id) const;

    mutable DeadlockDetectionMutex m_lock;
    const std::weak_ptr<ProgressNotifier> m_notifier;
    std::weak_ptr<ProgressTaskImpl> m_newestTask;
    std::atomic<uint64_t> m_taskCounter{0};
    bool m_cancelled = false;
};

} // namespace core

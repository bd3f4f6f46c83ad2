#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "core/DeadlockDetectionMutex.h"
#include "core/progress/ProgressController.h"

namespace core {

class ProgressSequenceImpl;

// Owns the progress sequence that runs now and turns its reports into signals.
// Slots run on the reporting thread; `taskAdvanced` runs under the advancing
// task's lock, so a slot must not advance that task again.
// Created only through createProgressNotifier and held by a shared pointer.
class ProgressNotifier {
public:
    boost::signals2::signal<void()> progressStarted;
    boost::signals2::signal<void()> progressFinished;
    boost::signals2::signal<void(const std::string&)> errorMessage;
    boost::signals2::signal<void(const std::string&)> resultMessage;
    boost::signals2::signal<void(const std::string&)> progressMessage;
    boost::signals2::signal<void(const std::string& name, int32_t total, bool readOnly)> boundTaskStarted;
    boost::signals2::signal<void(const std::string& name, bool readOnly)> unboundTaskStarted;
    // total is 0 for a task without a known total.
    boost::signals2::signal<void(int32_t position, const std::string& name, const int32_t& total, bool readOnly)>
        taskAdvanced;
    boost::signals2::signal<void()> currentTaskFinished;

    static std::shared_ptr<ProgressNotifier> createProgressNotifier();

    ProgressNotifier(const ProgressNotifier&) = delete;
    ProgressNotifier& operator=(const ProgressNotifier&) = delete;

    // A controller on the live sequence, or on a new one (then progressStarted).
    ProgressController getOrCreateProgressController();
    // Never creates a sequence.
    std::optional<ProgressController> getProgressController();
    bool isInProgress() const;
    // Marks the live sequence cancelled; nothing when idle. Emits nothing.
    void cancelProgress();

private:
    ProgressNotifier() = default;

    std::weak_ptr<ProgressNotifier> m_self;
    std::weak_ptr<ProgressSequenceImpl> m_currentSequence;
    mutable DeadlockDetectionMutex m_lock;
};

} // namespace core

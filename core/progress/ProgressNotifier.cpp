/*
 * Hands out controllers on at most one live sequence, which it holds only weakly. The sequence
 * ends, and signals progressFinished, when its last controller or task goes; the next
 * getOrCreateProgressController call then starts a new one.
 */
#include "core/progress/ProgressNotifier.h"

#include <mutex>

#include "core/progress/ProgressSequenceImpl.h"

namespace core {

std::shared_ptr<ProgressNotifier> ProgressNotifier::createProgressNotifier() {
    // Built with new because the constructor is private. m_self lets each sequence keep a weak
    // pointer back to this notifier.
    std::shared_ptr<ProgressNotifier> notifier(new ProgressNotifier());
    notifier->m_self = notifier;
    return notifier;
}

ProgressController ProgressNotifier::getOrCreateProgressController() {
    std::shared_ptr<ProgressSequenceImpl> sequence;
    {
        std::lock_guard<DeadlockDetectionMutex> guard(m_lock);
        // A sequence whose last holder is gone cannot be locked, so a new one is made below.
        sequence = m_currentSequence.lock();
        if (sequence) {
            return ProgressController(sequence);
        }
        sequence = std::make_shared<ProgressSequenceImpl>(m_self);
        m_currentSequence = sequence;
    }
    // Emitted after the lock is released, so a slot may call back into this notifier.
    progressStarted();
    return ProgressController(sequence);
}

std::optional<ProgressController> ProgressNotifier::getProgressController() {
    std::lock_guard<DeadlockDetectionMutex> guard(m_lock);
    if (auto sequence = m_currentSequence.lock()) {
        return ProgressController(sequence);
    }
    return std::nullopt;
}

bool ProgressNotifier::isInProgress() const {
    std::lock_guard<DeadlockDetectionMutex> guard(m_lock);
    return !m_currentSequence.expired();
}

void ProgressNotifier::cancelProgress() {
    // Declared before the guard: if this turns out to be the last holder, the
    // sequence ends (and signals) after the lock is released.
    std::shared_ptr<ProgressSequenceImpl> sequence;
    std::lock_guard<DeadlockDetectionMutex> guard(m_lock);
    // Cancelling only sets a flag; tasks see it on their next isCancelled or advanceByIsCancelled.
    sequence = m_currentSequence.lock();
    if (sequence) {
        sequence->setCancelled();
    }
}

} // namespace core

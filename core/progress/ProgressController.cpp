/*
 * Forwards every call to the shared sequence. Tasks are created with the sequence's own shared
 * pointer, so each task keeps the sequence alive after the controller is gone.
 */
#include "core/progress/ProgressController.h"

#include "core/progress/ProgressSequenceImpl.h"
#include "core/progress/ProgressTaskImpl.h"

namespace core {

// With an empty notifier pointer the sequence reports nowhere. No ProgressNotifier knows this
// sequence, so cancelProgress can never reach it.
ProgressController::ProgressController()
    : m_sequence(std::make_shared<ProgressSequenceImpl>(std::weak_ptr<ProgressNotifier>())) {}

ProgressController::ProgressController(const std::shared_ptr<ProgressSequenceImpl>& sequence) : m_sequence(sequence) {}

ProgressTask ProgressController::createTaskBound(const std::string& name, int32_t total, bool readOnly) {
    // m_sequence is passed as self so the new task holds a strong reference to its sequence.
    return ProgressTask(m_sequence->createTaskImpl(name, total, readOnly, m_sequence));
}

ProgressTask ProgressController::createTaskUnbound(const std::string& name, bool readOnly) {
    return ProgressTask(m_sequence->createTaskImpl(name, std::nullopt, readOnly, m_sequence));
}

void ProgressController::sendErrorMessage(const std::string& text) { m_sequence->sendErrorMessage(text); }

void ProgressController::sendResultMessage(const std::string& text) { m_sequence->sendResultMessage(text); }

bool ProgressController::isCancelled() const { return m_sequence->isCancelled(); }

} // namespace core

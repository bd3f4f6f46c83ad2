/*
 * Holds one task's position and reports it, with its messages, to the sequence under the task's
 * id. The sequence decides whether they are heard.
 */
#include "core/progress/ProgressTaskImpl.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/progress/ProgressSequenceImpl.h"

namespace core {

ProgressTaskImpl::ProgressTaskImpl(uint64_t id, const std::shared_ptr<ProgressSequenceImpl>& sequence,
                                   const std::string& name, std::optional<int32_t> total, bool readOnly)
    : m_name(name), m_total(total), m_readOnly(readOnly), m_sequence(sequence), m_id(id) {}

ProgressTaskImpl::~ProgressTaskImpl() {
    m_sequence->taskFinished(m_id);
    // The sequence may end here, after the task has reported its own end.
    m_sequence.reset();
}

// Cancellation belongs to the sequence, so every task of it sees the same answer.
bool ProgressTaskImpl::isCancelled() const { return m_sequence->isCancelled(); }

void ProgressTaskImpl::advanceBy(int32_t steps) {
    std::lock_guard<DeadlockDetectionMutex> guard(m_lock);
    // The sum is taken in 64 bits and clamped. For example, position 2147483000 advanced by 1000
    // becomes 2147483647 instead of wrapping to a negative value.
    const int64_t position = std::clamp<int64_t>(static_cast<int64_t>(m_position) + steps,
                                                 std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max());
    m_position = static_cast<int32_t>(position);
    // Reported while m_lock is held, so concurrent advances of this task are reported in the order
    // their positions were set.
    m_sequence->taskAdvancedTo(m_id, m_position, m_name, m_total, m_readOnly);
}

void ProgressTaskImpl::sendProgressMessage(const std::string& text) { m_sequence->sendProgressMessage(m_id, text); }

void ProgressTaskImpl::sendErrorMessage(const std::string& text) { m_sequence->sendErrorMessage(m_id, text); }

int32_t ProgressTaskImpl::getPosition() const {
    std::lock_guard<DeadlockDetectionMutex> guard(m_lock);
    return m_position;
}

} // namespace core

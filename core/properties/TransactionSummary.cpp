/*
 * Pairs a transaction's changes with the promise that marks its lifetime. Each checker holds that
 * promise's future and can poll it or wait on it.
 */
#include "core/properties/TransactionSummary.h"

#include <chrono>

namespace core {

LifetimeChecker::LifetimeChecker(std::promise<bool>& lifetime, uint64_t id) : m_future(lifetime.get_future()), m_id(id) {}

// A zero wait never blocks. A checker whose future was moved away counts as finished.
bool LifetimeChecker::isFinished() const {
    return !m_future.valid() || m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void LifetimeChecker::waitForFinished() {
    if (m_future.valid()) {
        m_future.wait();
    }
}

TransactionSummary::TransactionSummary(const std::shared_ptr<const TransactionChanges>& changes,
                                       const std::shared_ptr<std::promise<bool>>& lifetime)
    : m_changes(changes), m_lifetime(lifetime) {}

LifetimeChecker TransactionSummary::getLifetimeChecker() const {
    return LifetimeChecker(*m_lifetime, reinterpret_cast<uint64_t>(m_lifetime.get()));
}

} // namespace core

#pragma once

#include <cstdint>
#include <future>
#include <memory>

#include "core/properties/TransactionChanges.h"

namespace core {

// Tells whether a transaction is over: its lifetime promise is never set, so its
// future turns ready (broken) when the transaction and every summary copy are gone.
class LifetimeChecker {
public:
    // Throws std::future_error without shared state, or when the future was already taken.
    LifetimeChecker(std::promise<bool>& lifetime, uint64_t id);

    bool isFinished() const;
    // Never call while holding the transaction or a summary copy: it would never return.
    void waitForFinished();
    // The same for every checker of one transaction.
    uint64_t getId() const { return m_id; }

private:
    std::future<bool> m_future;
    uint64_t m_id;
};

// Argument of the property set's transaction-finished signal. Immutable.
class TransactionSummary {
public:
    TransactionSummary(const std::shared_ptr<const TransactionChanges>& changes,
                       const std::shared_ptr<std::promise<bool>>& lifetime);

    const TransactionChanges& getTransactionChanges() const { return *m_changes; }
    // One checker per transaction: a second call throws std::future_error.
    LifetimeChecker getLifetimeChecker() const;

private:
    std::shared_ptr<const TransactionChanges> m_changes;
    std::shared_ptr<std::promise<bool>> m_lifetime;
};

} // namespace core

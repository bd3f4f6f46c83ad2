/*
 * Keeps one connection's traffic counters and a bounded history of read, write and response
 * errors, each Status call updating the shared Stats under the mutex.
 */
#include "core/connection/Status.h"

#include <mutex>

namespace core::connection {

void ResultsList::addResult(const VoidResult& result) {
    m_results.push_back(result);
    // At most MAX_RESULTS (200) kept: the 201st add drops result 0, and the first ordinal becomes
    // 1.
    if (m_results.size() > MAX_RESULTS) {
        m_results.pop_front();
        ++m_firstResultOrdinal;
    }
}

void Status::incrementOperationsCount() {
    std::lock_guard lock(m_mutex);
    ++m_stats.operationsCount;
}

void Status::incrementFlashBurstWritesCount() {
    std::lock_guard lock(m_mutex);
    ++m_stats.flashBurstWritesCount;
}

void Status::addReadError(const VoidResult& result) {
    std::lock_guard lock(m_mutex);
    m_stats.readErrors.addResult(result);
}

void Status::addWriteError(const VoidResult& result) {
    std::lock_guard lock(m_mutex);
    m_stats.writeErrors.addResult(result);
}

void Status::addResponseError(const VoidResult& result) {
    std::lock_guard lock(m_mutex);
    m_stats.responseErrors.addResult(result);
}

void Status::resetStats() {
    // Built before the lock, so only the move runs under it.
    Stats fresh;
    std::lock_guard lock(m_mutex);
    m_stats = std::move(fresh);
}

Stats Status::getStatsCopy() const {
    std::lock_guard lock(m_mutex);
    // Copied under the lock, so callers get one consistent snapshot.
    return m_stats;
}

} // namespace core::connection

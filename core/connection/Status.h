#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "core/DeadlockDetectionMutex.h"
#include "core/Result.h"

namespace core::connection {

// The last results of one kind, oldest first; entry i is result number
// getFirstResultOrdinal() + i since the list was made. Not thread-safe.
class ResultsList {
public:
    static constexpr size_t MAX_RESULTS = 200;

    void addResult(const VoidResult& result);
    const std::deque<VoidResult>& getResults() const { return m_results; }
    uint64_t getFirstResultOrdinal() const { return m_firstResultOrdinal; }

private:
    std::deque<VoidResult> m_results;
    uint64_t m_firstResultOrdinal = 0;
};

// Plain snapshot of one connection's traffic.
struct Stats {
    uint64_t operationsCount = 0;
    uint64_t flashBurstWritesCount = 0;
    ResultsList readErrors;
    ResultsList writeErrors;
    ResultsList responseErrors;
};

// Thread-safe statistics of one camera connection, shared by the model, its
// engine and its device interface. Every operation holds the mutex throughout
// and never calls out.
class Status {
public:
    Status() = default;
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    void incrementOperationsCount();
    void incrementFlashBurstWritesCount();
    void addReadError(const VoidResult& result);
    void addWriteError(const VoidResult& result);
    void addResponseError(const VoidResult& result);
    void resetStats();
    Stats getStatsCopy() const;

private:
    mutable DeadlockDetectionMutex m_mutex;
    Stats m_stats;
};

} // namespace core::connection

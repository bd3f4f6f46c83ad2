#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/DeadlockDetectionMutex.h"

namespace core {

class ProgressSequenceImpl;

// One named step of a progress sequence. Keeps its sequence alive; tells it when
// its last handle goes.
class ProgressTaskImpl {
public:
    ProgressTaskImpl(uint64_t id, const std::shared_ptr<ProgressSequenceImpl>& sequence, const std::string& name,
                     std::optional<int32_t> total, bool readOnly);
    ~ProgressTaskImpl();

    ProgressTaskImpl(const ProgressTaskImpl&) = delete;
    ProgressTaskImpl& operator=(const ProgressTaskImpl&) = delete;

    bool isCancelled() const;
    // Not clamped to the total; a negative step moves back. Saturates at the
    // limits of 32 bits rather than wrapping.
    void advanceBy(int32_t steps);
    void sendProgressMessage(const std::string& text);
    void sendErrorMessage(const std::string& text);

    int32_t getPosition() const;

private:
    mutable DeadlockDetectionMutex m_lock;
    const std::string m_name;
    const std::optional<int32_t> m_total;
    // Passed through with every report; the progress objects never act on it.
    const bool m_readOnly;
    int32_t m_position = 0;
    std::shared_ptr<ProgressSequenceImpl> m_sequence;
    const uint64_t m_id;
};

} // namespace core

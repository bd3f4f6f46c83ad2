#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/progress/CancelToken.h"

namespace core {

class ProgressTaskImpl;

// Copyable handle on one progress task; copies report to the same task. An empty
// task (default-constructed) accepts every call, reports nothing and is never
// cancelled. Device transfers take it by value and advance it in bytes.
// Any thread may use it.
class ProgressTask {
public:
    ProgressTask() = default;
    explicit ProgressTask(const std::shared_ptr<ProgressTaskImpl>& task);

    bool isCancelled() const;
    CancelToken getCancelToken() const;

    // Heard only while this is the newest task of its sequence.
    void sendProgressMessage(const std::string& text);
    void sendErrorMessage(const std::string& text);

    void advanceByIgnoreCancel(int32_t steps);
    // Advances, then tells whether the sequence was cancelled.
    bool advanceByIsCancelled(int32_t steps);

    // Sum of all advances; 0 for an empty task.
    int32_t getPosition() const;

private:
    std::shared_ptr<ProgressTaskImpl> m_task;
};

} // namespace core

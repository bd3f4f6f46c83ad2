#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/progress/ProgressTask.h"

namespace core {

class ProgressSequenceImpl;

// Copyable handle on one progress sequence; copies share it. Never empty.
// A default-constructed controller has a sequence of its own with no notifier
// behind it: its tasks count, but nothing is reported and it is never cancelled.
class ProgressController {
public:
    ProgressController();
    explicit ProgressController(const std::shared_ptr<ProgressSequenceImpl>& sequence);

    // total and every later advance are in the caller's units (bytes for device transfers).
    ProgressTask createTaskBound(const std::string& name, int32_t total, bool readOnly);
    ProgressTask createTaskUnbound(const std::string& name, bool readOnly);

    void sendErrorMessage(const std::string& text);
    void sendResultMessage(const std::string& text);

    bool isCancelled() const;

private:
    std::shared_ptr<ProgressSequenceImpl> m_sequence;
};

} // namespace core

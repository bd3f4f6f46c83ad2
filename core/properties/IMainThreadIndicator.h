#pragma once

namespace core {

// Names the waiting thread in lock-wait log lines; nothing else depends on it.
class IMainThreadIndicator {
public:
    virtual ~IMainThreadIndicator() = default;
    virtual bool isInGuiThread() const = 0;
};

} // namespace core

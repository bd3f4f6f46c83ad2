#pragma once

#include <chrono>
#include <cstddef>

namespace core::connection {

// A link whose bytes take a known time on the wire. An engine that knows how long
// its answer is calls awaitAnswer between its write and its read, so that the host
// sleeps through the wire time and wakes shortly before the answer can be whole:
// a wake-up from a short wait on the link is much quicker than one from a long wait.
// Kept apart from IDataLinkInterface, the plug-ins' contract.
class IWirePacedLink {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~IWirePacedLink() = default;

    // Sleeps until shortly before `answerBytes` sent in reply to a request of
    // `requestBytes`, whose write began at `sentAt`, can all have arrived, and never
    // past `latest`. Returns at once where the wire's pace is unknown or the line has
    // been seen to deliver faster than it. Same thread rules as the link's transfers.
    virtual void awaitAnswer(size_t requestBytes, size_t answerBytes, Clock::time_point sentAt,
                             Clock::time_point latest) = 0;
};

} // namespace core::connection

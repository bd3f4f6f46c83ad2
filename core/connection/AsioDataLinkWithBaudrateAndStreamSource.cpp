/*
 * Holds the read, write and drain logic of a data link over Boost.Asio. read and write each pass
 * transfer a lambda around readAsync or writeAsync. transfer loops under one deadline until the
 * span is done, an error comes back or time runs out, and turns the outcome into a VoidResult
 * tagged with a device-error kind. m_connectionLost is set on errors that
 * isConnectionLostIndicator accepts and when a forked child uses a closed link; later it makes
 * errors report NO_CONNECTION. The stream is held weakly, so getOrCreateStream builds a new one
 * once no caller holds the old one.
 */
#include "core/connection/AsioDataLinkWithBaudrateAndStreamSource.h"

#include <sstream>

#include "core/ElapsedTimer.h"
#include "core/Format.h"
#include "core/Logging.h"
#include "core/connection/PayloadVisibility.h"

namespace core::connection {

// These words fill the messages, for example 'Unable to Read - no connection' and 'Write error'.
const std::string READ_ACTION = "Read";
const std::string WRITE_ACTION = "Write";

namespace {

// A cap on the whole drain, separate from the per-read timeout given at construction.
constexpr std::chrono::milliseconds DROP_LIMIT{100};

int64_t toMilliseconds(const std::chrono::nanoseconds& duration) {
    // Truncates, so 1'999'999 ns reports as 1 ms and a timeout under one millisecond reports as 0.
    return duration.count() / 1'000'000;
}

} // namespace

AsioDataLinkWithBaudrateAndStreamSource::AsioDataLinkWithBaudrateAndStreamSource(uint32_t dropReadTimeoutMs)
    : m_dropReadTimeoutMs(dropReadTimeoutMs) {}

AsioDataLinkWithBaudrateAndStreamSource::~AsioDataLinkWithBaudrateAndStreamSource() {
    // In a forked child, m_ioContext is handed to keepInherited before members are destroyed,
    // which leaves the parent's descriptors and threads untouched.
    if (isInherited()) {
        keepInherited(m_ioContext);
    }
}

void AsioDataLinkWithBaudrateAndStreamSource::closeConnection() {
    closeConnectionImpl();
}

template <typename Span, typename Attempt>
VoidResult AsioDataLinkWithBaudrateAndStreamSource::transfer(Span data, const std::chrono::nanoseconds& timeout,
                                                             bool reading, Attempt attempt) {
    const std::string& action = reading ? READ_ACTION : WRITE_ACTION;
    if (!isOpened()) {
        // The core of a forked child's copy is its parent's: gone, as far as the child goes.
        if (isInherited()) {
            m_connectionLost.exchange(true);
        }
        // Reported as NO_CONNECTION, which isTransientDeviceErrorKind does not count as transient.
        return createNotOpenedError(action);
    }
    // One deadline covers every partial attempt, and each attempt receives only the time that is
    // left.
    const ElapsedTimer timer(timeout);
    // An empty span succeeds without any attempt, even with a zero timeout.
    size_t remaining = data.size();
    size_t position = 0;
    // The time test comes first: a span that is complete when time runs out still succeeds.
    while (!timer.timedOut()) {
        if (remaining == 0) {
            return VoidResult::createOk();
        }
        boost::system::error_code error;
        size_t count = 0;
        // The return value only feeds the warning log. Progress comes from count and failure from
        // error, so an attempt that timed out without an error is retried while time remains.
        const bool timedOut = attempt(timer.getRestOfTimeout(), data.subspan(position, remaining), error, count);
        LOG_CONNECTION(DEBUG) << utils::format(reading ? "read: {}B {}ms" : "written: {}B {}ms", count,
                                               timer.getElapsedMilliseconds());
        if (timedOut) {
            LOG_CONNECTION(WARNING) << (reading ? "read timed out" : "write timed out");
        }
        // Any error ends the transfer at once, without retrying what is left.
        if (error.failed()) {
            // The flag is set before the error is built, so createBoostAsioError tags this very
            // result as NO_CONNECTION.
            if (isConnectionLostIndicator(error)) {
                m_connectionLost.exchange(true);
            }
            return createBoostAsioError(action, error);
        }
        // A misbehaving transport must not move the position past the span.
        count = std::min(count, remaining);
        remaining -= count;
        position += count;
    }
    if (remaining == 0) {
        return VoidResult::createOk();
    }
    LOG_CONNECTION(WARNING) << utils::format(reading ? "timed out read: {}B {}ms" : "timed out written: {}B {}ms",
                                             remaining, timer.getElapsedMilliseconds());
    // A transfer that moved nothing gives NO_RESPONSE and a partial one gives TRANSMISSION_FAILED;
    // for example, 4 of 10 bytes read is TRANSMISSION_FAILED. Both kinds are transient.
    return createTimedOutError(action, remaining == data.size(), timeout);
}

VoidResult AsioDataLinkWithBaudrateAndStreamSource::read(std::span<uint8_t> data,
                                                         const std::chrono::nanoseconds& timeout) {
    return transfer(data, timeout, true,
                    [this](std::chrono::nanoseconds rest, std::span<uint8_t> part, boost::system::error_code& error,
                           size_t& count) { return readAsync(rest, part, error, count); });
}

VoidResult AsioDataLinkWithBaudrateAndStreamSource::write(std::span<const uint8_t> data,
                                                          const std::chrono::nanoseconds& timeout) {
    return transfer(data, timeout, false,
                    [this](std::chrono::nanoseconds rest, std::span<const uint8_t> part,
                           boost::system::error_code& error,
                           size_t& count) { return writeAsync(rest, part, error, count); });
}

void AsioDataLinkWithBaudrateAndStreamSource::dropPendingData() {
    // The drain reads until one read returns nothing or the overall cap expires, and each read
    // waits at most m_dropReadTimeoutMs.
    const ElapsedTimer timer(DROP_LIMIT);
    const std::chrono::nanoseconds attemptTimeout = std::chrono::milliseconds(m_dropReadTimeoutMs);
    while (true) {
        if (timer.timedOut()) {
            LOG_CONNECTION(WARNING) << utils::format("drop pending data timed out: {}ms",
                                                     timer.getElapsedMilliseconds());
            return;
        }
        boost::system::error_code error;
        size_t count = 0;
        // Errors from the drain read are ignored; only the count decides whether to continue.
        readAsync(attemptTimeout, std::span<uint8_t>(m_dropBuffer), error, count);
        // Clamped so that the hex dump never reads past the buffer when the transport overstates
        // the count.
        count = std::min(count, sizeof(m_dropBuffer));
        LOG_CONNECTION(DEBUG) << [&] {
            // Drained input of a secret exchange may be the echo of its request.
            if (isPayloadSecret()) {
                return utils::format("dropped: {}B <not shown>", count);
            }
            std::ostringstream bytes;
            bytes << std::hex;
            for (size_t i = 0; i < count; ++i) {
                bytes << (i == 0 ? "" : ", ") << "0x" << static_cast<unsigned>(m_dropBuffer[i]);
            }
            return utils::format("dropped: {}B {}", count, bytes.str());
        }();
        // A read that brings nothing ends the drain; for example, after a 7-byte read and a 3-byte
        // read, a third read returning 0 stops it.
        if (count == 0) {
            return;
        }
    }
}

ValueResult<std::shared_ptr<IStream>> AsioDataLinkWithBaudrateAndStreamSource::getStream() {
    // m_stream is weak, so a stream is returned only while some caller still holds it.
    if (auto stream = m_stream.lock()) {
        return stream;
    }
    return ValueResult<std::shared_ptr<IStream>>::createError("No stream is present!", "");
}

ValueResult<std::shared_ptr<IStream>> AsioDataLinkWithBaudrateAndStreamSource::getOrCreateStream() {
    auto existing = getStream();
    if (existing.isOk()) {
        return existing;
    }
    auto created = createNewStream();
    if (!created.isOk()) {
        return ValueResult<std::shared_ptr<IStream>>::createFromError(created);
    }
    // Only a weak reference is kept, and the caller's shared pointer keeps the new stream alive.
    m_stream = created.getValue();
    return created;
}

VoidResult AsioDataLinkWithBaudrateAndStreamSource::createNotOpenedError(const std::string& action) {
    return VoidResult::createError(utils::format("Unable to {} - no connection", action), "uart !opened",
                                   &INFO_NO_CONNECTION);
}

VoidResult AsioDataLinkWithBaudrateAndStreamSource::createTimedOutError(const std::string& action,
                                                                        bool nothingReceived,
                                                                        const std::chrono::nanoseconds& timeout) {
    return VoidResult::createError(utils::format("{} error", action),
                                   utils::format("uart timed out: {} ms", toMilliseconds(timeout)),
                                   nothingReceived ? &INFO_NO_RESPONSE : &INFO_TRANSMISSION_FAILED);
}

VoidResult AsioDataLinkWithBaudrateAndStreamSource::createBoostAsioError(const std::string& action,
                                                                         const boost::system::error_code& error) const {
    return VoidResult::createError(utils::format("{} error", action),
                                   utils::format("uart Asio({}): {}", error.message(), error.value()),
                                   m_connectionLost.load() ? &INFO_NO_CONNECTION : &INFO_TRANSMISSION_FAILED);
}

VoidResult AsioDataLinkWithBaudrateAndStreamSource::createBoostAsioErrorCustom(const std::string& general,
                                                                               const boost::system::error_code& error) {
    // Carries no device info, so getDeviceErrorKind gives nothing for it and
    // isTransientDeviceError returns false.
    return VoidResult::createError(general, utils::format("Asio({}): {}", error.message(), error.value()));
}

} // namespace core::connection

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "core/OwnerProcess.h"
#include "core/connection/IDataLinkInterface.h"

namespace core::connection {

extern const std::string READ_ACTION;
extern const std::string WRITE_ACTION;

// The bounded read and write loops, draining, connection-loss flag and stream
// bookkeeping of every link built on Asio. No thread and no lock: every transfer
// runs the I/O context on the calling thread, one transfer at a time.
// A forked child's copy of a link is not open (its transfers find the connection lost),
// and it lets go of its I/O context untouched: destroying or stopping it would close or
// signal the reactor's descriptors (epoll, eventfd, timerfd) by their numbers, which may
// be the child's own files by then.
class AsioDataLinkWithBaudrateAndStreamSource : public IDataLinkWithBaudrateAndStreamSource {
public:
    // Each single read of dropPendingData gets this many milliseconds.
    explicit AsioDataLinkWithBaudrateAndStreamSource(uint32_t dropReadTimeoutMs);
    ~AsioDataLinkWithBaudrateAndStreamSource() override;

    void closeConnection() override;
    VoidResult read(std::span<uint8_t> data, const std::chrono::nanoseconds& timeout) override;
    VoidResult write(std::span<const uint8_t> data, const std::chrono::nanoseconds& timeout) override;
    // Reads 256-byte chunks until one does not fill in time, for at most 100 ms.
    void dropPendingData() override;
    bool isConnectionLost() const override { return m_connectionLost.load(); }

    ValueResult<std::shared_ptr<IStream>> getOrCreateStream() override;
    ValueResult<std::shared_ptr<IStream>> getStream() override;

    static VoidResult createNotOpenedError(const std::string& action);
    static VoidResult createTimedOutError(const std::string& action, bool nothingReceived,
                                          const std::chrono::nanoseconds& timeout);
    // INFO_NO_CONNECTION once the device is known gone.
    VoidResult createBoostAsioError(const std::string& action, const boost::system::error_code& error) const;
    static VoidResult createBoostAsioErrorCustom(const std::string& general, const boost::system::error_code& error);

protected:
    virtual void closeConnectionImpl() = 0;
    virtual bool isConnectionLostIndicator(boost::system::error_code error) const = 0;
    virtual ValueResult<std::shared_ptr<IStream>> createNewStream() = 0;
    // One attempt at the whole span; true when it ended by running out of time.
    // `error` and `transferred` are only stored for a transfer that was not cancelled.
    virtual bool readAsync(std::chrono::nanoseconds timeout, std::span<uint8_t> data,
                           boost::system::error_code& error, size_t& transferred) = 0;
    virtual bool writeAsync(std::chrono::nanoseconds timeout, std::span<const uint8_t> data,
                            boost::system::error_code& error, size_t& transferred) = 0;

    boost::asio::io_context& ioContext() { return *m_ioContext; }
    // In a forked child of the process that made the link.
    bool isInherited() const { return m_maker.isInherited(); }
    // The live stream, or null.
    std::shared_ptr<IStream> lockStream() const { return m_stream.lock(); }

private:
    template <typename Span, typename Attempt>
    VoidResult transfer(Span data, const std::chrono::nanoseconds& timeout, bool reading, Attempt attempt);

    const OwnerProcess m_maker;
    std::unique_ptr<boost::asio::io_context> m_ioContext = std::make_unique<boost::asio::io_context>();
    const uint32_t m_dropReadTimeoutMs;
    std::atomic<bool> m_connectionLost{false};
    std::weak_ptr<IStream> m_stream;
    uint8_t m_dropBuffer[256] = {};
};

} // namespace core::connection

/*
 * Exercises the transfer loops of AsioDataLinkWithBaudrateAndStreamSource through ScriptedLink,
 * which replaces the transport with a queue of scripted attempts and counts calls and closes. The
 * tests cover spans gathered over several attempts, timeouts with and without partial data, and
 * connection-loss errors. They also cover refusal on a closed link, the draining of pending data,
 * and the link's weakly held stream that is created on demand.
 */
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "tests/connection/TestHelpers.h"

#include "core/connection/AsioDataLinkWithBaudrateAndStreamSource.h"
#include "tests/connection/LogCapture.h"

namespace cc = core::connection;
using namespace std::chrono_literals;

using testutil::expectError;

namespace {

// One transport attempt: the bytes it moves, clipped to the span, the error it reports, and
// whether it reports a timeout.
struct Attempt {
    size_t bytes = 0;
    boost::system::error_code error{};
    bool timedOut = false;
};

// A stream that does nothing; the tests only compare its identity.
class NullStream : public core::IStream {
public:
    core::VoidResult startStream(core::ImageData::Type) override { return core::VoidResult::createOk(); }
    core::VoidResult stopStream() override { return core::VoidResult::createOk(); }
    bool isRunning() const override { return false; }
    core::VoidResult readImageData(core::ImageData&) override { return core::VoidResult::createOk(); }
    core::Size getInputStreamSize() const override { return {}; }
};

// The base's loops over a transport that plays back scripted attempts; an
// attempt past the script times out with nothing.
class ScriptedLink : public cc::AsioDataLinkWithBaudrateAndStreamSource {
public:
    ScriptedLink() : AsioDataLinkWithBaudrateAndStreamSource(1) {}

    bool isOpened() const override { return opened; }
    size_t getMaxDataSize() const override { return 64; }
    core::ValueResult<core::Baudrate::Item> getBaudrate() const override { return core::Baudrate::B_115200; }
    core::VoidResult setBaudrate(core::Baudrate::Item) override { return core::VoidResult::createOk(); }

    bool opened = true;
    std::deque<Attempt> attempts;
    int calls = 0;
    bool streamFails = false;
    int closes = 0;

protected:
    void closeConnectionImpl() override {
        opened = false;
        ++closes;
    }
    // Only eof counts as connection loss here, so any other scripted error stays a plain transfer
    // failure.
    bool isConnectionLostIndicator(boost::system::error_code error) const override {
        return error == boost::asio::error::eof;
    }
    core::ValueResult<std::shared_ptr<core::IStream>> createNewStream() override {
        if (streamFails) {
            return core::ValueResult<std::shared_ptr<core::IStream>>::createError("Stream error!", "no device",
                                                                                  &cc::INFO_INVALID_SETTINGS);
        }
        return std::shared_ptr<core::IStream>(std::make_shared<NullStream>());
    }
    bool readAsync(std::chrono::nanoseconds, std::span<uint8_t> data, boost::system::error_code& error,
                   size_t& transferred) override {
        return play(data.size(), error, transferred);
    }
    bool writeAsync(std::chrono::nanoseconds, std::span<const uint8_t> data, boost::system::error_code& error,
                    size_t& transferred) override {
        return play(data.size(), error, transferred);
    }

private:
    // Every call is counted, even past the script; the return value is the attempt's timeout flag,
    // and it is true once the queue is empty.
    bool play(size_t size, boost::system::error_code& error, size_t& transferred) {
        ++calls;
        if (attempts.empty()) {
            return true;
        }
        const Attempt attempt = attempts.front();
        attempts.pop_front();
        error = attempt.error;
        // A scripted count larger than the span moves only the span's size.
        transferred = std::min(attempt.bytes, size);
        return attempt.timedOut;
    }
};


} // namespace

TEST(AsioLink, TransfersCollectTheSpanOverSeveralAttempts) {
    ScriptedLink link;
    uint8_t buffer[8] = {};
    // The 8-byte buffer fills as 3 bytes and then 5 bytes, so two attempts are needed.
    link.attempts = {{3}, {5}};
    EXPECT_TRUE(link.read(buffer, 100ms).isOk());
    EXPECT_EQ(link.calls, 2);
    // An empty span finishes without any attempt, so calls stays at 2.
    EXPECT_TRUE(link.read(std::span<uint8_t>(), 100ms).isOk());
    EXPECT_EQ(link.calls, 2);
    link.attempts = {{8}};
    EXPECT_TRUE(link.write(std::span<const uint8_t>(buffer), 100ms).isOk());
}

TEST(AsioLink, TimeoutsTellNothingFromPartial) {
    ScriptedLink link;
    uint8_t buffer[8] = {};
    // A negative timeout fails before any attempt is made, with INFO_NO_RESPONSE.
    expectError(link.read(buffer, -5ms), "Read error", "uart timed out: -5 ms", &cc::INFO_NO_RESPONSE);
    EXPECT_EQ(link.calls, 0);
    // The script's extra attempts time out with nothing until the deadline passes.
    link.attempts = {{3}};
    // 3 of the 8 bytes arrive before the deadline, and this partial data makes the timeout
    // INFO_TRANSMISSION_FAILED.
    expectError(link.read(buffer, 2ms), "Read error", "uart timed out: 2 ms", &cc::INFO_TRANSMISSION_FAILED);
    // When nothing is received, the timeout is INFO_NO_RESPONSE; 1,500,000 ns is shown as 1 ms in
    // the detail.
    expectError(link.read(buffer, 1'500'000ns), "Read error", "uart timed out: 1 ms", &cc::INFO_NO_RESPONSE);
    expectError(link.write(std::span<const uint8_t>(buffer), 1ms), "Write error", "uart timed out: 1 ms",
                &cc::INFO_NO_RESPONSE);
}

TEST(AsioLink, LossErrorSetsTheFlagBeforeTheErrorIsBuilt) {
    ScriptedLink link;
    uint8_t buffer[4] = {};
    // An error other than eof fails the read without marking the connection lost.
    link.attempts = {{0, boost::asio::error::operation_not_supported}};
    const auto other = link.read(buffer, 100ms);
    EXPECT_EQ(other.getSpecificInfo(), &cc::INFO_TRANSMISSION_FAILED);
    EXPECT_EQ(other.getGeneralErrorMessage(), "Read error");
    EXPECT_FALSE(link.isConnectionLost());

    link.attempts = {{1, boost::asio::error::eof}};
    // eof sets the lost flag first, so the error built for it already carries INFO_NO_CONNECTION.
    const auto lost = link.read(buffer, 100ms);
    EXPECT_EQ(lost.getSpecificInfo(), &cc::INFO_NO_CONNECTION);
    EXPECT_EQ(lost.getDetailErrorMessage(),
              "uart Asio(" + boost::system::error_code(boost::asio::error::eof).message() + "): 2");
    EXPECT_TRUE(link.isConnectionLost());
    // The flag stays set, so even a non-loss error on the next write reports INFO_NO_CONNECTION.
    link.attempts = {{0, boost::asio::error::operation_not_supported}};
    EXPECT_EQ(link.write(std::span<const uint8_t>(buffer), 100ms).getSpecificInfo(), &cc::INFO_NO_CONNECTION);
}

TEST(AsioLink, ClosedLinkRefusesTransfers) {
    ScriptedLink link;
    uint8_t buffer[4] = {};
    // closeConnection() reaches closeConnectionImpl() once, which clears opened; read and write
    // then refuse without any attempt.
    link.closeConnection();
    EXPECT_EQ(link.closes, 1);
    expectError(link.read(buffer, 100ms), "Unable to Read - no connection", "uart !opened", &cc::INFO_NO_CONNECTION);
    expectError(link.write(std::span<const uint8_t>(buffer), 100ms), "Unable to Write - no connection",
                "uart !opened", &cc::INFO_NO_CONNECTION);
    EXPECT_EQ(link.calls, 0);
}

TEST(AsioLink, DrainStopsAtTheFirstShortAttemptOrAfter100ms) {
    testutil::LogCapture log(logging::DEBUG);
    ScriptedLink quiet;
    quiet.attempts = {{256}, {2}};
    quiet.dropPendingData();
    // Bytes count as drained; the attempt after them finds nothing.
    EXPECT_EQ(quiet.calls, 3);
    EXPECT_NE(log.text().find("dropped: 2B 0x0, 0x0"), std::string::npos) << log.text();

    ScriptedLink streaming;
    // A script of a million 256-byte attempts does not run out within the time limit, so the drain
    // ends on its timeout and part of the script stays unplayed.
    streaming.attempts.assign(1'000'000, Attempt{256});
    streaming.dropPendingData();
    EXPECT_NE(log.text().find("drop pending data timed out: "), std::string::npos);
    EXPECT_LT(streaming.attempts.size(), 1'000'000u);
}

TEST(AsioLink, StreamIsHeldWeaklyAndCreatedOnDemand) {
    ScriptedLink link;
    // Before any stream is created, getStream() fails and carries no specific info.
    expectError(link.getStream(), "No stream is present!", "", nullptr);
    auto first = link.getOrCreateStream();
    ASSERT_TRUE(first.isOk());
    // While a holder keeps the stream alive, both calls return that same stream instead of making
    // another.
    EXPECT_EQ(link.getOrCreateStream().getValue(), first.getValue());
    EXPECT_EQ(link.getStream().getValue(), first.getValue());
    // Replacing the only holder releases the stream; because the link held it weakly, getStream()
    // now fails.
    first = core::ValueResult<std::shared_ptr<core::IStream>>::createError("released", "");
    EXPECT_FALSE(link.getStream().isOk());
    link.streamFails = true;
    // A failure of createNewStream() is passed through with its messages and info.
    expectError(link.getOrCreateStream(), "Stream error!", "no device", &cc::INFO_INVALID_SETTINGS);
    link.streamFails = false;
    // Once creation works again, a fresh stream is made and getStream() finds it.
    auto second = link.getOrCreateStream();
    ASSERT_TRUE(second.isOk());
    EXPECT_EQ(link.getStream().getValue(), second.getValue());
}

#include "core/connection/DataLinkUart.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <boost/asio/error.hpp>

#include "core/Format.h"
#include "core/Logging.h"
#include "core/connection/UartStream.h"

namespace core::connection {

const std::string SETTINGS_ACTION = "Connection settings";

namespace {

using boost::asio::serial_port_base;

constexpr std::chrono::milliseconds MIN_WATCHDOG{500};
constexpr uint32_t DROP_READ_TIMEOUT_MS = 1;
// Early whole answers in a row that show a line faster than its set speed.
constexpr unsigned EARLY_ANSWER_LIMIT = 2;
// Answers in a row that were not whole early, after which a line counts as paced.
constexpr unsigned ON_TIME_ANSWER_LIMIT = 16;

// The lines the Asio transfers this replaces wrote at the end of each attempt.
void logAttemptEnd(bool timedOut) {
    if (timedOut) {
        LOG_CONNECTION(DEBUG) << "Operation was timeouted";
    }
    LOG_CONNECTION(DEBUG) << "Call async handler";
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// One absolute sleep on the monotonic clock, which steady_clock reads: no clock read of
// its own, and a thread held up on its way into the sleep still wakes on time.
void sleepUntil(IWirePacedLink::Clock::time_point when) {
    const int64_t since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const timespec at{static_cast<time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace

DataLinkUart::DataLinkUart(const SerialPortInfo& info, Size streamSize, unsigned frameRate)
    : AsioDataLinkWithBaudrateAndStreamSource(DROP_READ_TIMEOUT_MS), m_portInfo(info), m_streamSize(streamSize),
      m_frameRate(frameRate) {}

DataLinkUart::~DataLinkUart() {
    closeConnectionImpl();
}

ValueResult<std::shared_ptr<DataLinkUart>> DataLinkUart::createConnection(const SerialPortInfo& info,
                                                                          Baudrate::Item baudrate, Size streamSize,
                                                                          unsigned frameRate) {
    using R = ValueResult<std::shared_ptr<DataLinkUart>>;
    if (streamSize.width < 1 || streamSize.height < 1) {
        return R::createError("Invalid stream size!", utils::format("{}x{}", streamSize.width, streamSize.height));
    }
    auto link = std::make_shared<DataLinkUart>(info, streamSize, frameRate);
    link->m_port = std::make_unique<SerialPort>(link->ioContext());
    boost::system::error_code error;
    link->m_port->open(info.systemLocation, error);
    if (error.failed()) {
        link->m_port.reset();
        return R::createError("Connection error", utils::format("uart Asio({}): {}", error.message(), error.value()),
                              &INFO_NO_CONNECTION);
    }
    const VoidResult speed = link->setBaudrate(baudrate);
    if (!speed.isOk()) {
        return R::createFromError(speed);
    }
    auto& port = link->m_port->asioPort();
    port.set_option(serial_port_base::flow_control(serial_port_base::flow_control::none), error);
    if (!error.failed()) {
        port.set_option(serial_port_base::parity(serial_port_base::parity::none), error);
    }
    if (!error.failed()) {
        port.set_option(serial_port_base::stop_bits(serial_port_base::stop_bits::one), error);
    }
    if (!error.failed()) {
        port.set_option(serial_port_base::character_size(8), error);
    }
    if (error.failed()) {
        return R::createFromError(link->createBoostAsioError(SETTINGS_ACTION, error));
    }
    return R(std::move(link));
}

bool DataLinkUart::isOpened() const {
    return m_port && m_port->isOpen();
}

VoidResult DataLinkUart::setBaudrate(Baudrate::Item baudrate) {
    if (!isOpened()) {
        return createNotOpenedError(SETTINGS_ACTION);
    }
    const uint32_t speed = Baudrate::getBaudrateSpeed(baudrate);
    boost::system::error_code error;
    if (speed == 0) {
        // Speed 0 would hang the line up.
        error = boost::asio::error::invalid_argument;
    } else {
        m_port->asioPort().set_option(serial_port_base::baud_rate(speed), error);
    }
    if (error.failed()) {
        return createBoostAsioError(SETTINGS_ACTION, error);
    }
    // 8N1: ten bits per byte; rounded down, so that a wait never outlasts the wire.
    m_byteTimeNs = 10'000'000'000LL / speed;
    // A line is judged anew at each speed.
    m_onTimeAnswers = 0;
    return VoidResult::createOk();
}

ValueResult<Baudrate::Item> DataLinkUart::getBaudrate() const {
    using R = ValueResult<Baudrate::Item>;
    if (!isOpened()) {
        return R::createFromError(createNotOpenedError(SETTINGS_ACTION));
    }
    serial_port_base::baud_rate option;
    boost::system::error_code error;
    m_port->asioPort().get_option(option, error);
    if (error.failed()) {
        return R::createFromError(createBoostAsioError(SETTINGS_ACTION, error));
    }
    for (Baudrate::Item item : Baudrate::ALL_ITEMS) {
        if (Baudrate::getBaudrateSpeed(item) == option.value()) {
            return item;
        }
    }
    return R::createError("Invalid connection baudrate", utils::format("baudrate value: {}", option.value()));
}

void DataLinkUart::awaitAnswer(size_t requestBytes, size_t answerBytes, Clock::time_point sentAt,
                               Clock::time_point latest) {
    m_answerAhead = answerBytes;
    m_answerOnTrial = false;
    // Whatever arrived while the request went out, the answer's first read looks first.
    m_inputUsedUp = false;
    const std::chrono::nanoseconds byteTime(m_byteTimeNs.load());
    if (byteTime == std::chrono::nanoseconds::zero() || m_fasterThanWire || !isOpened()) {
        return;
    }
    const auto whole = sentAt + byteTime * static_cast<int64_t>(requestBytes + answerBytes);
    const auto wake = std::min(whole - ANSWER_MARGIN, latest);
    const auto now = Clock::now();
    if (wake <= now) {
        return;
    }
    if (m_onTimeAnswers < ON_TIME_ANSWER_LIMIT) {
        // Halfway through, a line that runs at its speed cannot hold the whole answer yet.
        sleepUntil(now + (wake - now) / 2);
        int queued = 0;
        if (::ioctl(m_port->asioPort().native_handle(), FIONREAD, &queued) == 0 &&
            static_cast<size_t>(queued) >= answerBytes) {
            // Counted before the clock is read: the bytes were there before that time.
            if (Clock::now() < whole) {
                m_onTimeAnswers = 0;
                if (++m_earlyAnswers >= EARLY_ANSWER_LIMIT) {
                    m_fasterThanWire = true;
                    LOG_CONNECTION(DEBUG) << "line faster than its speed: answers no longer awaited";
                }
            }
            return;
        }
        // Whether it came on time shows only once it is whole: silence or a short error
        // frame says nothing of the line's pace.
        m_answerOnTrial = true;
    }
    sleepUntil(wake);
}

void DataLinkUart::answeredOnTime() {
    m_answerOnTrial = false;
    m_earlyAnswers = 0;
    ++m_onTimeAnswers;
}

DataLinkUart::WirePace DataLinkUart::getWirePace() const {
    if (m_fasterThanWire) {
        return WirePace::FASTER_THAN_WIRE;
    }
    return m_onTimeAnswers >= ON_TIME_ANSWER_LIMIT ? WirePace::PACED : WirePace::UNKNOWN;
}

void DataLinkUart::dropPendingData() {
    m_answerAhead = 0;
    m_answerOnTrial = false;
    m_inputUsedUp = false;
    AsioDataLinkWithBaudrateAndStreamSource::dropPendingData();
}

std::chrono::milliseconds DataLinkUart::watchdogTimeout(std::chrono::milliseconds deadline) {
    return std::max(deadline * 2, MIN_WATCHDOG);
}

bool DataLinkUart::isConnectionLostIndicator(boost::system::error_code error) const {
    if (error == boost::asio::error::eof) {
        return true;
    }
    if (error.category() != boost::system::system_category()) {
        return false;
    }
    return error.value() == EPERM || error.value() == EIO || error.value() == ENXIO;
}

ValueResult<std::shared_ptr<IStream>> DataLinkUart::createNewStream() {
    using R = ValueResult<std::shared_ptr<IStream>>;
    // No device found is no error here: the stream's start reports it.
    const VideoDevice device = m_videoDeviceFinder ? m_videoDeviceFinder(m_portInfo.serialNumber)
                                                   : findDefaultVideoDevice(m_portInfo.serialNumber);
    auto stream = UartStream::createStream(device.first, device.second, m_streamSize, m_frameRate);
    if (!stream.isOk()) {
        return R::createFromError(stream);
    }
    return R(std::shared_ptr<IStream>(std::move(stream).getValue()));
}

void DataLinkUart::closeConnectionImpl() {
    if (!m_port) {
        return;
    }
    if (auto stream = lockStream()) {
        const VoidResult stopped = stream->stopStream();
        if (!stopped.isOk()) {
            LOG_CONNECTION(WARNING) << "Error on stream stopping: " << stopped.toString();
        }
    }
    boost::system::error_code error;
    m_port->close(error);
    if (error.failed()) {
        LOG_CONNECTION(WARNING) << "Error on sereal port closing: " << error.message();
    }
    if (!isInherited()) {
        ioContext().stop();
    }
    m_port.reset();
    m_answerAhead = 0;
    m_answerOnTrial = false;
    m_aheadFirst = m_aheadEnd = 0;
    m_inputUsedUp = false;
}

size_t DataLinkUart::takeAhead(std::span<uint8_t> data) {
    const size_t count = std::min(m_aheadEnd - m_aheadFirst, data.size());
    std::memcpy(data.data(), m_ahead + m_aheadFirst, count);
    m_aheadFirst += count;
    if (m_aheadFirst == m_aheadEnd) {
        m_aheadFirst = m_aheadEnd = 0;
    }
    return count;
}

bool DataLinkUart::waitForPort(short events, Clock::time_point deadline, boost::system::error_code& error) {
    while (true) {
        const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (rest <= std::chrono::nanoseconds::zero()) {
            return false;
        }
        const timespec wait{static_cast<time_t>(rest.count() / 1'000'000'000),
                            static_cast<long>(rest.count() % 1'000'000'000)};
        pollfd port{m_port->asioPort().native_handle(), events, 0};
        const int ready = ::ppoll(&port, 1, &wait, nullptr);
        if (ready > 0) {
            if ((port.revents & POLLNVAL) != 0) {
                error.assign(EBADF, boost::system::system_category());
                return false;
            }
            // A hang-up or an error shows in the transfer that follows.
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            error.assign(errno, boost::system::system_category());
            return false;
        }
    }
}

bool DataLinkUart::readAsync(std::chrono::nanoseconds timeout, std::span<uint8_t> data,
                             boost::system::error_code& error, size_t& transferred) {
    if (!isOpened()) {
        return false;
    }
    // Whole milliseconds, as the transfer's deadline always had.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout.count() / 1'000'000);
    const int port = m_port->asioPort().native_handle();
    size_t done = takeAhead(data);
    bool timedOut = false;
    while (done < data.size()) {
        // Past the deadline the one read left is still made: what has come counts.
        if (m_inputUsedUp && Clock::now() < deadline) {
            m_inputUsedUp = false;
            if (!waitForPort(POLLIN, deadline, error)) {
                timedOut = !error.failed();
                break;
            }
        }
        const size_t wanted = data.size() - done;
        // The rest of an announced answer is taken in one read where it has arrived:
        // the reader then gets its header and its payload from the link's buffer.
        const bool ahead = m_answerAhead > wanted;
        uint8_t* target = ahead ? m_ahead : data.data() + done;
        const size_t asked = ahead ? std::min(m_answerAhead, sizeof(m_ahead)) : wanted;
        const ssize_t count = ::read(port, target, asked);
        if (count > 0) {
            const auto got = static_cast<size_t>(count);
            m_inputUsedUp = got < asked;
            m_answerAhead -= std::min(got, m_answerAhead);
            if (m_answerAhead == 0 && m_answerOnTrial) {
                answeredOnTime();
            }
            if (ahead) {
                const size_t used = std::min(got, wanted);
                std::memcpy(data.data() + done, m_ahead, used);
                m_aheadFirst = used;
                m_aheadEnd = got;
                done += used;
            } else {
                done += got;
            }
            continue;
        }
        if (count == 0) {
            error = boost::asio::error::eof;
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!wouldBlock(errno)) {
            error.assign(errno, boost::system::system_category());
            break;
        }
        if (!waitForPort(POLLIN, deadline, error)) {
            timedOut = !error.failed();
            break;
        }
    }
    // The bytes of an attempt that ran out of time are real: forgetting them would make
    // the next attempt overwrite received bytes.
    transferred = done;
    logAttemptEnd(timedOut);
    return timedOut;
}

bool DataLinkUart::writeAsync(std::chrono::nanoseconds timeout, std::span<const uint8_t> data,
                              boost::system::error_code& error, size_t& transferred) {
    if (!isOpened()) {
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout.count() / 1'000'000);
    const int port = m_port->asioPort().native_handle();
    size_t done = 0;
    bool timedOut = false;
    while (done < data.size()) {
        const ssize_t count = ::write(port, data.data() + done, data.size() - done);
        if (count > 0) {
            done += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && !wouldBlock(errno)) {
            error.assign(errno, boost::system::system_category());
            break;
        }
        if (!waitForPort(POLLOUT, deadline, error)) {
            timedOut = !error.failed();
            break;
        }
    }
    // Written bytes are not sent twice by the next attempt.
    transferred = done;
    logAttemptEnd(timedOut);
    return timedOut;
}

} // namespace core::connection

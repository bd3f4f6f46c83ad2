#include "core/connection/DataLinkUart.h"

#include <algorithm>
#include <cerrno>

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "core/Format.h"
#include "core/Logging.h"
#include "core/connection/UartStream.h"

namespace core::connection {

const std::string SETTINGS_ACTION = "Connection settings";

namespace {

using boost::asio::serial_port_base;

constexpr std::chrono::milliseconds MIN_WATCHDOG{500};
constexpr uint32_t DROP_READ_TIMEOUT_MS = 1;

bool isAborted(const boost::system::error_code& error) {
    return error == boost::asio::error::operation_aborted;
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
    ioContext().stop();
    m_port.reset();
}

template <typename Start>
bool DataLinkUart::doAsync(std::chrono::nanoseconds timeout, Start start, boost::system::error_code& error,
                           size_t& transferred) {
    if (!isOpened()) {
        return false;
    }
    SerialPort& port = *m_port;
    boost::asio::steady_timer deadline(ioContext());
    boost::asio::steady_timer watchdog(ioContext());
    bool timedOut = false;

    start(port.asioPort(), [&](const boost::system::error_code& result, size_t count) {
        LOG_CONNECTION(DEBUG) << "Call async handler";
        watchdog.cancel();
        deadline.cancel();
        // A cancelled transfer keeps its error to itself, but the bytes it moved are
        // real: forgetting them would make the next attempt overwrite received bytes
        // or send written ones twice.
        transferred = count;
        if (!isAborted(result)) {
            error = result;
        }
    });

    const std::chrono::milliseconds deadlineTime(timeout.count() / 1'000'000);
    deadline.expires_after(deadlineTime);
    deadline.async_wait([&](const boost::system::error_code& result) {
        boost::system::error_code cancelError;
        port.cancel(cancelError);
        if (cancelError.failed()) {
            LOG_CONNECTION(WARNING) << "Error on sereal port cancellation: " << cancelError.message();
        }
        if (isAborted(result)) {
            return;
        }
        timedOut = true;
        LOG_CONNECTION(DEBUG) << "Operation was timeouted";
    });

    watchdog.expires_after(watchdogTimeout(deadlineTime));
    watchdog.async_wait([&](const boost::system::error_code& result) {
        if (isAborted(result)) {
            return;
        }
        boost::system::error_code closeError;
        port.close(closeError);
        if (closeError.failed()) {
            LOG_CONNECTION(WARNING) << "Error on sereal port closing: " << closeError.message();
        }
        LOG_CONNECTION(DEBUG) << "Close serial port";
    });

    ioContext().restart();
    ioContext().run();
    return timedOut;
}

bool DataLinkUart::readAsync(std::chrono::nanoseconds timeout, std::span<uint8_t> data,
                             boost::system::error_code& error, size_t& transferred) {
    return doAsync(
        timeout,
        [data](boost::asio::serial_port& port, auto handler) {
            boost::asio::async_read(port, boost::asio::buffer(data.data(), data.size()), handler);
        },
        error, transferred);
}

bool DataLinkUart::writeAsync(std::chrono::nanoseconds timeout, std::span<const uint8_t> data,
                              boost::system::error_code& error, size_t& transferred) {
    return doAsync(
        timeout,
        [data](boost::asio::serial_port& port, auto handler) {
            boost::asio::async_write(port, boost::asio::buffer(data.data(), data.size()), handler);
        },
        error, transferred);
}

} // namespace core::connection

#include "core/connection/SerialPort.h"

#include <cerrno>

#include <sys/ioctl.h>

namespace core::connection {

SerialPort::SerialPort(boost::asio::io_context& context) : m_port(context) {}

void SerialPort::open(const std::string& path, boost::system::error_code& error) {
    m_port.open(path, error);
    if (error.failed()) {
        return;
    }
    requestExclusiveAccess(error);
    if (error.failed()) {
        boost::system::error_code ignored;
        m_port.close(ignored);
    }
}

void SerialPort::requestExclusiveAccess(boost::system::error_code& error) {
    if (::ioctl(m_port.native_handle(), TIOCEXCL) != 0) {
        error.assign(errno, boost::system::system_category());
        return;
    }
    error.clear();
}

void SerialPort::cancel(boost::system::error_code& error) {
    m_port.cancel(error);
}

void SerialPort::close(boost::system::error_code& error) {
    m_port.close(error);
}

} // namespace core::connection

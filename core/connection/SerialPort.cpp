#include "core/connection/SerialPort.h"

#include <cerrno>

#include <sys/file.h>
#include <sys/ioctl.h>

namespace core::connection {

SerialPort::SerialPort(boost::asio::io_context& context) : m_port(context) {}

SerialPort::~SerialPort() {
    if (m_port.is_open()) {
        boost::system::error_code ignored;
        close(ignored);
    }
}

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
    const int fd = m_port.native_handle();
    // The lock first: a port that another link holds is refused before its mark is touched.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Busy, as the mark would tell an unprivileged process.
        error.assign(errno == EWOULDBLOCK ? EBUSY : errno, boost::system::system_category());
        return;
    }
    int marked = 0;
    const bool markedBefore = ::ioctl(fd, TIOCGEXCL, &marked) == 0 && marked != 0;
    if (::ioctl(fd, TIOCEXCL) != 0) {
        error.assign(errno, boost::system::system_category());
        ::flock(fd, LOCK_UN);
        return;
    }
    m_locked = true;
    m_marked = m_marked || !markedBefore;
    error.clear();
}

void SerialPort::releaseExclusiveAccess() {
    const int fd = m_port.native_handle();
    // Failures are not reported: on a line that is gone there is nothing left to release.
    if (m_marked) {
        ::ioctl(fd, TIOCNXCL);
        m_marked = false;
    }
    if (m_locked) {
        // Explicitly: a descriptor inherited by a child process would keep the lock alive.
        ::flock(fd, LOCK_UN);
        m_locked = false;
    }
}

void SerialPort::cancel(boost::system::error_code& error) {
    m_port.cancel(error);
}

void SerialPort::close(boost::system::error_code& error) {
    if (m_port.is_open()) {
        releaseExclusiveAccess();
    }
    m_port.close(error);
}

} // namespace core::connection

#include "core/connection/SerialPort.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace core::connection {

namespace {

boost::system::error_code lastError() {
    return {errno, boost::system::system_category()};
}

} // namespace

SerialPort::SerialPort(boost::asio::io_context& context) : m_port(context) {}

SerialPort::~SerialPort() {
    if (m_port.is_open()) {
        boost::system::error_code ignored;
        close(ignored);
    }
}

void SerialPort::open(const std::string& path, boost::system::error_code& error) {
    // Opened here rather than by Asio, for close-on-exec from the first moment: a
    // program started while connected must not hold the line, nor its lock, after us.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return;
    }
    // The raw line Asio would set up.
    termios line{};
    if (::tcgetattr(fd, &line) != 0) {
        error = lastError();
        ::close(fd);
        return;
    }
    ::cfmakeraw(&line);
    line.c_iflag |= IGNPAR;
    line.c_cflag |= CREAD | CLOCAL;
    if (::tcsetattr(fd, TCSANOW, &line) != 0) {
        error = lastError();
        ::close(fd);
        return;
    }
    m_port.assign(fd, error);
    if (error.failed()) {
        ::close(fd);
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
        error = lastError();
        ::flock(fd, LOCK_UN);
        return;
    }
    m_locked = true;
    m_marked = m_marked || !markedBefore;
    m_owner = ::getpid();
    error.clear();
}

void SerialPort::releaseExclusiveAccess() {
    const int fd = m_port.native_handle();
    // A forked child shares the line and the locked descriptor with the process that
    // holds them: its release would free the port under that process. It only closes.
    const bool owner = ::getpid() == m_owner;
    // Failures are not reported: on a line that is gone there is nothing left to release.
    if (m_marked && owner) {
        ::ioctl(fd, TIOCNXCL);
    }
    if (m_locked && owner) {
        // Explicitly: a descriptor inherited by a child process would keep the lock alive.
        ::flock(fd, LOCK_UN);
    }
    m_marked = false;
    m_locked = false;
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

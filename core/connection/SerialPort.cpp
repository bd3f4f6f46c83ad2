#include "core/connection/SerialPort.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/error.hpp>

#include "core/connection/PortForkGuard.h"

namespace core::connection {

namespace {

boost::system::error_code lastError() {
    return {errno, boost::system::system_category()};
}

boost::system::error_code systemError(int value) {
    return {value, boost::system::system_category()};
}

} // namespace

SerialPort::SerialPort(boost::asio::io_context& context)
    : m_port(std::make_unique<boost::asio::serial_port>(context)) {}

SerialPort::~SerialPort() {
    if (m_port && m_port->is_open()) {
        boost::system::error_code ignored;
        close(ignored);
    }
}

void SerialPort::open(const std::string& path, boost::system::error_code& error) {
    if (!m_port || m_owner.isInherited()) {
        // Asio's port object belongs to the reactor of the parent's link.
        error = boost::asio::error::bad_descriptor;
        return;
    }
    int fd = -1;
    {
        // Opened here rather than by Asio, for close-on-exec from the first moment: a
        // program started while connected must not hold the line, nor its lock, after us.
        // Registered before any fork can copy it.
        PortForkGuard guard;
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = lastError();
            return;
        }
        if (const int refusal = guard.add(fd); refusal != 0) {
            ::close(fd);
            error = systemError(refusal);
            return;
        }
    }
    m_port->assign(fd, error);
    if (error.failed()) {
        PortForkGuard guard;
        guard.remove(fd);
        ::close(fd);
        return;
    }
    // Nothing of the line is touched before the port is ours: a refused open leaves the
    // settings and the mark of the program that holds it as they were.
    requestExclusiveAccess(error);
    if (!error.failed()) {
        setRawLine(error);
    }
    if (error.failed()) {
        boost::system::error_code ignored;
        close(ignored);
    }
}

void SerialPort::requestExclusiveAccess(boost::system::error_code& error) {
    const int fd = m_port->native_handle();
    // The lock first: a port that another link holds is refused before its mark is touched.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Busy, as the mark would tell an unprivileged process.
        error = systemError(errno == EWOULDBLOCK ? EBUSY : errno);
        return;
    }
    m_locked = true;
    int marked = 0;
    const bool markedBefore = ::ioctl(fd, TIOCGEXCL, &marked) == 0 && marked != 0;
    if (::ioctl(fd, TIOCEXCL) != 0) {
        error = lastError();
        return;
    }
    m_marked = m_marked || !markedBefore;
    error.clear();
}

void SerialPort::setRawLine(boost::system::error_code& error) {
    const int fd = m_port->native_handle();
    // The raw line Asio would set up.
    termios line{};
    if (::tcgetattr(fd, &line) != 0) {
        error = lastError();
        return;
    }
    ::cfmakeraw(&line);
    line.c_iflag |= IGNPAR;
    line.c_cflag |= CREAD | CLOCAL;
    if (::tcsetattr(fd, TCSANOW, &line) != 0) {
        error = lastError();
        return;
    }
    error.clear();
}

void SerialPort::releaseExclusiveAccess() {
    const int fd = m_port->native_handle();
    // Failures are not reported: on a line that is gone there is nothing left to release.
    if (m_marked) {
        ::ioctl(fd, TIOCNXCL);
    }
    if (m_locked) {
        // Explicitly: a program being started (between its fork and its exec) still shares
        // the descriptor and would keep the lock alive.
        ::flock(fd, LOCK_UN);
    }
    m_marked = false;
    m_locked = false;
}

bool SerialPort::isOpen() const {
    return m_port && m_port->is_open() && !m_owner.isInherited();
}

void SerialPort::cancel(boost::system::error_code& error) {
    if (!isOpen()) {
        error = boost::asio::error::bad_descriptor;
        return;
    }
    m_port->cancel(error);
}

void SerialPort::close(boost::system::error_code& error) {
    if (!m_port || !m_port->is_open()) {
        error.clear();
        return;
    }
    if (m_owner.isInherited()) {
        // A forked child's copy: the descriptor names /dev/null (PortForkGuard) or, once the
        // child has closed what it inherited, a file of its own; the mark and the lock are
        // the parent's, and the child's table of ports never held this one. Nothing of it
        // is touched: not even Asio's close, nor its reactor's deregistration.
        keepInherited(m_port);
        m_marked = false;
        m_locked = false;
        error.clear();
        return;
    }
    releaseExclusiveAccess();
    // Unregistered and closed with no fork in between.
    PortForkGuard guard;
    guard.remove(m_port->native_handle());
    m_port->close(error);
}

} // namespace core::connection

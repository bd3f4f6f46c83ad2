#include "tests/sim/HostPort.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace sim::test {

HostPort::HostPort(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        return;
    }
    termios tio{};
    ::tcgetattr(m_fd, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    ::cfsetspeed(&tio, B115200);
    ::tcsetattr(m_fd, TCSANOW, &tio);
}

HostPort::~HostPort() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool HostPort::write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd fd{m_fd, POLLOUT, 0};
            ::poll(&fd, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            m_hungUp = true;
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> HostPort::read(size_t count, std::chrono::milliseconds timeout) {
    std::vector<uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (rest.count() <= 0) {
            break;
        }
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(rest.count())) <= 0) {
            continue;
        }
        uint8_t buffer[512];
        const ssize_t n = ::read(m_fd, buffer, std::min(sizeof(buffer), count - bytes.size()));
        if (n > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            m_hungUp = true; // end of file or EIO: the master is gone
            break;
        }
    }
    return bytes;
}

std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream stream(text);
    std::string item;
    while (stream >> item) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
    }
    return bytes;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char buffer[4];
    for (const uint8_t byte : bytes) {
        std::snprintf(buffer, sizeof(buffer), "%02X", byte);
        text += text.empty() ? "" : " ";
        text += buffer;
    }
    return text;
}

} // namespace sim::test

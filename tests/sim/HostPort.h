#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::test {

// The host end of the camera's serial line, opened with plain termios (raw, 8N1), so that
// the camera's answers are checked against bytes and not against another codec.
class HostPort {
public:
    explicit HostPort(const std::string& path);
    ~HostPort();
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool write(const std::vector<uint8_t>& bytes);
    // Reads until `count` bytes arrived or `timeout` passed; returns what arrived. A hung-up
    // line ends the read early and sets hungUp().
    std::vector<uint8_t> read(size_t count, std::chrono::milliseconds timeout);
    bool hungUp() const { return m_hungUp; }

private:
    int m_fd = -1;
    bool m_hungUp = false;
};

// "A3 80 0C" -> {0xA3, 0x80, 0x0C}
std::vector<uint8_t> hex(const std::string& text);
std::string hex(const std::vector<uint8_t>& bytes);

} // namespace sim::test

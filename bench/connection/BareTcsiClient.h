#pragma once

// The floor beside the library in the same run: a simulated camera on a raw descriptor
// with blocking poll and read, no Asio and no checks, and a client that writes a request
// whole, sleeps until shortly before its answer can be complete and then polls and
// reads until it is.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "core/Result.h"
#include "core/connection/TCSIPacket.h"
#include "tests/sim/SimulatedCamera.h"

namespace bench_support {

// A camera's line opened raw at 3000000 bit/s on a plain descriptor, with blocking
// poll and read.
class RawLine {
public:
    explicit RawLine(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (m_fd < 0 || ::tcgetattr(m_fd, &tio) != 0) {
            close();
            return;
        }
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B3000000);
        ::cfsetospeed(&tio, B3000000);
        if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
            close();
        }
    }
    ~RawLine() { close(); }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    core::VoidResult write(std::span<const uint8_t> data, std::chrono::nanoseconds) {
        while (!data.empty()) {
            const ssize_t n = ::write(m_fd, data.data(), data.size());
            if (n <= 0) {
                return core::VoidResult::createError("Write error!", "write");
            }
            data = data.subspan(static_cast<size_t>(n));
        }
        return core::VoidResult::createOk();
    }
    core::VoidResult read(std::span<uint8_t> data, std::chrono::nanoseconds) {
        while (!data.empty()) {
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, 5000) <= 0) {
                return core::VoidResult::createError("Read error!", "read timed out");
            }
            const ssize_t n = ::read(m_fd, data.data(), data.size());
            if (n <= 0) {
                return core::VoidResult::createError("Read error!", "read");
            }
            data = data.subspan(static_cast<size_t>(n));
        }
        return core::VoidResult::createOk();
    }

private:
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    int m_fd = -1;
};

// A simulated camera of its own in this process, paced at `baudRate`, on a raw line.
class RawPort {
public:
    explicit RawPort(uint32_t baudRate, sim::Personality personality = sim::zntTestPersonality())
        : camera(std::move(personality)) {
        camera.setBaudRate(baudRate);
        if (camera.start()) {
            m_line.emplace(camera.devicePath());
        }
    }

    bool isOpen() const { return m_line && m_line->isOpen(); }
    core::VoidResult write(std::span<const uint8_t> data, std::chrono::nanoseconds timeout) {
        return m_line->write(data, timeout);
    }
    core::VoidResult read(std::span<uint8_t> data, std::chrono::nanoseconds timeout) {
        return m_line->read(data, timeout);
    }

    sim::SimulatedCamera camera;

private:
    std::optional<RawLine> m_line;
};

// Exchanges on a port with write(span, timeout) and read(span, timeout): the raw port
// above or the library's own link.
template <typename Port>
class BareClient {
public:
    BareClient(Port& port, uint32_t baudRate) : m_port(port), m_baudRate(baudRate) {}

    core::VoidResult exchange(const core::connection::TCSIPacket& request, size_t answerSize) {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        core::VoidResult result = m_port.write(request.getPacketData(), seconds(5));
        if (result.isOk()) {
            const auto bytes = static_cast<int64_t>(request.getPacketData().size() + answerSize);
            sleepUntil(start + nanoseconds(bytes * 10'000'000'000LL / m_baudRate) - microseconds(100));
            m_answer.resize(answerSize);
            result = m_port.read(m_answer, seconds(5));
        }
        return result;
    }
    uint8_t nextId() { return m_id = static_cast<uint8_t>((m_id + 1) & 0x0F); }

private:
    // One absolute sleep on the monotonic clock, which steady_clock reads.
    static void sleepUntil(std::chrono::steady_clock::time_point when) {
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        const timespec at{static_cast<time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }

    Port& m_port;
    const uint32_t m_baudRate;
    std::vector<uint8_t> m_answer;
    uint8_t m_id = 0;
};

} // namespace bench_support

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
    // Sets the line speed (bits per second, a standard rate up to 4000000); false otherwise.
    bool setSpeed(uint32_t bitsPerSecond);
    bool write(const std::vector<uint8_t>& bytes);
    // Reads until `count` bytes arrived or `timeout` passed; returns what arrived. It looks
    // at least once, so a timeout of 0 takes what is there. A hung-up line ends the read
    // early and sets hungUp().
    std::vector<uint8_t> read(size_t count, std::chrono::milliseconds timeout);
    bool hungUp() const { return m_hungUp; }

private:
    int m_fd = -1;
    bool m_hungUp = false;
};

// The simulator program as a child process, started with `arguments` after the program's
// path; path() is the device path it printed ("" when it did not start).
class SimulatorProcess {
public:
    // On: the program runs with --control and takes command().
    enum class Control { Off, On };

    SimulatorProcess(const std::string& program, const std::vector<std::string>& arguments,
                     Control control = Control::Off);
    ~SimulatorProcess(); // terminates it if still running
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    const std::string& path() const { return m_path; }
    // One line of SimControl.h and the answer's lines, the last one "ok[ VALUE]" or
    // "error MESSAGE"; empty without a control channel or once the program is gone.
    // Blocks until the program answers.
    std::vector<std::string> command(const std::string& line);
    // Sends SIGTERM and waits: the exit code, or -1 when it did not exit normally.
    int terminate();

private:
    int m_pid = -1;
    int m_control = -1; // the program's stdin and stdout
    std::string m_path;
};

// "A3 80 0C" -> {0xA3, 0x80, 0x0C}
std::vector<uint8_t> hex(const std::string& text);
std::string hex(const std::vector<uint8_t>& bytes);

} // namespace sim::test

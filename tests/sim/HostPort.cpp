/*
 * Gives tests a raw serial endpoint and the simulator as a child process. HostPort opens the
 * device non-blocking in raw mode, writes by retrying partial writes while waiting on POLLOUT, and
 * reads against a deadline with poll, noting when the line hangs up. SimulatorProcess forks and
 * execs the program with stdout, and in control mode stdin, on one end of a socket pair. It reads
 * the first line as the device path, then exchanges line commands over that socket until terminate
 * signals and reaps the child. The hex helpers convert between spaced hex text and bytes.
 */
#include "tests/sim/HostPort.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace sim::test {

HostPort::HostPort(const std::string& path) {
    // O_NONBLOCK keeps read and write from blocking, since both rely on poll; O_NOCTTY stops the
    // device from becoming this process's controlling terminal. On failure m_fd stays negative and
    // isOpen is false.
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        return;
    }
    termios tio{};
    ::tcgetattr(m_fd, &tio);
    ::cfmakeraw(&tio);
    // CLOCAL ignores modem lines and CREAD enables the receiver; with cfmakeraw's 8 data bits,
    // clearing these flags gives 8N1 without hardware flow control.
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

bool HostPort::setSpeed(uint32_t bitsPerSecond) {
    struct Rate {
        uint32_t bits;
        speed_t code;
    };
    // Maps a rate to its termios code, e.g. 230400 to B230400; an unlisted rate returns false
    // without touching the line.
    static constexpr Rate RATES[] = {{9600, B9600},       {19200, B19200},     {38400, B38400},
                                     {57600, B57600},     {115200, B115200},   {230400, B230400},
                                     {460800, B460800},   {921600, B921600},   {1000000, B1000000},
                                     {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000},
                                     {4000000, B4000000}};
    for (const auto& rate : RATES) {
        termios tio{};
        if (rate.bits == bitsPerSecond && ::tcgetattr(m_fd, &tio) == 0) {
            ::cfsetspeed(&tio, rate.code);
            return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
        }
    }
    return false;
}

bool HostPort::write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The buffer is full: wait up to 100 ms for room and try again; EINTR retries at once.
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
        // The time left is recomputed on each pass, so interrupted polls do not stretch the
        // timeout.
        const auto rest = std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd fd{m_fd, POLLIN, 0};
        // Past the deadline a poll without waiting still takes what the camera wrote by now.
        if (::poll(&fd, 1, static_cast<int>(rest)) <= 0) {
            // Past the deadline an empty poll ends the read; before it, a timeout or interruption
            // loops to recompute the wait.
            if (rest == 0) {
                break;
            }
            continue;
        }
        uint8_t buffer[512];
        // Never takes more than is still wanted, so later bytes stay for the next read.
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

namespace {

// False at the end of the input before a line end.
bool readLine(int fd, std::string& line) {
    // One byte at a time so nothing past the newline is consumed; on the control socket the
    // following lines belong to later commands. The newline is not kept.
    line.clear();
    char byte = 0;
    while (::read(fd, &byte, 1) == 1) {
        if (byte == '\n') {
            return true;
        }
        line += byte;
    }
    return false;
}

} // namespace

SimulatorProcess::SimulatorProcess(const std::string& program, const std::vector<std::string>& arguments,
                                   Control control) {
    // A socket rather than a pipe, so that a command to a program that has gone fails
    // instead of raising SIGPIPE here (MSG_NOSIGNAL).
    int ends[2];
    // SOCK_CLOEXEC keeps the parent's end out of the child; the dup2 copies lose the flag, so
    // stdin and stdout survive execv.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return;
    }
    std::vector<std::string> all = {program};
    if (control == Control::On) {
        all.emplace_back("--control");
    }
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers point into `all`, which outlives the execv call.
    for (auto& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    m_pid = ::fork();
    // In the child, 127 reports a failed exec; _exit skips the parent's exit handlers and buffer
    // flushes.
    if (m_pid == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        if (control == Control::On) {
            ::dup2(ends[1], STDIN_FILENO);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    // The parent's copy of the child's end is already closed, so the child's exit ends readLine.
    // If fork failed, path stays empty.
    if (m_pid < 0) {
        ::close(ends[0]);
        return;
    }
    // The path is the first line; reading it waits until the camera serves.
    readLine(ends[0], m_path);
    if (control == Control::On) {
        m_control = ends[0];
    } else {
        ::close(ends[0]);
    }
}

SimulatorProcess::~SimulatorProcess() {
    terminate();
}

std::vector<std::string> SimulatorProcess::command(const std::string& line) {
    std::vector<std::string> answer;
    const std::string text = line + '\n';
    // A partial send counts as failure and returns no lines.
    if (m_control < 0 || ::send(m_control, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        return answer;
    }
    std::string reply;
    while (readLine(m_control, reply)) {
        answer.push_back(reply);
        // If the program closes first, the lines received so far are returned.
        if (reply == "ok" || reply.starts_with("ok ") || reply.starts_with("error ")) {
            break;
        }
    }
    return answer;
}

int SimulatorProcess::terminate() {
    if (m_pid <= 0) {
        return -1;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    const bool waited = ::waitpid(m_pid, &status, 0) == m_pid;
    // Reset before returning, so a later call, such as the destructor's after an explicit
    // terminate, returns -1 without signalling.
    m_pid = -1;
    // Closed only now: the end of its input would stop the program on its own.
    if (m_control >= 0) {
        ::close(m_control);
        m_control = -1;
    }
    // A child ended by the signal itself is not a normal exit and gives -1.
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream stream(text);
    std::string item;
    // Tokens are whitespace-separated base-16 numbers; stoul throws on a non-hex token, and values
    // above 0xFF keep only the low byte ("1FF" gives 0xFF).
    while (stream >> item) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
    }
    return bytes;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char buffer[4];
    for (const uint8_t byte : bytes) {
        // Two uppercase digits and the NUL fit the 4-byte buffer; bytes are joined by single
        // spaces, and an empty vector gives "".
        std::snprintf(buffer, sizeof(buffer), "%02X", byte);
        text += text.empty() ? "" : " ";
        text += buffer;
    }
    return text;
}

} // namespace sim::test

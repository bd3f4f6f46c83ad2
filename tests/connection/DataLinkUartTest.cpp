// The UART link on a bare pseudo-terminal: the test holds the master side.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/connection/TestHelpers.h"

#include "core/connection/DataLinkUart.h"
#include "core/connection/SerialPort.h"

namespace cc = core::connection;
using cc::DataLinkUart;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

using testutil::expectError;

namespace {

const core::Size VIDEO{640, 480};

// Descriptors below this are looked at for copies of a line (the soft limit, at most 4096).
int descriptorLimit() {
    rlimit files{};
    return ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? int(std::min<rlim_t>(files.rlim_cur, 4096)) : 1024;
}

// A descriptor of this process below `limit` and other than `except` that is open on
// the character device `device`, or -1. Async-signal-safe, for forked children.
int descriptorOn(dev_t device, int except, int limit) {
    for (int fd = 0; fd < limit; ++fd) {
        struct stat st {};
        if (fd != except && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
            return fd;
        }
    }
    return -1;
}

class Pty : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
        m_path = name;
    }
    void TearDown() override {
        closeMaster();
        ::close(m_slave);
    }

    // Waits until the line's input queue holds `count` bytes (they pass a kernel worker).
    bool waitForInput(int count) {
        for (int i = 0; i < 1000; ++i) {
            int queued = 0;
            if (::ioctl(m_slave, FIONREAD, &queued) == 0 && queued >= count) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    void closeMaster() {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }

    std::shared_ptr<DataLinkUart> open(core::Baudrate::Item rate = core::Baudrate::B_921600) {
        auto link = DataLinkUart::createConnection(info(), rate, VIDEO, 30);
        EXPECT_TRUE(link.isOk()) << link.getDetailErrorMessage();
        return link.isOk() ? link.getValue() : nullptr;
    }

    cc::SerialPortInfo info() const { return {m_path, "pty", "SN1", 0x0403, 0x6001}; }

    Bytes readMaster(size_t count) {
        Bytes bytes;
        while (bytes.size() < count) {
            uint8_t chunk[64];
            const ssize_t n = ::read(m_master, chunk, std::min(sizeof(chunk), count - bytes.size()));
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    void writeMaster(const Bytes& bytes) { ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // The line's exclusive mark.
    bool marked() const {
        int mark = 0;
        EXPECT_EQ(::ioctl(m_slave, TIOCGEXCL, &mark), 0);
        return mark != 0;
    }

    // What an open of the line by an unprivileged process meets: 0 when it opened, else
    // its errno.
    int unprivilegedOpenError() const {
        return unprivileged([this] {
            const int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            return fd >= 0 ? 0 : errno;
        });
    }

    // The exit code of `call` (0..254) run in a forked child that drops to nobody when
    // the suite runs as root (the mark does not bind root), else as the current user;
    // -1 when it could not run. The line is opened to nobody.
    int unprivileged(const std::function<int()>& call) const {
        const bool root = ::geteuid() == 0;
        if (root && ::chmod(m_path.c_str(), 0666) != 0) {
            return -1;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            return -1;
        }
        if (child == 0) {
            if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(255);
            }
            ::_exit(call());
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

    int m_master = -1;
    // Held only to look at the input queue; the link opens the path itself.
    int m_slave = -1;
    std::string m_path;
};

} // namespace

TEST_F(Pty, FactoryRefusesBadArgumentsAndMissingPorts) {
    expectError(DataLinkUart::createConnection(info(), core::Baudrate::B_921600, {0, 480}, 30),
                "Invalid stream size!", "0x480", nullptr);
    expectError(DataLinkUart::createConnection(info(), core::Baudrate::B_921600, {640, -1}, 30),
                "Invalid stream size!", "640x-1", nullptr);
    cc::SerialPortInfo missing = info();
    missing.systemLocation = "/dev/teskpy-no-such-port";
    expectError(DataLinkUart::createConnection(missing, core::Baudrate::B_921600, VIDEO, 30), "Connection error",
                "uart Asio(No such file or directory): 2", &cc::INFO_NO_CONNECTION);
}

TEST_F(Pty, OpensConfiguredAndCarriesBytesBothWays) {
    auto link = open();
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isOpened());
    EXPECT_EQ(link->getPortInfo().serialNumber, "SN1");
    EXPECT_EQ(link->getBaudrate().getValue(), core::Baudrate::B_921600);
    ASSERT_TRUE(link->setBaudrate(core::Baudrate::B_3000000).isOk());
    EXPECT_EQ(link->getBaudrate().getValue(), core::Baudrate::B_3000000);

    const Bytes out{0xA1, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x04, 0x32};
    ASSERT_TRUE(link->write(out, 1s).isOk());
    EXPECT_EQ(readMaster(out.size()), out);

    Bytes in(300);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<uint8_t>(i);
    }
    writeMaster(in);
    Bytes received(300);
    ASSERT_TRUE(link->read(received, 1s).isOk());
    EXPECT_EQ(received, in);
    EXPECT_FALSE(link->isConnectionLost());
    // The stream exists even without a capture device; starting it is what fails.
    EXPECT_TRUE(link->getOrCreateStream().isOk());
}

TEST_F(Pty, TimedOutReadsTellSilenceFromAPartialAnswer) {
    auto link = open();
    ASSERT_TRUE(link);
    Bytes buffer(8);
    expectError(link->read(buffer, 30ms), "Read error", "uart timed out: 30 ms", &cc::INFO_NO_RESPONSE);
    writeMaster({1, 2, 3});
    ASSERT_TRUE(waitForInput(3));
    expectError(link->read(buffer, 30ms), "Read error", "uart timed out: 30 ms", &cc::INFO_TRANSMISSION_FAILED);
    // The three bytes were taken by that read: they do not turn up at the front of the next one.
    writeMaster({4, 5, 6, 7, 8, 9, 10, 11});
    ASSERT_TRUE(link->read(buffer, 1s).isOk());
    EXPECT_EQ(buffer, (Bytes{4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(link->isOpened());
}

TEST_F(Pty, DrainDiscardsStaleInput) {
    auto link = open();
    ASSERT_TRUE(link);
    writeMaster(Bytes(700, 0x55));
    ASSERT_TRUE(waitForInput(700));
    link->dropPendingData();
    writeMaster({0xA5});
    uint8_t byte = 0;
    ASSERT_TRUE(link->read(std::span<uint8_t>(&byte, 1), 1s).isOk());
    EXPECT_EQ(byte, 0xA5);
}

// An announced answer is taken in ahead of its reader: the reader still gets its bytes
// in order, and a drain throws away what was taken in as well as what is still queued.
TEST_F(Pty, AnswerTakenInAheadIsReadInOrderAndDrained) {
    auto link = open();
    ASSERT_TRUE(link);
    Bytes answer(20);
    for (size_t i = 0; i < answer.size(); ++i) {
        answer[i] = static_cast<uint8_t>(0x10 + i);
    }
    for (const bool drain : {false, true}) {
        SCOPED_TRACE(drain ? "drained" : "read whole");
        writeMaster(answer);
        ASSERT_TRUE(waitForInput(static_cast<int>(answer.size())));
        const auto now = DataLinkUart::Clock::now();
        link->awaitAnswer(9, answer.size(), now, now);
        Bytes header(8);
        ASSERT_TRUE(link->read(header, 1s).isOk());
        EXPECT_EQ(header, Bytes(answer.begin(), answer.begin() + 8));
        if (drain) {
            link->dropPendingData();
            writeMaster({0xA5});
            uint8_t byte = 0;
            ASSERT_TRUE(link->read(std::span<uint8_t>(&byte, 1), 1s).isOk());
            EXPECT_EQ(byte, 0xA5);
        } else {
            Bytes payload(12);
            ASSERT_TRUE(link->read(payload, 1s).isOk());
            EXPECT_EQ(payload, Bytes(answer.begin() + 8, answer.end()));
        }
    }
}

// A pseudo-terminal delivers faster than any speed set on it. Exchanges that go
// unanswered or end in a short error frame tell nothing of a line's pace, so they
// neither make it a paced line nor stop early answers from showing it fast; answers
// that arrive whole only after the look halfway show it paced.
TEST_F(Pty, OnlyWholeAnswersTellTheLinesPace) {
    using Pace = DataLinkUart::WirePace;
    constexpr size_t ANSWER = 208; // header and a 200-byte payload
    enum class Reply { NONE, SHORT_ERROR, WHOLE_AFTER_LOOK, WHOLE_EARLY };
    // One exchange with the link's reads as the engine makes them.
    const auto exchange = [&](DataLinkUart& link, Reply reply) {
        if (reply == Reply::WHOLE_EARLY) {
            writeMaster(Bytes(ANSWER, 0x5A));
            ASSERT_TRUE(waitForInput(static_cast<int>(ANSWER)));
        }
        const auto sentAt = DataLinkUart::Clock::now();
        // 19 ms on the wire at 115200 bit/s; the wait is cut to 2 ms, its look to 1 ms.
        link.awaitAnswer(9, ANSWER, sentAt, sentAt + 2ms);
        Bytes header(8);
        if (reply == Reply::NONE) {
            EXPECT_FALSE(link.read(header, 5ms).isOk());
            link.dropPendingData();
            return;
        }
        if (reply != Reply::WHOLE_EARLY) {
            writeMaster(reply == Reply::SHORT_ERROR ? Bytes(8, 0x6B) : Bytes(ANSWER, 0x5A));
        }
        ASSERT_TRUE(link.read(header, 1s).isOk());
        if (reply != Reply::SHORT_ERROR) {
            Bytes payload(ANSWER - 8);
            ASSERT_TRUE(link.read(payload, 1s).isOk());
        }
    };
    {
        SCOPED_TRACE("unanswered and short answers");
        auto link = open(core::Baudrate::B_115200);
        ASSERT_TRUE(link);
        for (int i = 0; i < 20; ++i) {
            exchange(*link, Reply::NONE);
            exchange(*link, Reply::SHORT_ERROR);
        }
        EXPECT_EQ(link->getWirePace(), Pace::UNKNOWN);
        exchange(*link, Reply::WHOLE_EARLY);
        exchange(*link, Reply::WHOLE_EARLY);
        EXPECT_EQ(link->getWirePace(), Pace::FASTER_THAN_WIRE);
    }
    {
        SCOPED_TRACE("whole answers after the look");
        auto link = open(core::Baudrate::B_115200);
        ASSERT_TRUE(link);
        for (int i = 0; i < 15; ++i) {
            exchange(*link, Reply::WHOLE_AFTER_LOOK);
            exchange(*link, Reply::NONE);
        }
        EXPECT_EQ(link->getWirePace(), Pace::UNKNOWN);
        exchange(*link, Reply::WHOLE_AFTER_LOOK);
        EXPECT_EQ(link->getWirePace(), Pace::PACED);
    }
}

TEST_F(Pty, ClosedLinkRefusesEverything) {
    auto link = open();
    ASSERT_TRUE(link);
    link->closeConnection();
    EXPECT_FALSE(link->isOpened());
    Bytes buffer(1);
    expectError(link->read(buffer, 10ms), "Unable to Read - no connection", "uart !opened", &cc::INFO_NO_CONNECTION);
    expectError(link->setBaudrate(core::Baudrate::B_115200), "Unable to Connection settings - no connection",
                "uart !opened", &cc::INFO_NO_CONNECTION);
    expectError(link->getBaudrate(), "Unable to Connection settings - no connection", "uart !opened",
                &cc::INFO_NO_CONNECTION);
    link->closeConnection();
    EXPECT_FALSE(link->isOpened());
    // The port is free again.
    EXPECT_TRUE(open());
}

TEST_F(Pty, HangUpIsALostConnection) {
    auto link = open();
    ASSERT_TRUE(link);
    closeMaster();
    Bytes buffer(8);
    const core::VoidResult result = link->read(buffer, 200ms);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error");
    // The kernel reports the gone master as end of file or as an I/O error.
    const std::string detail = result.getDetailErrorMessage();
    EXPECT_TRUE(detail == "uart Asio(End of file): 2" || detail == "uart Asio(Input/output error): 5") << detail;
    EXPECT_EQ(result.getSpecificInfo(), &cc::INFO_NO_CONNECTION);
    EXPECT_TRUE(link->isConnectionLost());
}

namespace {

const std::string BUSY = "uart Asio(Device or resource busy): 16";

} // namespace

// The mark stays on the line as long as the test holds its side open, as a simulator
// does: each way of giving the port up must take it off, or an unprivileged user can
// never open the line again.
TEST_F(Pty, MarkLastsExactlyAsLongAsTheLinkHoldsThePort) {
    const struct {
        const char* name;
        void (*release)(std::shared_ptr<DataLinkUart>&);
    } ways[] = {
        {"closed", [](std::shared_ptr<DataLinkUart>& link) { link->closeConnection(); }},
        {"destroyed open", [](std::shared_ptr<DataLinkUart>& link) { link.reset(); }},
        {"closed, then destroyed",
         [](std::shared_ptr<DataLinkUart>& link) {
             link->closeConnection();
             link.reset();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        auto link = open();
        ASSERT_TRUE(link);
        EXPECT_TRUE(marked());
        EXPECT_EQ(unprivilegedOpenError(), EBUSY);
        way.release(link);
        EXPECT_FALSE(marked());
        EXPECT_EQ(unprivilegedOpenError(), 0);
    }
}

// A link that fails after the port opened gives it up whole: no mark, no lock.
TEST_F(Pty, FailedConfigurationLeavesThePortFree) {
    expectError(DataLinkUart::createConnection(info(), static_cast<core::Baudrate::Item>(99), VIDEO, 30),
                "Connection settings error", "uart Asio(Invalid argument): 22", &cc::INFO_TRANSMISSION_FAILED);
    EXPECT_FALSE(marked());
    EXPECT_EQ(unprivilegedOpenError(), 0);
    EXPECT_TRUE(open());
}

// Root passes the mark, not the lock: a second link fails whoever opens it, in this
// process as in another, and the refused open leaves the holder's mark and bytes alone.
TEST_F(Pty, SecondLinkOnAHeldPortIsRefused) {
    auto link = open();
    ASSERT_TRUE(link);
    expectError(DataLinkUart::createConnection(info(), core::Baudrate::B_921600, VIDEO, 30), "Connection error",
                BUSY, &cc::INFO_NO_CONNECTION);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto second = DataLinkUart::createConnection(info(), core::Baudrate::B_921600, VIDEO, 30);
        ::_exit(!second.isOk() && second.getGeneralErrorMessage() == "Connection error" &&
                        second.getDetailErrorMessage() == BUSY
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process's link was not refused as busy";

    EXPECT_TRUE(marked());
    EXPECT_EQ(unprivilegedOpenError(), EBUSY);
    const Bytes out{0xA1, 0x80};
    ASSERT_TRUE(link->write(out, 1s).isOk());
    EXPECT_EQ(readMaster(out.size()), out);

    link.reset();
    EXPECT_TRUE(open());
}

// A forked child gets no working copy of the port: in the child the inherited link is not
// open, its use fails as a lost connection without reaching the line, nor taking what
// comes in for its parent, and giving it up leaves the parent holding the port.
TEST_F(Pty, ForkedChildLeavesThePortToItsParent) {
    auto link = open();
    ASSERT_TRUE(link);
    const Bytes in{0xA1, 0x81, 0x00};
    writeMaster(in);
    ASSERT_TRUE(waitForInput(int(in.size())));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto refused = [&link](const core::VoidResult& result, const std::string& general) {
            return result.getGeneralErrorMessage() == general && result.getDetailErrorMessage() == "uart !opened" &&
                   result.getSpecificInfo() == &cc::INFO_NO_CONNECTION && link->isConnectionLost();
        };
        const bool closed = !link->isOpened() && !link->isConnectionLost();
        const bool written = refused(link->write(Bytes{0xEE, 0xEE}, 100ms), "Unable to Write - no connection");
        Bytes buffer(in.size());
        const bool read = refused(link->read(buffer, 200ms), "Unable to Read - no connection");
        link.reset();
        ::_exit(closed && written && read ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's link was open, or its use did not fail as a lost connection";
    // The parent's bytes both ways are its own: nothing of the child's came before them.
    Bytes buffer(in.size());
    ASSERT_TRUE(link->read(buffer, 1s).isOk());
    EXPECT_EQ(buffer, in);
    const Bytes out{0xA1, 0x80};
    ASSERT_TRUE(link->write(out, 1s).isOk());
    EXPECT_EQ(readMaster(out.size()), out);
    EXPECT_TRUE(marked());
    EXPECT_EQ(unprivilegedOpenError(), EBUSY);
    expectError(DataLinkUart::createConnection(info(), core::Baudrate::B_921600, VIDEO, 30), "Connection error",
                BUSY, &cc::INFO_NO_CONNECTION);
    link.reset();
    EXPECT_FALSE(marked());
    EXPECT_TRUE(open());
}

// A forked child holds no port of its parent's: once it has closed what it inherited (as
// a daemon does), a file it opens under the port's old number reaches its own child whole,
// and a port it connects itself is kept from that child as its parent's was from it.
TEST_F(Pty, ForkedChildPassesOnItsOwnFilesButNotItsOwnPort) {
    auto link = open();
    ASSERT_TRUE(link);
    struct stat line {};
    ASSERT_EQ(::fstat(m_slave, &line), 0);
    const int limit = descriptorLimit();
    const int port = descriptorOn(line.st_rdev, m_slave, limit);
    ASSERT_GE(port, 0) << "no descriptor of the link";
    char file[] = "/tmp/teskpy-fork-file-XXXXXX";
    const int created = ::mkstemp(file);
    ASSERT_GE(created, 0);
    const std::string contents = "the child's own file";
    EXPECT_EQ(::write(created, contents.data(), contents.size()), ssize_t(contents.size()));
    ::close(created);
    // The child's own line; the master keeps it alive.
    int ownMaster = -1;
    int ownSlave = -1;
    char ownPath[256] = {};
    ASSERT_EQ(::openpty(&ownMaster, &ownSlave, ownPath, nullptr, nullptr), 0);
    struct stat ownLine {};
    ASSERT_EQ(::fstat(ownSlave, &ownLine), 0);
    ::close(ownSlave);

    const std::string written = ", and the grandchild's";
    enum Outcome { Passed, NotReopened, NotConnected, NoGrandchild, ReadOther, WriteLost, HoldsOwnPort };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(port);
        int fd = ::open(file, O_RDWR);
        if (fd >= 0 && fd != port) {
            fd = ::dup2(fd, port) == port && ::close(fd) == 0 ? port : -1;
        }
        if (fd != port) {
            ::_exit(NotReopened);
        }
        const auto own = DataLinkUart::createConnection({ownPath, "pty", "SN2", 0x0403, 0x6001},
                                                        core::Baudrate::B_921600, VIDEO, 30);
        if (!own.isOk()) {
            ::_exit(NotConnected);
        }
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            char buffer[64] = {};
            const ssize_t n = ::read(port, buffer, sizeof(buffer));
            if (n != ssize_t(contents.size()) || contents.compare(0, contents.size(), buffer, size_t(n)) != 0) {
                ::_exit(ReadOther);
            }
            if (::write(port, written.data(), written.size()) != ssize_t(written.size())) {
                ::_exit(WriteLost);
            }
            ::_exit(descriptorOn(ownLine.st_rdev, -1, limit) < 0 ? Passed : HoldsOwnPort);
        }
        int status = 0;
        ::_exit(grandchild > 0 && ::waitpid(grandchild, &status, 0) == grandchild && WIFEXITED(status)
                    ? WEXITSTATUS(status)
                    : NoGrandchild);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ownMaster);
    ASSERT_TRUE(WIFEXITED(status));
    const char* outcomes[] = {"",
                              "the child could not open its file",
                              "the child could not connect its own line",
                              "the child could not fork",
                              "the grandchild did not read the file's bytes",
                              "the grandchild's write was lost",
                              "the grandchild holds a copy of the child's own port"};
    const int outcome = WEXITSTATUS(status);
    EXPECT_EQ(outcome, Passed) << (outcome <= HoldsOwnPort ? outcomes[outcome] : "the child failed");
    char buffer[128] = {};
    const int reread = ::open(file, O_RDONLY);
    EXPECT_GE(reread, 0);
    const ssize_t n = reread >= 0 ? ::read(reread, buffer, sizeof(buffer)) : -1;
    ::close(reread);
    ::unlink(file);
    EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))), contents + written);
    // The parent's link is untouched by all of it.
    const Bytes out{0xA1, 0x80};
    ASSERT_TRUE(link->write(out, 1s).isOk());
    EXPECT_EQ(readMaster(out.size()), out);
}

// Neither a program started while connected nor a forked child that goes on waiting
// keeps the port once the program that connected is killed: nothing of it is released,
// and still the lock is free.
TEST_F(Pty, ProcessesStartedWhileConnectedDoNotKeepThePort) {
    const struct {
        const char* name;
        bool exec;
    } starts[] = {{"started program", true}, {"forked child", false}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            const auto link = DataLinkUart::createConnection(info(), core::Baudrate::B_921600, VIDEO, 30);
            // Closed by the exec, or by the child once it runs: until then the new
            // process may hold a forked copy of the port.
            int startFds[2];
            const pid_t started = link.isOk() && ::pipe2(startFds, O_CLOEXEC) == 0 ? ::fork() : -1;
            if (started == 0) {
                if (start.exec) {
                    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
                    ::_exit(127);
                }
                ::close(startFds[1]);
                ::pause();
                ::_exit(0);
            }
            if (started > 0) {
                ::close(startFds[1]);
                char none = 0;
                (void)!::read(startFds[0], &none, 1);
            }
            (void)!::write(pipeFds[1], &started, sizeof(started));
            ::pause();
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        pid_t started = -1;
        ASSERT_EQ(::read(pipeFds[0], &started, sizeof(started)), ssize_t(sizeof(started)));
        ::close(pipeFds[0]);
        ASSERT_GT(started, 0) << "the holder did not connect";
        ::kill(holder, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        EXPECT_EQ(::kill(started, 0), 0) << "the started process is gone";
        EXPECT_EQ(::flock(m_slave, LOCK_EX | LOCK_NB), 0) << "the started process holds the lock";
        ::flock(m_slave, LOCK_UN);
        // The mark stays with the line, which this test keeps open; taken off as root would.
        ASSERT_EQ(::ioctl(m_slave, TIOCNXCL), 0);
        EXPECT_TRUE(open()) << "the started process holds the port";
        ::kill(started, SIGKILL);
    }
}

// A fork in another thread while links open and close: no child ever gets a descriptor
// of the line, however the fork falls between the open and the close.
TEST_F(Pty, ForkInAnotherThreadNeverCopiesThePort) {
    struct stat line {};
    ASSERT_EQ(::fstat(m_slave, &line), 0);
    const int limit = descriptorLimit();
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    std::thread opener([&] {
        while (!done) {
            auto link = DataLinkUart::createConnection(info(), core::Baudrate::B_921600, VIDEO, 30);
            opened += link.isOk() ? 1 : 0;
        }
    });
    int copies = 0;
    for (int i = 0; i < 300; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only async-signal-safe calls in the child of a threaded process.
            ::_exit(descriptorOn(line.st_rdev, m_slave, limit) < 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        copies += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    done = true;
    opener.join();
    EXPECT_GT(opened, 0);
    EXPECT_EQ(copies, 0) << "children that got a copy of the port";
}

// A mark that another program put on the line is its own: a link that root opens past
// it does not take it off when it closes.
TEST_F(Pty, MarkOfAnotherProgramIsLeftToIt) {
    ASSERT_EQ(::ioctl(m_slave, TIOCEXCL), 0);
    if (::geteuid() != 0) {
        expectError(DataLinkUart::createConnection(info(), core::Baudrate::B_921600, VIDEO, 30), "Connection error",
                    BUSY, &cc::INFO_NO_CONNECTION);
        return;
    }
    auto link = open();
    ASSERT_TRUE(link);
    link.reset();
    EXPECT_TRUE(marked());
}

// Another program holds the port with its own line settings (not raw; a pseudo-terminal
// keeps its character size and parity) and its lock,
// with or without the mark. A refused open must leave all of it as it was: root opens
// past the mark and meets the lock, an unprivileged user meets the mark at the open.
TEST_F(Pty, RefusedOpenLeavesTheHoldersLineAlone) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        bool marks;
        bool asNobody;
    } rows[] = {
        {"marked, this user", true, false},
        {"lock only, this user", false, false},
        {"marked, nobody", true, true},
        {"lock only, nobody", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.asNobody && !root) {
            continue; // this user is the unprivileged one: the rows above cover it
        }
        int ready[2];
        int end[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(end), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            ::close(ready[0]);
            ::close(end[1]);
            const int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            termios line{};
            bool held = fd >= 0 && ::tcgetattr(fd, &line) == 0;
            line.c_iflag |= ICRNL;
            line.c_lflag |= ICANON | ECHO;
            held = held && ::tcsetattr(fd, TCSANOW, &line) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                   (!row.marks || ::ioctl(fd, TIOCEXCL) == 0);
            (void)!::write(ready[1], &held, 1);
            char none = 0;
            (void)!::read(end[0], &none, 1);
            // The mark would stay on the line, which the test keeps open.
            ::ioctl(fd, TIOCNXCL);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(end[0]);
        bool held = false;
        EXPECT_EQ(::read(ready[0], &held, 1), 1);
        ::close(ready[0]);
        termios before{};
        if (held && ::tcgetattr(m_slave, &before) == 0) {
            EXPECT_NE(before.c_lflag & ICANON, 0u);
            const auto refusal = [this] {
                boost::asio::io_context context;
                cc::SerialPort port(context);
                boost::system::error_code error;
                port.open(m_path, error);
                return port.isOpen() ? 0 : error.value();
            };
            EXPECT_EQ(row.asNobody ? unprivileged(refusal) : refusal(), EBUSY);
            termios after{};
            EXPECT_EQ(::tcgetattr(m_slave, &after), 0);
            EXPECT_EQ(std::memcmp(&before, &after, sizeof(termios)), 0) << "the holder's line settings changed";
            EXPECT_EQ(::flock(m_slave, LOCK_EX | LOCK_NB), -1) << "the holder's lock is gone";
            EXPECT_EQ(marked(), row.marks);
        } else {
            ADD_FAILURE() << "the holder did not take the port";
        }
        ::close(end[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    }
}

TEST(UartWatchdog, IsTwiceTheDeadlineAndAtLeast500ms) {
    EXPECT_EQ(DataLinkUart::watchdogTimeout(0ms), 500ms);
    EXPECT_EQ(DataLinkUart::watchdogTimeout(100ms), 500ms);
    EXPECT_EQ(DataLinkUart::watchdogTimeout(400ms), 800ms);
}

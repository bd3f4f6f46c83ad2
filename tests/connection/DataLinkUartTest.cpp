// The UART link on a bare pseudo-terminal: the test holds the master side.
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/connection/TestHelpers.h"

#include "core/connection/DataLinkUart.h"

namespace cc = core::connection;
using cc::DataLinkUart;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

using testutil::expectError;

namespace {

const core::Size VIDEO{640, 480};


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
    // its errno. A forked child that drops to nobody when the suite runs as root (the
    // mark does not bind root), else the current user.
    int unprivilegedOpenError() const {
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
            const int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ::_exit(fd >= 0 ? 0 : errno);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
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

// A forked child shares the line and the locked descriptor: giving its copy up only
// closes it, and the parent goes on holding the port.
TEST_F(Pty, ForkedChildLeavesThePortToItsParent) {
    auto link = open();
    ASSERT_TRUE(link);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        link.reset();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(marked());
    EXPECT_EQ(unprivilegedOpenError(), EBUSY);
    expectError(DataLinkUart::createConnection(info(), core::Baudrate::B_921600, VIDEO, 30), "Connection error",
                BUSY, &cc::INFO_NO_CONNECTION);
    link.reset();
    EXPECT_FALSE(marked());
    EXPECT_TRUE(open());
}

// A program started while connected gets no copy of the port: once the process that
// held it is gone, nothing keeps the lock.
TEST_F(Pty, ProgramsStartedWhileConnectedDoNotInheritThePort) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const auto link = DataLinkUart::createConnection(info(), core::Baudrate::B_921600, VIDEO, 30);
        // Closed by the exec: until then the new process holds a forked copy of the port.
        int execFds[2];
        const pid_t started = link.isOk() && ::pipe2(execFds, O_CLOEXEC) == 0 ? ::fork() : -1;
        if (started == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (started > 0) {
            ::close(execFds[1]);
            char none = 0;
            (void)!::read(execFds[0], &none, 1);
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
    // Killed, as a program that dies while connected: nothing of it is released.
    ::kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    // The mark stays with the line, which this test keeps open; taken off as root would.
    ASSERT_EQ(::ioctl(m_slave, TIOCNXCL), 0);
    EXPECT_TRUE(open()) << "the program started while connected holds the port";
    ::kill(started, SIGKILL);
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

TEST(UartWatchdog, IsTwiceTheDeadlineAndAtLeast500ms) {
    EXPECT_EQ(DataLinkUart::watchdogTimeout(0ms), 500ms);
    EXPECT_EQ(DataLinkUart::watchdogTimeout(100ms), 500ms);
    EXPECT_EQ(DataLinkUart::watchdogTimeout(400ms), 800ms);
}

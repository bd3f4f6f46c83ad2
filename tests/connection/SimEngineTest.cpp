// The engine over the UART link to the simulated camera on a pseudo-terminal.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "tests/connection/LogCapture.h"
#include "tests/connection/TestHelpers.h"
#include "tests/sim/SimulatedCamera.h"

namespace cc = core::connection;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using testutil::expectError;

namespace {

// Deadline for exchanges that are meant to succeed, long enough for an answer at the paced 115200
// bit/s.
constexpr std::chrono::nanoseconds TIMEOUT = 500ms;
// Failed exchanges wait out their deadline: keep it short where faults are scripted.
constexpr std::chrono::nanoseconds FAULT_TIMEOUT = 150ms;

// Copies the characters without a terminator, so "ZNTT" becomes four bytes that compare directly
// with camera memory, file contents and file names.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Each test starts the simulated camera on a pseudo-terminal, opens a UART link to it and hands
// that link to the engine; the tests then check the engine's results against what the camera
// recorded.
class SimEngine : public ::testing::Test {
protected:
    // The personality decides what the camera answers; the default one answers with the id "ZNTT",
    // and subclasses pass another.
    explicit SimEngine(sim::Personality personality = sim::zntTestPersonality()) : camera(std::move(personality)) {}

    // A camera that fails to start aborts the test with the camera's own error, before any link is
    // opened.
    void SetUp() override {
        ASSERT_TRUE(camera.start()) << camera.lastError();
        connect();
    }

    // The engine is kept and only its link is replaced, so its state, such as the packet id
    // counter or the lost-connection flag, is tested across links. An ASSERT failure here leaves
    // connect only, not the test.
    void connect() {
        if (link) {
            link->closeConnection();
        }
        // Only the device path reaches the camera; the other fields are fixed test values.
        const cc::SerialPortInfo port{camera.devicePath(), "sim", "SIM0", 0, 0};
        auto created = cc::DataLinkUart::createConnection(port, linkRate, {640, 480}, 30);
        ASSERT_TRUE(created.isOk()) << created.getDetailErrorMessage();
        link = created.getValue();
        engine.setDataLinkInterface(link);
    }

    // Resets the buffer to four zero bytes before each read, the same size the first test reads
    // the id with. The default deadline is the short one because many callers expect a failed
    // exchange.
    core::VoidResult readWord(uint32_t address, Bytes& word, std::chrono::nanoseconds timeout = FAULT_TIMEOUT) {
        word.assign(4, 0);
        return engine.readData(word, address, timeout);
    }

    // Packet ids in the order the camera received the frames, over every link the test opened.
    std::vector<int> sentIds() const {
        std::vector<int> ids;
        for (const auto& frame : camera.frames()) {
            ids.push_back(frame.packetId);
        }
        return ids;
    }

    sim::SimulatedCamera camera;
    // The paced fixture and the speed test lower this before connect reads it.
    core::Baudrate::Item linkRate = core::Baudrate::B_3000000;
    // Declared before engine, so it exists when the engine is built from it; tests read the
    // engine's counters and error histories through this pointer.
    std::shared_ptr<cc::Status> status = std::make_shared<cc::Status>();
    cc::ProtocolInterfaceTCSI engine{status};
    std::shared_ptr<cc::DataLinkUart> link;
};

// The camera personality behind the file system and bus commands.
class SimEnginePlv : public SimEngine {
protected:
    SimEnginePlv() : SimEngine(sim::plvTestPersonality()) {}
};

// Unpaced, the camera answers at once; paced at the link's 115200 bit/s, answers take
// their wire time and the host sleeps through it before it waits on the link.
class SimEnginePaced : public SimEngine, public ::testing::WithParamInterface<bool> {
protected:
    // Both ends must be set to 115200 before the base SetUp runs connect, which opens the link at
    // linkRate.
    void SetUp() override {
        if (GetParam()) {
            camera.setBaudRate(115200);
            linkRate = core::Baudrate::B_115200;
        }
        SimEngine::SetUp();
    }
};

// Gives the two instances readable suffixes in test names in place of 0 and 1.
std::string paceName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Paced" : "Unpaced";
}

} // namespace

TEST_P(SimEnginePaced, MemoryAndFlashBurstExchanges) {
    Bytes id(4);
    ASSERT_TRUE(engine.readData(id, 0, TIMEOUT).isOk());
    EXPECT_EQ(id, text("ZNTT"));

    const Bytes value{0x11, 0x22, 0x33, 0x44};
    ASSERT_TRUE(engine.writeData(value, 0x10, TIMEOUT).isOk());
    Bytes back;
    ASSERT_TRUE(readWord(0x10, back, TIMEOUT).isOk());
    EXPECT_EQ(back, value);

    // 252 bytes are 63 four-byte words, the count the burst start announces below.
    Bytes sector(252);
    for (size_t i = 0; i < sector.size(); ++i) {
        sector[i] = static_cast<uint8_t>(i);
    }
    ASSERT_TRUE(engine.writeFlashBurstStart(0x00100000, 63, TIMEOUT).isOk());
    ASSERT_TRUE(engine.writeData(sector, 0x00100000, TIMEOUT).isOk());
    ASSERT_TRUE(engine.writeFlashBurstEnd(0x00100000, TIMEOUT).isOk());
    EXPECT_EQ(camera.peek(0x00100000, 252), sector);
    EXPECT_FALSE(camera.isBurstOpen());

    // A device refusal comes back with its kind and no drain.
    expectError(engine.writeData(value, 0x0C, TIMEOUT), "Write error!",
                "TCSI response error code: 0x04 - WRONG ADDRESS address: 0x0000000C", &cc::INFO_ACCESS_DENIED);

    // Seven frames: id read, write, read back, burst start, burst data, burst end and the refused
    // write, which is sent and counted like the others.
    const auto frames = camera.frames();
    ASSERT_EQ(frames.size(), 7u);
    for (const auto& frame : frames) {
        EXPECT_TRUE(frame.checksumOk);
    }
    // The fourth frame carries packet id 4 because ids start at 1, as the wrap test shows.
    EXPECT_EQ(frames[3].raw, cc::TCSIPacket::createFlashBurstStartRequest(4, 0x00100000, 63).getPacketData());
    EXPECT_EQ(status->getStatsCopy().operationsCount, 7u);
}

TEST_F(SimEnginePlv, FileAndBusExchanges) {
    ASSERT_TRUE(engine.fileMkdir(text("/d"), TIMEOUT).isOk());
    const uint32_t create = 0x2 | 0x100;
    const auto created = engine.fileOpen(create, text("/d/f"), TIMEOUT);
    ASSERT_TRUE(created.isOk()) << created.getDetailErrorMessage();
    EXPECT_EQ(created.getValue(), 0u);
    ASSERT_TRUE(engine.fileWrite(text("hello"), TIMEOUT).isOk());
    ASSERT_TRUE(engine.fileClose(TIMEOUT).isOk());
    EXPECT_EQ(camera.readFile("/d/f"), text("hello"));

    // Opening an existing file returns 5, the length of "hello", where the newly created file
    // returned 0.
    const auto opened = engine.fileOpen(0x1, text("/d/f"), TIMEOUT);
    ASSERT_TRUE(opened.isOk());
    EXPECT_EQ(opened.getValue(), 5u);
    // After seeking to offset 1, asking for 200 bytes gets only the 4 that are left, and tell then
    // reports the end at 5.
    ASSERT_TRUE(engine.fileSeek(1, 0, TIMEOUT).isOk());
    const auto read = engine.fileRead(200, TIMEOUT);
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(read.getValue(), text("ello"));
    EXPECT_EQ(engine.fileTell(TIMEOUT).getValue(), 5u);
    ASSERT_TRUE(engine.fileClose(TIMEOUT).isOk());
    EXPECT_EQ(engine.fileFsStat(TIMEOUT).getValue(), std::make_pair(4096u, 256u));
    ASSERT_TRUE(engine.fileRemove(text("/d/f"), TIMEOUT).isOk());
    EXPECT_FALSE(camera.exists("/d/f"));
    // The file is already closed, so the camera refuses with FILE NOT OPEN, which maps to the
    // invalid-settings kind.
    expectError(engine.fileClose(TIMEOUT), "Write error!",
                "TCSI response error code: 0x0B - FILE NOT OPEN address: 0x00000000", &cc::INFO_INVALID_SETTINGS);

    // Two-byte register address 0x0010 on the device at bus address 0x50.
    const Bytes reg{0x00, 0x10};
    ASSERT_TRUE(engine.writeBus(0x50, reg, Bytes{1, 2, 3}, TIMEOUT).isOk());
    EXPECT_EQ(camera.busPeek(0x50, 0x10, 3), (Bytes{1, 2, 3}));
    const auto bus = engine.readBus(0x50, reg, 3, TIMEOUT);
    ASSERT_TRUE(bus.isOk());
    EXPECT_EQ(bus.getValue(), (Bytes{1, 2, 3}));
}

// Sixteen reads use ids 1 to 15 and then 0; the two reads on the new link carry on at 1 and 2,
// because the counter belongs to the engine, not to the link.
TEST_F(SimEngine, PacketIdsWrapAndSurviveANewLink) {
    Bytes word;
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(readWord(0x10, word, TIMEOUT).isOk());
    }
    connect();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(readWord(0x10, word, TIMEOUT).isOk());
    }
    EXPECT_EQ(sentIds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2}));
}

// The camera first sends an answer with a stale id; the engine logs it as dropped, keeps waiting
// for id 1 and takes the real answer, and no error is recorded.
TEST_P(SimEnginePaced, LateAnswerWithAnOldIdIsDropped) {
    testutil::LogCapture log(logging::WARNING);
    camera.poke(0x10, Bytes{9, 8, 7, 6});
    camera.queueFault(sim::Fault::lateOldId());
    Bytes word;
    ASSERT_TRUE(readWord(0x10, word, TIMEOUT).isOk());
    EXPECT_EQ(word, (Bytes{9, 8, 7, 6}));
    EXPECT_NE(log.text().find("Response dropped: 0xA0 "), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("(expected packetId: 1)"), std::string::npos);
    const cc::Stats stats = status->getStatsCopy();
    EXPECT_TRUE(stats.responseErrors.getResults().empty());
    EXPECT_TRUE(stats.readErrors.getResults().empty());
}

// Each row spoils one answer; the read must fail with its detail text and kind, and the next read
// must succeed.
TEST_P(SimEnginePaced, GarbledAnswersFailWithTheirKind) {
    struct Row {
        const char* name;
        sim::Fault fault;
        const char* detailStart;
        const core::ResultSpecificInfo* info;
    };
    const Row rows[] = {
        {"other address", sim::Fault::otherAddress(4),
         "invalid TCSI - response address: 0x00000014 expected: 0x00000010", &cc::INFO_TRANSMISSION_FAILED},
        {"bad checksum", sim::Fault::badChecksum(), "invalid checksum: ", &cc::INFO_TRANSMISSION_FAILED},
        {"bad sync", sim::Fault::badSync(), "invalid synchronization value: 0xB0", &cc::INFO_TRANSMISSION_FAILED},
        // Half a header: the bytes that came count, so this is no silent exchange.
        {"partial", sim::Fault::partial(4), "uart timed out: ", &cc::INFO_TRANSMISSION_FAILED},
        {"error status", sim::Fault::errorStatus(8), "TCSI response error code: 0x08 - INCORRECT VALUE",
         &cc::INFO_INVALID_DATA},
    };
    Bytes word;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        camera.queueFault(row.fault);
        const core::VoidResult result = readWord(0x10, word);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
        // rfind at position 0 checks that the detail starts with the row's text.
        EXPECT_EQ(result.getDetailErrorMessage().rfind(row.detailStart, 0), 0u) << result.getDetailErrorMessage();
        EXPECT_EQ(result.getSpecificInfo(), row.info);
        // The next exchange is clean: nothing of the spoilt answer is left on the line.
        ASSERT_TRUE(readWord(0x10, word, TIMEOUT).isOk());
    }
    // None of these faults is a silent exchange, so none of them counts towards a lost connection.
    EXPECT_FALSE(engine.isConnectionLost());
}

// The first two reads are answered with not-ready, which counts as busy and transient; the third
// is answered normally.
TEST_P(SimEnginePaced, BusyCameraAnswersNotReadyUntilItIsReady) {
    camera.queueNotReady(2);
    Bytes word;
    for (int i = 0; i < 2; ++i) {
        const core::VoidResult busy = readWord(0x10, word);
        EXPECT_EQ(busy.getSpecificInfo(), &cc::INFO_DEVICE_IS_BUSY);
        EXPECT_TRUE(cc::isTransientDeviceError(busy));
    }
    EXPECT_TRUE(readWord(0x10, word).isOk());
}

// The bad checksum breaks the run of silences, so the longest run in the first batch is two and
// the connection is kept.
TEST_P(SimEnginePaced, ThreeStraightSilentExchangesLoseTheConnection) {
    using sim::Fault;
    camera.queueFaults({Fault::noAnswer(), Fault::noAnswer(), Fault::badChecksum(), Fault::noAnswer(),
                        Fault::noAnswer()});
    Bytes word;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(readWord(0x10, word).isOk());
    }
    EXPECT_FALSE(engine.isConnectionLost());

    testutil::LogCapture log(logging::WARNING);
    camera.queueFaults({Fault::noAnswer(), Fault::noAnswer(), Fault::noAnswer()});
    for (int i = 0; i < 3; ++i) {
        const core::VoidResult silent = readWord(0x10, word);
        EXPECT_EQ(silent.getSpecificInfo(), &cc::INFO_NO_RESPONSE);
    }
    // The loss is the engine's judgement after three straight silences; the link itself is still
    // open, and a new link clears the flag.
    EXPECT_TRUE(engine.isConnectionLost());
    EXPECT_NE(log.text().find("Straight no responses: 3x - connection lost"), std::string::npos);
    EXPECT_FALSE(link->isConnectionLost());
    connect();
    EXPECT_FALSE(engine.isConnectionLost());
    EXPECT_TRUE(readWord(0x10, word, TIMEOUT).isOk());
}

// A hang-up is noticed by the link itself, unlike the engine's count of silences, and every later
// read on that link keeps the no-connection kind.
TEST_P(SimEnginePaced, HangUpIsSeenAsALostDevice) {
    Bytes word;
    ASSERT_TRUE(readWord(0x10, word, TIMEOUT).isOk());
    camera.queueFault(sim::Fault::hangUp());
    const core::VoidResult result = readWord(0x10, word, TIMEOUT);
    EXPECT_EQ(result.getSpecificInfo(), &cc::INFO_NO_CONNECTION);
    EXPECT_TRUE(link->isConnectionLost());
    // Later transfers of the link keep the kind.
    EXPECT_EQ(readWord(0x10, word).getSpecificInfo(), &cc::INFO_NO_CONNECTION);
}

// A line that hands over whole answers before its speed could carry them is a pseudo-terminal
// or the like: the host stops sleeping on it. A paced line is slept on throughout.
TEST_P(SimEnginePaced, AnswersAreAwaitedOnlyOnALineAsSlowAsItsSpeed) {
    // Slow enough that an unpaced answer is whole long before its wire time, also under load.
    linkRate = core::Baudrate::B_115200;
    // Reconnects so the link opens at the lowered rate; in the paced case camera and link already
    // run at it.
    connect();
    testutil::LogCapture log(logging::DEBUG, {std::string(logging::CORE_CONNECTION_CHANNEL_NAME)});
    const Bytes sector(252, 0x5A);
    // The count is in words: eight packets of 63.
    ASSERT_TRUE(engine.writeFlashBurstStart(0x00100000, 8 * 63, TIMEOUT).isOk());
    // One packet of 252 bytes, or 63 words, per step; packet i lands at 0x00100000 + 252 * i.
    for (int i = 0; i < 8; ++i) {
        const core::VoidResult written = engine.writeData(sector, 0x00100000 + 252 * i, TIMEOUT);
        ASSERT_TRUE(written.isOk()) << written.getDetailErrorMessage();
    }
    ASSERT_TRUE(engine.writeFlashBurstEnd(0x00100000, TIMEOUT).isOk());
    const std::string text = log.text();
    const std::string line = "line faster than its speed";
    const size_t first = text.find(line);
    // Paced answers arrive at their wire speed, so the message must not appear; unpaced answers
    // must trigger it exactly once, since the engine then stops sleeping on that link.
    if (GetParam()) {
        EXPECT_EQ(first, std::string::npos) << text;
    } else {
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
    }
    // The last packet, at offset 252 * 7 = 1764, shows the whole burst arrived.
    EXPECT_EQ(camera.peek(0x00100000 + 252 * 7, 252), sector);
}

// Runs each parameterised test once unpaced, with false, and once paced, with true.
INSTANTIATE_TEST_SUITE_P(Pace, SimEnginePaced, ::testing::Bool(), paceName);

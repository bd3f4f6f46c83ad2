/*
 * Tests a simulated camera that serves the frame protocol on a device path. Each test starts a
 * SimulatedCamera or the simulator program, opens a HostPort on its path and sends requests
 * written in hex. It then compares the answer bytes, the recorded frames and the camera's memory.
 * Faults, not-ready counts and rules are queued on the camera before the exchange they spoil, and
 * that exchange uses them up. devicePath() names a line only after start(); stop() or a hang-up
 * leaves the memory and status word in place for inspection.
 */
#include "tests/sim/HostPort.h"
#include "tests/sim/HostRequests.h"
#include "tests/sim/SimulatedCamera.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using sim::Fault;
using sim::SimulatedCamera;
using sim::test::HandledRequests;
using sim::test::HostPort;
using sim::test::hex;

namespace {

// Enough for any answer on an idle machine; only reached when an answer is missing.
constexpr auto ANSWER_WAIT = 5000ms;

// Sends one request and gives every byte the camera wrote back for it, trailing ones
// included, once it is done with the request.
std::string exchange(HostPort& port, const HandledRequests& camera, const std::string& request) {
    // An empty string stands for a request the camera handled without answering, as in the
    // lost-answer tests; "unhandled" marks that answerTo gave nothing at all, so it never matches
    // an expected empty answer.
    const auto answer = answerTo(port, camera, hex(request));
    return answer ? hex(*answer) : "unhandled";
}

std::string exchange(HostPort& port, const SimulatedCamera& camera, const std::string& request) {
    // Wrapping the camera lets one exchange routine serve both an in-process camera and the
    // simulator program.
    return exchange(port, HandledRequests(camera), request);
}

// One protocol example: which map the camera gets, an optional setup before the request and an
// optional check on the camera after the answer; either callback may be null.
struct ExampleRow {
    const char* name;
    bool znt; // else the PLV-like map
    std::function<void(SimulatedCamera&)> setUp;
    const char* request;
    const char* answer;
    std::function<void(SimulatedCamera&)> check;
};

} // namespace

// Requests as the host builds them, answered byte for byte as the protocol defines answers.
TEST(SimulatedCameraTest, AnswersTheProtocolsFrameExamples) {
    // Each checksum is the low byte of the sum of all earlier bytes. For the first row,
    // A3+80+0C+01+02 = 0x132 gives 32, and the answer's A3+0C+02+34+12 gives F7. Answers carry the
    // status in the command byte and echo the id and address; a read's requested length 02 becomes
    // the answer's byte count.
    const std::vector<ExampleRow> rows = {
        {"read answers with data", false, [](auto& c) { c.poke(0x0C, hex("34 12")); },
         "A3 80 0C 00 00 00 01 02 32", "A3 00 0C 00 00 00 02 34 12 F7", nullptr},
        {"not ready answers with status 1", false, [](auto& c) { c.queueNotReady(1); },
         "A3 80 0C 00 00 00 01 02 32", "A3 01 0C 00 00 00 00 B0", nullptr},
        {"write stores the data", false, nullptr, "A4 81 00 00 10 00 02 11 22 6A", "A4 00 00 00 10 00 00 B4",
         [](auto& c) { EXPECT_EQ(hex(c.peek(0x00100000, 2)), "11 22"); }},
        {"flash burst start opens a burst", true, nullptr, "A1 82 00 00 10 00 04 00 00 01 00 38",
         "A1 00 00 00 10 00 00 B1", [](auto& c) { EXPECT_TRUE(c.isBurstOpen()); }},
        {"seek without an open file", false, nullptr, "A2 94 FE FF FF FF 01 02 34", "A2 0B FE FF FF FF 00 A8", nullptr},
        {"close keeps only the low id bits", false, nullptr, "AF 91 00 00 00 00 00 40", "AF 0B 00 00 00 00 00 BA",
         nullptr},
        {"bus write with a 2-byte register address", false, nullptr, "A5 A0 50 00 00 00 04 02 12 34 AB 8C",
         "A5 00 50 00 00 00 00 F5", [](auto& c) { EXPECT_EQ(hex(c.busPeek(0x50, 0x1234, 1)), "AB"); }},
        {"bus read", false, [](auto& c) { c.busPoke(0x50, 0x12, hex("DE AD BE EF")); },
         "A6 A1 50 00 00 00 03 01 12 04 B1", "A6 00 50 00 00 00 04 DE AD BE EF 32", nullptr},
        {"bad checksum", false, nullptr, "A3 80 0C 00 00 00 01 02 33", "A3 03 0C 00 00 00 00 B2", nullptr},
        {"unknown command", false, nullptr, "A3 84 0C 00 00 00 01 02 36", "A3 02 0C 00 00 00 00 B1", nullptr},
        {"bus read without its length byte", false, nullptr, "A6 A1 50 00 00 00 02 01 12 AC",
         "A6 05 50 00 00 00 00 FB", nullptr},
        {"status word read", true, nullptr, "A7 80 0C 00 00 00 01 04 38", "A7 00 0C 00 00 00 04 01 00 00 00 B8",
         nullptr},
        {"write to the read-only status word", true, nullptr, "A7 81 0C 00 00 00 04 00 00 00 00 38",
         "A7 04 0C 00 00 00 00 B7", [](auto& c) { EXPECT_EQ(c.statusWord(), 1u); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh camera per row keeps memory, bursts and frame records from leaking between rows.
        SimulatedCamera camera(row.znt ? sim::zntTestPersonality() : sim::plvTestPersonality());
        ASSERT_TRUE(camera.start()) << camera.lastError();
        if (row.setUp) {
            row.setUp(camera);
        }
        HostPort port(camera.devicePath());
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(exchange(port, camera, row.request), row.answer);
        if (row.check) {
            row.check(camera);
        }
        // Exactly one frame is recorded per row, holding the request as received and the answer as
        // sent.
        const auto frames = camera.frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(hex(frames[0].raw), row.request);
        EXPECT_EQ(hex(frames[0].answer), row.answer);
    }
}

TEST(SimulatedCameraTest, RecordsDecodedFieldsOfEveryFrame) {
    SimulatedCamera camera(sim::plvTestPersonality());
    ASSERT_TRUE(camera.start());
    HostPort port(camera.devicePath());
    // Both requests go in one write, so the camera must split them by their count bytes and not by
    // write boundaries.
    ASSERT_TRUE(port.write(hex("A3 80 0C 00 00 00 01 02 32 AF 91 00 00 00 00 00 40")));
    ASSERT_TRUE(camera.waitForFrames(2, ANSWER_WAIT));
    const auto frames = camera.frames();
    // The id is the low nibble of the sync byte: A3 gives 3 and AF gives 15.
    EXPECT_EQ(frames[0].packetId, 3);
    EXPECT_EQ(frames[0].command, 0x80);
    EXPECT_EQ(frames[0].address, 0x0000000Cu);
    EXPECT_EQ(hex(frames[0].payload), "02");
    EXPECT_TRUE(frames[0].checksumOk);
    EXPECT_EQ(frames[1].packetId, 15);
    EXPECT_EQ(frames[1].command, 0x91);
    EXPECT_TRUE(frames[1].payload.empty());
    // Lowering the limit keeps only the newest record, the close; frameCount still counts every
    // frame handled.
    camera.setRecordLimit(1);
    ASSERT_EQ(camera.frames().size(), 1u);
    EXPECT_EQ(camera.frames()[0].command, 0x91);
    EXPECT_EQ(camera.frameCount(), 2u);
    camera.clearFrames();
    EXPECT_EQ(camera.frameCount(), 0u);
}

// Bytes before a sync byte are skipped; a frame the host abandons half-way is forgotten
// once the line has been quiet, and the next request is answered.
TEST(SimulatedCameraTest, ResynchronisesAfterGarbageAndAbandonedFrames) {
    SimulatedCamera camera(sim::plvTestPersonality());
    ASSERT_TRUE(camera.start());
    HostPort port(camera.devicePath());
    // 00, FF and 13 lack the A0 high nibble, so all three are skipped; the 1-byte read of 0x0C
    // then answers 00.
    EXPECT_EQ(exchange(port, camera, "00 FF 13 A3 80 0C 00 00 00 01 01 31"), "A3 00 0C 00 00 00 01 00 B0");
    EXPECT_EQ(camera.discardedBytes(), 3u);

    // Five bytes stop short of the 7-byte header; 400 ms of silence must bring no answer and make
    // the camera drop them.
    ASSERT_TRUE(port.write(hex("A3 80 0C 00 00")));
    EXPECT_TRUE(port.read(1, 400ms).empty());
    EXPECT_EQ(exchange(port, camera, "A4 80 0C 00 00 00 01 01 32"), "A4 00 0C 00 00 00 01 00 B1");
    // The abandoned bytes are not counted as a frame.
    EXPECT_EQ(camera.frameCount(), 2u);
}

namespace {

struct FaultRow {
    const char* name;
    Fault fault;
    const char* answer; // to the ZNT status read "A7 80 0C 00 00 00 01 04 38"
};

} // namespace

TEST(SimulatedCameraTest, EachQueuedFaultSpoilsOneExchange) {
    // In these answers, badChecksum gives B9 for B8. badSync turns A7 into B7 and the resealed sum
    // grows by 0x10 to C8. lateOldId first sends the answer under id 6 (sum B7) and then the
    // proper one. otherAddress(4) moves 0x0C to 0x10, with sum BC.
    const std::vector<FaultRow> rows = {
        {"no answer", Fault::noAnswer(), ""},
        {"partial frame", Fault::partial(5), "A7 00 0C 00 00"},
        {"bad checksum", Fault::badChecksum(), "A7 00 0C 00 00 00 04 01 00 00 00 B9"},
        {"bad sync byte", Fault::badSync(), "B7 00 0C 00 00 00 04 01 00 00 00 C8"},
        {"late answer with the old id first", Fault::lateOldId(),
         "A6 00 0C 00 00 00 04 01 00 00 00 B7 A7 00 0C 00 00 00 04 01 00 00 00 B8"},
        {"answer for another address", Fault::otherAddress(4), "A7 00 10 00 00 00 04 01 00 00 00 BC"},
        {"error status", Fault::errorStatus(4), "A7 04 0C 00 00 00 00 B7"},
        {"delay", Fault::delayed(20ms), "A7 00 0C 00 00 00 04 01 00 00 00 B8"},
    };
    // The default camera answers the status read with 01 00 00 00, as the ZNT row of the frame
    // examples does.
    SimulatedCamera camera;
    ASSERT_TRUE(camera.start());
    HostPort port(camera.devicePath());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Queuing Fault::none() behind the fault makes the checking exchange use up a queue entry
        // too, so the queue is empty at the end of each round.
        camera.queueFaults({row.fault, Fault::none()});
        EXPECT_EQ(exchange(port, camera, "A7 80 0C 00 00 00 01 04 38"), row.answer);
        // The next exchange is normal again.
        EXPECT_EQ(exchange(port, camera, "A7 80 0C 00 00 00 01 04 38"), "A7 00 0C 00 00 00 04 01 00 00 00 B8");
        EXPECT_EQ(camera.queuedFaults(), 0u);
    }
    const auto frames = camera.frames();
    // Two frames are recorded per row; the first row shows the fault stored with the exchange it
    // spoiled and the none entry with the next one.
    ASSERT_EQ(frames.size(), 2 * rows.size());
    EXPECT_EQ(frames[0].fault, sim::FaultKind::NoAnswer);
    EXPECT_EQ(frames[1].fault, sim::FaultKind::None);
}

TEST(SimulatedCameraTest, NotReadyCountsDownThenAnswers) {
    SimulatedCamera camera;
    ASSERT_TRUE(camera.start());
    HostPort port(camera.devicePath());
    // Each not-ready answer carries status 1 and no payload (A7+01+0C = B4) and uses up one of the
    // two counts.
    camera.queueNotReady(2);
    EXPECT_EQ(exchange(port, camera, "A7 80 0C 00 00 00 01 04 38"), "A7 01 0C 00 00 00 00 B4");
    EXPECT_EQ(exchange(port, camera, "A7 80 0C 00 00 00 01 04 38"), "A7 01 0C 00 00 00 00 B4");
    EXPECT_EQ(exchange(port, camera, "A7 80 0C 00 00 00 01 04 38"), "A7 00 0C 00 00 00 04 01 00 00 00 B8");
}

// A delayed answer never arrives early; the bound is loose on purpose.
TEST(SimulatedCameraTest, DelayedAnswerComesAfterTheDelay) {
    SimulatedCamera camera;
    ASSERT_TRUE(camera.start());
    HostPort port(camera.devicePath());
    camera.queueFault(Fault::delayed(300ms));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange(port, camera, "A7 80 0C 00 00 00 01 04 38"), "A7 00 0C 00 00 00 04 01 00 00 00 B8");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
}

// A lost answer normally hides a request that was carried out; executed = false loses the
// request itself.
TEST(SimulatedCameraTest, LostAnswerKeepsOrLosesTheWrite) {
    SimulatedCamera camera;
    ASSERT_TRUE(camera.start());
    HostPort port(camera.devicePath());
    Fault lostRequest = Fault::noAnswer();
    lostRequest.executed = false;
    // The first noAnswer keeps executed at its default, so its write is carried out; the second is
    // set not to execute.
    camera.queueFaults({Fault::noAnswer(), lostRequest});
    EXPECT_EQ(exchange(port, camera, "A1 81 10 00 00 00 04 11 22 33 44 E0"), "");
    // No answer arrives to wait on, so wait until the camera has recorded the frame before its
    // memory is read.
    ASSERT_TRUE(camera.waitForFrames(1, ANSWER_WAIT));
    EXPECT_EQ(hex(camera.peek(0x10, 4)), "11 22 33 44");
    EXPECT_EQ(exchange(port, camera, "A2 81 14 00 00 00 04 55 66 77 88 F5"), "");
    ASSERT_TRUE(camera.waitForFrames(2, ANSWER_WAIT));
    // The lost request never reached memory, so 0x14 stays zero.
    EXPECT_EQ(hex(camera.peek(0x14, 4)), "00 00 00 00");
}

TEST(SimulatedCameraTest, RuleHitsMatchingExchangesOnly) {
    SimulatedCamera camera;
    ASSERT_TRUE(camera.start());
    HostPort port(camera.devicePath());
    // The rule matches only reads (0x80) of exactly 0x0C. It skips the first match, hits every
    // second one after that and stops after two hits.
    sim::FaultRule rule;
    rule.fault = Fault::errorStatus(8);
    rule.command = 0x80;
    rule.firstAddress = 0x0C;
    rule.lastAddress = 0x0C;
    rule.skipFirst = 1;
    rule.everyNth = 2;
    rule.limit = 2;
    camera.addRule(rule);
    const std::string ok = "A7 00 0C 00 00 00 04 01 00 00 00 B8";
    const std::string incorrect = "A7 08 0C 00 00 00 00 BB";
    // Matches 0..5 of the status read: hit at 1 and 3, then the limit holds.
    const std::vector<std::string> expected = {ok, incorrect, ok, incorrect, ok, ok};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(exchange(port, camera, "A7 80 0C 00 00 00 01 04 38"), expected[i]);
        // Another address does not match and is not counted.
        EXPECT_EQ(exchange(port, camera, "A7 80 10 00 00 00 01 04 3C"), "A7 00 10 00 00 00 04 00 00 00 00 BB");
    }
    // Rules stay in force until they are cleared.
    camera.clearFaults();
}

TEST(SimulatedCameraTest, HangUpLooksLikeAnUnpluggedAdapter) {
    SimulatedCamera camera;
    ASSERT_TRUE(camera.start());
    {
        HostPort port(camera.devicePath());
        // The queued hang-up is used by the next request, which gets no answer; the host sees the
        // line hang up, later writes fail and the camera stops running.
        camera.queueFault(Fault::hangUp());
        ASSERT_TRUE(port.write(hex("A7 80 0C 00 00 00 01 04 38")));
        EXPECT_TRUE(port.read(1, ANSWER_WAIT).empty());
        EXPECT_TRUE(port.hungUp());
        EXPECT_FALSE(port.write(hex("A7 80 0C 00 00 00 01 04 38")));
        EXPECT_FALSE(camera.isRunning());
    }
    // By hand, while a host reads; then a restart serves a new line with the same memory.
    ASSERT_TRUE(camera.start());
    camera.poke(0x10, hex("01 02 03 04"));
    HostPort port(camera.devicePath());
    EXPECT_EQ(exchange(port, camera, "A1 80 10 00 00 00 01 04 36"), "A1 00 10 00 00 00 04 01 02 03 04 BF");
    // A hang-up by hand ends the line the host is reading, with no request involved.
    camera.hangUp();
    EXPECT_TRUE(port.read(1, ANSWER_WAIT).empty());
    EXPECT_TRUE(port.hungUp());
}

// At 9600 bit/s a 263-byte answer needs 274 ms of wire time (10 bits a byte) after the
// 9-byte request's 9 ms; the answer must not come sooner. Upper bounds are not checked.
TEST(SimulatedCameraTest, PacedAnswerTakesItsWireTime) {
    SimulatedCamera camera(sim::plvTestPersonality());
    camera.setBaudRate(9600);
    EXPECT_EQ(camera.baudRate(), 9600u);
    ASSERT_TRUE(camera.start());
    HostPort port(camera.devicePath());
    // A 255-byte read is beyond the 128-byte packets of this map: it is refused at once,
    // so read 128 bytes twice.
    const auto start = std::chrono::steady_clock::now();
    // Each request is 9 bytes and each answer 8 + 128 = 136. The two exchanges move 290 bytes,
    // which at 10 bits a byte and 9600 bit/s take about 302 ms, so the 280 ms bound leaves slack
    // for timer granularity.
    ASSERT_TRUE(port.write(hex("A1 80 00 10 00 00 01 80 B2")));
    // 5 s is far above the roughly 151 ms one exchange needs at this rate.
    EXPECT_EQ(port.read(136, 5s).size(), 136u);
    ASSERT_TRUE(port.write(hex("A2 80 80 10 00 00 01 80 33")));
    EXPECT_EQ(port.read(136, 5s).size(), 136u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 280ms);
}

TEST(SimulatedCameraTest, StartFailsWhileRunningAndStopKeepsTheState) {
    SimulatedCamera camera;
    // No line exists before start().
    EXPECT_EQ(camera.devicePath(), "");
    ASSERT_TRUE(camera.start());
    // A second start() while running fails and leaves its reason in lastError().
    EXPECT_FALSE(camera.start());
    EXPECT_EQ(camera.lastError(), "already running");
    camera.setStatusWord(0x80000001);
    // stop() keeps both the status word set by hand and the memory.
    camera.stop();
    EXPECT_FALSE(camera.isRunning());
    EXPECT_EQ(camera.statusWord(), 0x80000001u);
    EXPECT_EQ(hex(camera.peek(0, 4)), "5A 4E 54 54"); // "ZNTT"
}

// The program prints the path, serves, and ends on SIGTERM.
TEST(SimulatedCameraTest, ProgramServesUntilTerminated) {
    // The options queue a status-9 fault and two not-ready answers, and add a rule that gives
    // status 7 to writes (0x81) at 0x10; the exchanges below use them up in that order.
    sim::test::SimulatorProcess program(CAMERA_SIM_PROGRAM, {"--personality", "plv-test", "--fault", "status:9",
                                                             "--fault", "notready:2", "--rule",
                                                             "cmd=0x81,from=0x10,to=0x10,fault=status:7"},
                                        sim::test::SimulatorProcess::Control::On);
    ASSERT_FALSE(program.path().empty());
    {
        const HandledRequests camera(program);
        HostPort port(program.path());
        ASSERT_TRUE(port.isOpen()) << program.path();
        EXPECT_EQ(exchange(port, camera, "A3 80 0C 00 00 00 01 02 32"), "A3 09 0C 00 00 00 00 B8");
        EXPECT_EQ(exchange(port, camera, "A3 80 0C 00 00 00 01 02 32"), "A3 01 0C 00 00 00 00 B0");
        EXPECT_EQ(exchange(port, camera, "A3 80 0C 00 00 00 01 02 32"), "A3 01 0C 00 00 00 00 B0");
        // The rule hits the write at 0x10, while the write at 0x14 falls outside it and succeeds.
        EXPECT_EQ(exchange(port, camera, "A1 81 10 00 00 00 01 05 38"), "A1 07 10 00 00 00 00 B8");
        EXPECT_EQ(exchange(port, camera, "A1 81 14 00 00 00 01 05 3C"), "A1 00 14 00 00 00 00 B5");
        // Once the queue is spent, the plv-test map answers a 2-byte read at 0x0C with zeros.
        EXPECT_EQ(exchange(port, camera, "A3 80 0C 00 00 00 01 02 32"), "A3 00 0C 00 00 00 02 00 00 B1");
    }
    // The program must exit with status 0 once it is terminated.
    EXPECT_EQ(program.terminate(), 0);
}

/*
 * Tests the TCSI protocol engine over two fake links. MemoryLink's responder answers each written
 * frame at once. EchoLink runs the real Asio link base and can hand each request back before the
 * answer, as a half-duplex line does. The Engine fixture wires one engine to a MemoryLink and a
 * shared Status. Tests then check the exact frames written, the decoded answers, the recorded
 * stats and how often the engine drains the line. Further cases cover refusals before any byte is
 * sent, payload limits taken from the link, packet ids, answers with bad fields, silent runs that
 * mark the connection lost, and secret payloads kept out of logs.
 */
#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/connection/AsioDataLinkWithBaudrateAndStreamSource.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "tests/connection/TestHelpers.h"
#include "tests/connection/LogCapture.h"
#include "tests/connection/MemoryLink.h"

namespace cc = core::connection;
using cc::ProtocolInterfaceTCSI;
using cc::TCSIPacket;
using testutil::hexBytes;
using testutil::MemoryLink;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

using testutil::expectError;

namespace {

// Short, so that the wait-out after a failed answer stays brief.
constexpr std::chrono::nanoseconds TIMEOUT = 20ms;

// Builds the OK answer a camera would give: the request's packet id and address, with the given
// payload.
Bytes okAnswer(const TCSIPacket& request, const Bytes& payload = {}) {
    return TCSIPacket::createOkResponse(request.getPacketId(), request.getAddress(), payload).getPacketData();
}

// Keeps the request's id and address but carries the given error status instead of OK.
Bytes statusAnswer(const TCSIPacket& request, TCSIPacket::Status status) {
    return TCSIPacket::createErrorResponse(request.getPacketId(), request.getAddress(), status).getPacketData();
}


class Engine : public ::testing::Test {
protected:
    Engine() {
        // By default every request gets an OK with no data, which suits writes; tests that read
        // data set their own responder.
        link->responder = [](const TCSIPacket& request) { return okAnswer(request); };
        engine.setDataLinkInterface(link);
    }

    // Answers each request with the next scripted function; silence once they run out.
    void script(std::vector<MemoryLink::Responder> steps) {
        // Held through a shared_ptr because std::function copies the lambda, and every copy must
        // consume the same queue of steps.
        auto queue = std::make_shared<std::vector<MemoryLink::Responder>>(std::move(steps));
        link->responder = [queue](const TCSIPacket& request) {
            if (queue->empty()) {
                // An empty answer is silence: nothing reaches input, and the engine's read times
                // out.
                return Bytes();
            }
            auto step = queue->front();
            queue->erase(queue->begin());
            return step(request);
        };
    }

    // A one-byte read at 0x10, the address the failure details below expect.
    core::VoidResult readOne() {
        uint8_t byte = 0;
        return engine.readData(std::span<uint8_t>(&byte, 1), 0x10, TIMEOUT);
    }

    std::shared_ptr<cc::Status> status = std::make_shared<cc::Status>();
    std::shared_ptr<MemoryLink> link = std::make_shared<MemoryLink>();
    // Declared after status and link, so status already exists when the engine's initializer uses
    // it.
    ProtocolInterfaceTCSI engine{status};
};

// A half-duplex line on the real link base: what is written comes back through the
// peer, which sees each request whole. A read that finds too few bytes takes them
// and waits out its time, as the serial link does.
class EchoLink : public cc::AsioDataLinkWithBaudrateAndStreamSource {
public:
    EchoLink() : AsioDataLinkWithBaudrateAndStreamSource(1) {}

    bool isOpened() const override { return true; }
    // 263 lets the largest payload through; LinkMaximumBoundsThePayload maps a link size of 263 to
    // 255.
    size_t getMaxDataSize() const override { return 263; }
    core::ValueResult<core::Baudrate::Item> getBaudrate() const override { return core::Baudrate::B_115200; }
    core::VoidResult setBaudrate(core::Baudrate::Item) override { return core::VoidResult::createOk(); }

    MemoryLink::Responder peer;

protected:
    void closeConnectionImpl() override {}
    bool isConnectionLostIndicator(boost::system::error_code) const override { return false; }
    core::ValueResult<std::shared_ptr<core::IStream>> createNewStream() override {
        return core::ValueResult<std::shared_ptr<core::IStream>>::createError("No stream", "");
    }
    bool readAsync(std::chrono::nanoseconds timeout, std::span<uint8_t> data, boost::system::error_code&,
                   size_t& transferred) override {
        // Takes whatever is queued. When that falls short of data.size(), it sleeps for the
        // timeout capped at 5 ms and returns true; a full read returns false without sleeping.
        transferred = std::min(data.size(), m_input.size());
        std::copy_n(m_input.begin(), transferred, data.begin());
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(transferred));
        if (transferred == data.size()) {
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(timeout, 5ms));
        return true;
    }
    bool writeAsync(std::chrono::nanoseconds, std::span<const uint8_t> data, boost::system::error_code&,
                    size_t& transferred) override {
        // Reports the whole frame as sent and queues the peer's bytes, which may begin with the
        // echoed request.
        transferred = data.size();
        const Bytes answer = peer(TCSIPacket(Bytes(data.begin(), data.end())));
        m_input.insert(m_input.end(), answer.begin(), answer.end());
        return false;
    }

private:
    std::deque<uint8_t> m_input;
};

// A responder for a camera that never answers.
MemoryLink::Responder silent() {
    return [](const TCSIPacket&) { return Bytes(); };
}

} // namespace

TEST_F(Engine, ReadAndWriteExchangeTheExpectedFrames) {
    // READ requests get two data bytes; the write and both burst commands get a bare OK.
    link->responder = [](const TCSIPacket& request) {
        return request.getStatusOrCommand() == TCSIPacket::READ ? okAnswer(request, {0x34, 0x12}) : okAnswer(request);
    };
    Bytes data(2);
    ASSERT_TRUE(engine.readData(data, 0x0C, TIMEOUT).isOk());
    EXPECT_EQ(data, (Bytes{0x34, 0x12}));
    const Bytes value{0x11, 0x22};
    ASSERT_TRUE(engine.writeData(value, 0x00100000, TIMEOUT).isOk());
    ASSERT_TRUE(engine.writeFlashBurstStart(0x00100000, 256, TIMEOUT).isOk());
    ASSERT_TRUE(engine.writeFlashBurstEnd(0x00100000, TIMEOUT).isOk());
    // Four calls produce four frames, so the engine sent no retries or extra requests; it also
    // never drained the line.
    ASSERT_EQ(link->written.size(), 4u);
    EXPECT_EQ(link->written[0], hexBytes("A1 80 0C 00 00 00 01 02 30"));
    EXPECT_EQ(link->written[1], hexBytes("A2 81 00 00 10 00 02 11 22 68"));
    EXPECT_EQ(link->written[2], hexBytes("A3 82 00 00 10 00 04 00 00 01 00 3A"));
    EXPECT_EQ(link->written[3], hexBytes("A4 83 00 00 10 00 00 37"));
    const cc::Stats stats = status->getStatsCopy();
    // operationsCount counts each exchange, successful ones included.
    EXPECT_EQ(stats.operationsCount, 4u);
    EXPECT_TRUE(stats.readErrors.getResults().empty());
    EXPECT_EQ(link->drops, 0);
}

TEST_F(Engine, FileAndBusCommandsDecodeTheirAnswers) {
    link->responder = [](const TCSIPacket& request) {
        switch (request.getStatusOrCommand()) {
        case TCSIPacket::FILE_OPEN:
            // The handle is decoded little-endian: 00 01 00 00 gives 256.
            return okAnswer(request, {0x00, 0x01, 0x00, 0x00});
        case TCSIPacket::FILE_READ:
            return okAnswer(request, Bytes(10, 0x5A));
        case TCSIPacket::FILE_TELL:
            // 78 56 34 12 decodes to 0x12345678.
            return okAnswer(request, {0x78, 0x56, 0x34, 0x12});
        case TCSIPacket::FILE_FS_STAT:
            // Two little-endian 32-bit fields, decoded as the pair (1, 0x1000).
            return okAnswer(request, {0x01, 0, 0, 0, 0x00, 0x10, 0, 0});
        case TCSIPacket::BUS_READ:
            return okAnswer(request, {0xDE, 0xAD});
        default:
            return okAnswer(request);
        }
    };
    const Bytes path{'/', 'a'};
    const Bytes reg{0x12};
    const auto opened = engine.fileOpen(0x0201, path, TIMEOUT);
    ASSERT_TRUE(opened.isOk());
    EXPECT_EQ(opened.getValue(), 256u);
    // Ten bytes answered to a 200-byte request are accepted: the size given is a maximum.
    const auto read = engine.fileRead(200, TIMEOUT);
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(read.getValue(), Bytes(10, 0x5A));
    EXPECT_EQ(engine.fileTell(TIMEOUT).getValue(), 0x12345678u);
    EXPECT_EQ(engine.fileFsStat(TIMEOUT).getValue(), std::make_pair(1u, 0x1000u));
    EXPECT_EQ(engine.readBus(0x50, reg, 2, TIMEOUT).getValue(), (Bytes{0xDE, 0xAD}));
    EXPECT_TRUE(engine.writeBus(0x50, reg, path, TIMEOUT).isOk());
    EXPECT_TRUE(engine.fileWrite(path, TIMEOUT).isOk());
    EXPECT_TRUE(engine.fileSeek(-2, 2, TIMEOUT).isOk());
    EXPECT_TRUE(engine.fileRemove(path, TIMEOUT).isOk());
    EXPECT_TRUE(engine.fileMkdir(path, TIMEOUT).isOk());
    EXPECT_TRUE(engine.fileClose(TIMEOUT).isOk());
    // Expected command bytes in call order. Each frame must also pass validateAsRequest.
    const Bytes commands{0x90, 0x92, 0x95, 0x98, 0xA1, 0xA0, 0x93, 0x94, 0x96, 0x97, 0x91};
    ASSERT_EQ(link->written.size(), commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        const TCSIPacket sent(link->written[i]);
        EXPECT_EQ(sent.getStatusOrCommand(), commands[i]);
        EXPECT_TRUE(sent.validateAsRequest().isOk()) << i;
    }
    // fileOpen's first argument goes in the address field. fileSeek(-2, ...) is frame 7, and -2
    // shows there as 0xFFFFFFFE, its 32-bit two's complement.
    EXPECT_EQ(TCSIPacket(link->written[0]).getAddress(), 0x0201u);
    EXPECT_EQ(TCSIPacket(link->written[7]).getAddress(), 0xFFFFFFFEu);
}

TEST_F(Engine, FileReadTakesShortAnswersButNotLongOnes) {
    link->responder = [](const TCSIPacket& request) { return okAnswer(request, Bytes(201, 1)); };
    // One byte over the maximum fails with TRANSMISSION_FAILED info and names both sizes.
    expectError(engine.fileRead(200, TIMEOUT), "File read error!",
                "TCSI response data size: 201 expected max: 200 address: 0x00000000", &cc::INFO_TRANSMISSION_FAILED);
}

TEST_F(Engine, PacketIdsWrapAndSurviveANewLink) {
    link->responder = [](const TCSIPacket& request) { return okAnswer(request, {0}); };
    // Seventeen reads; the link is replaced before the tenth, so the new link records reads 10 to
    // 17.
    for (int i = 1; i <= 17; ++i) {
        if (i == 10) {
            link = std::make_shared<MemoryLink>();
            link->responder = [](const TCSIPacket& request) { return okAnswer(request, {0}); };
            engine.setDataLinkInterface(link);
        }
        ASSERT_TRUE(readOne().isOk()) << i;
    }
    std::vector<int> ids;
    for (const Bytes& frame : link->written) {
        ids.push_back(frame[0] & 0x0F);
    }
    // The counter survives setDataLinkInterface: read 10 still carries id 10. Ids fit in four
    // bits, so after 15, reads 16 and 17 carry 0 and 1.
    EXPECT_EQ(ids, (std::vector<int>{10, 11, 12, 13, 14, 15, 0, 1}));
}

TEST_F(Engine, RefusalsBeforeAnyExchange) {
    const Bytes empty;
    const Bytes one{1};
    const Bytes path256(256, 'p');
    const Bytes path255(255, 'p');
    const Bytes reg254(254, 0);
    const Bytes data300(300, 0);
    Bytes buffer1(1);
    Bytes buffer300(300);
    struct Row {
        const char* name;
        bool withLink;
        std::function<core::Result()> call;
        const char* general;
        const char* detail;
    };
    ProtocolInterfaceTCSI& e = engine;
    // Rows without a link expect the no-connection messages. Rows with a link check argument
    // limits: 255 bytes for paths, file data and read/write data, and 253 for bus register
    // addresses.
    const Row rows[] = {
        {"read", false, [&] { return e.readData(buffer1, 0, TIMEOUT); }, "Unable to read - no connection!", ""},
        {"read empty", false, [&] { return e.readData({}, 0, TIMEOUT); }, "Unable to read - no connection!", ""},
        {"write", false, [&] { return e.writeData(one, 0, TIMEOUT); }, "Unable to write - no connection!", ""},
        {"burst start", false, [&] { return e.writeFlashBurstStart(0, 1, TIMEOUT); },
         "Unable to write - no connection!", ""},
        {"burst end", false, [&] { return e.writeFlashBurstEnd(0, TIMEOUT); }, "Unable to write - no connection!", ""},
        {"bus read", false, [&] { return e.readBus(0, one, 1, TIMEOUT); }, "Unable to read bus - no connection!", ""},
        {"bus write", false, [&] { return e.writeBus(0, one, one, TIMEOUT); }, "Unable to write bus - no connection!",
         ""},
        {"open", false, [&] { return e.fileOpen(0, one, TIMEOUT); }, "Unable to open file - no connection!", ""},
        {"close", false, [&] { return e.fileClose(TIMEOUT); }, "Unable to close file - no connection!", ""},
        {"file read", false, [&] { return e.fileRead(1, TIMEOUT); }, "Unable to read file - no connection!", ""},
        {"file write", false, [&] { return e.fileWrite(one, TIMEOUT); }, "Unable to write file - no connection!", ""},
        {"seek", false, [&] { return e.fileSeek(0, 0, TIMEOUT); }, "Unable to seek file - no connection!", ""},
        {"tell", false, [&] { return e.fileTell(TIMEOUT); }, "Unable to tell file - no connection!", ""},
        {"remove", false, [&] { return e.fileRemove(one, TIMEOUT); }, "Unable to remove file - no connection!", ""},
        {"mkdir", false, [&] { return e.fileMkdir(one, TIMEOUT); }, "Unable to create directory - no connection!",
         ""},
        {"fs stat", false, [&] { return e.fileFsStat(TIMEOUT); },
         "Unable to read filesystem statistics - no connection!", ""},
        {"open empty", false, [&] { return e.fileOpen(0, empty, TIMEOUT); }, "Unable to open file!", "empty path"},
        {"open 256", false, [&] { return e.fileOpen(0, path256, TIMEOUT); }, "Unable to open file!",
         "path size: 256 max: 255"},
        {"remove empty", true, [&] { return e.fileRemove(empty, TIMEOUT); }, "Unable to remove file!", "empty path"},
        {"mkdir 256", true, [&] { return e.fileMkdir(path256, TIMEOUT); }, "Unable to create directory!",
         "path size: 256 max: 255"},
        {"file read 0", false, [&] { return e.fileRead(0, TIMEOUT); }, "Unable to read file!", "data size = 0"},
        {"file write empty", false, [&] { return e.fileWrite(empty, TIMEOUT); }, "Unable to write file!",
         "data size = 0"},
        {"file write 256", true, [&] { return e.fileWrite(path256, TIMEOUT); }, "Unable to write file!",
         "data size: 256 max: 255"},
        {"bus read 254", true, [&] { return e.readBus(0, reg254, 1, TIMEOUT); }, "Unable to read bus!",
         "register address size: 254 max: 253"},
        {"bus write 254", true, [&] { return e.writeBus(0, reg254, one, TIMEOUT); }, "Unable to write bus!",
         "register address and data exceed TCSI payload size"},
        {"read 300", true, [&] { return e.readData(buffer300, 0, TIMEOUT); }, "Unable to read!",
         "data size: 300 max: 255"},
        {"write 300", true, [&] { return e.writeData(data300, 0, TIMEOUT); }, "Unable to write!",
         "data size: 300 max: 255"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Some link-less rows, such as "open empty" and "file read 0", expect an argument error,
        // so those checks run before the link check.
        engine.setDataLinkInterface(row.withLink ? link : nullptr);
        const core::Result result = row.call();
        EXPECT_EQ(result.getGeneralErrorMessage(), row.general);
        // Any row whose message says "no connection" must carry the detail "no datalink interface"
        // and INFO_NO_CONNECTION. Every other row carries its own detail and no info.
        const bool noLink = std::string(row.general).find("no connection") != std::string::npos;
        EXPECT_EQ(result.getDetailErrorMessage(), noLink ? "no datalink interface" : row.detail);
        EXPECT_EQ(result.getSpecificInfo(), noLink ? &cc::INFO_NO_CONNECTION : nullptr);
    }
    // No refused call reached the wire or counted as an operation.
    EXPECT_TRUE(link->written.empty());
    EXPECT_EQ(status->getStatsCopy().operationsCount, 0u);
    engine.setDataLinkInterface(nullptr);
    // An empty write succeeds without a link, while an empty read without a link is refused (the
    // "read empty" row). With a link, the empty read succeeds.
    EXPECT_TRUE(engine.writeData({}, 0, TIMEOUT).isOk());
    engine.setDataLinkInterface(link);
    EXPECT_TRUE(engine.readData({}, 0, TIMEOUT).isOk());
    // 255 bytes is the longest path accepted, and this open is sent.
    engine.fileOpen(0, path255, TIMEOUT);
    EXPECT_EQ(link->written.size(), 1u);
}

TEST_F(Engine, LinkMaximumBoundsThePayload) {
    struct Row {
        size_t linkMax;
        uint32_t expected;
    };
    // The payload maximum is the link's size less 8, clamped to 0..255: 100 gives 92, 263 and 1000
    // give 255, and 7 and 8 give 0.
    for (const Row& row : {Row{7, 0}, Row{8, 0}, Row{100, 92}, Row{263, 255}, Row{1000, 255}}) {
        link->maxDataSize = row.linkMax;
        EXPECT_EQ(engine.getMaxDataSize(), row.expected) << row.linkMax;
    }
    engine.setDataLinkInterface(nullptr);
    // With no link, the maximum is 0.
    EXPECT_EQ(engine.getMaxDataSize(), 0u);
    engine.setDataLinkInterface(link);

    const Bytes reg{0x12};
    link->maxDataSize = 8;
    // A link maximum of 8 leaves no payload room, so the bus read is refused.
    expectError(engine.readBus(0x50, reg, 1, TIMEOUT), "Unable to read bus!",
                "request or response exceeds maximum packet data size", nullptr);
    // 20 less 8 leaves 12 payload bytes: 13 are refused here, and 12 are sent below.
    link->maxDataSize = 20;
    Bytes buffer13(13);
    Bytes buffer12(12);
    expectError(engine.readData(buffer13, 0, TIMEOUT), "Unable to read!", "data size: 13 max: 12", nullptr);
    expectError(engine.writeData(Bytes(13, 0), 0, TIMEOUT), "Unable to write!", "data size: 13 max: 12", nullptr);
    // One register byte plus 11 data bytes is refused, although 12 data bytes fit a plain read.
    expectError(engine.writeBus(0x50, reg, Bytes(11, 0), TIMEOUT), "Unable to write bus!",
                "request exceeds maximum packet data size", nullptr);
    EXPECT_TRUE(link->written.empty());
    engine.readData(buffer12, 0, TIMEOUT);
    EXPECT_EQ(link->written.size(), 1u);

    // File commands are bounded by the count byte alone: each of these is sent.
    const Bytes path13(13, 'p');
    engine.fileWrite(Bytes(13, 0), TIMEOUT);
    engine.fileRead(13, TIMEOUT);
    engine.fileOpen(0, path13, TIMEOUT);
    engine.fileRemove(path13, TIMEOUT);
    engine.fileMkdir(path13, TIMEOUT);
    // The earlier readData plus these five file calls make six frames.
    EXPECT_EQ(link->written.size(), 6u);
}

TEST_F(Engine, AnswerWithAnotherIdIsDroppedAndTheRightOneTaken) {
    testutil::LogCapture log(logging::WARNING);
    // One answer carrying two packets: an OK with the previous id, then the right one.
    script({[](const TCSIPacket& request) {
        // getPacketId() - 1 gives id 0 for this first request, which has id 1.
        Bytes both = TCSIPacket::createOkResponse(request.getPacketId() - 1, request.getAddress(), Bytes{0x99})
                         .getPacketData();
        const Bytes right = okAnswer(request, {0x42});
        both.insert(both.end(), right.begin(), right.end());
        return both;
    }});
    uint8_t byte = 0;
    ASSERT_TRUE(engine.readData(std::span<uint8_t>(&byte, 1), 0x10, TIMEOUT).isOk());
    EXPECT_EQ(byte, 0x42);
    // The stray packet is logged as dropped, and the read still takes the right one.
    EXPECT_NE(log.text().find("Response dropped: 0xA0 0x00 0x10 0x00 0x00 0x00 0x01 0x99 0x4A  (expected packetId: 1)"),
              std::string::npos)
        << log.text();
    const cc::Stats stats = status->getStatsCopy();
    // The dropped packet counts as neither a response error nor a read error.
    EXPECT_TRUE(stats.responseErrors.getResults().empty());
    EXPECT_TRUE(stats.readErrors.getResults().empty());
}

TEST_F(Engine, AnswerFailuresAreRecordedAndDrained) {
    struct Row {
        const char* name;
        MemoryLink::Responder answer;
        const char* general;
        const char* detail;
        const core::ResultSpecificInfo* info;
        size_t readErrors;
        size_t responseErrors;
        int drops;
    };
    const auto* failed = &cc::INFO_TRANSMISSION_FAILED;
    // Each row gives the expected error and counts: readErrors for timeouts, responseErrors for
    // bad answers, and drops for whether the engine drained the line afterwards.
    const Row rows[] = {
        {"silence", silent(), "Read error!", "uart timed out: ", &cc::INFO_NO_RESPONSE, 1, 0, 1},
        {"bad sync",
         [](const TCSIPacket& r) {
             Bytes a = okAnswer(r, {7});
             // Only the answer's first byte is changed.
             a[0] = 0xB1;
             return a;
         },
         "Read error!", "invalid synchronization value: 0xB0 expected: 0xA0", failed, 0, 1, 1},
        {"payload missing",
         [](const TCSIPacket& r) {
             Bytes a = okAnswer(r, {1, 2, 3});
             // Cut to 8 bytes so the rest never arrives. The engine's read times out, which counts
             // as a read error, not a response error.
             a.resize(8);
             return a;
         },
         "Read error!", "uart timed out: ", &cc::INFO_NO_RESPONSE, 1, 0, 1},
        {"other address",
         [](const TCSIPacket& r) {
             // A well-formed answer, but for address 0x14 instead of the 0x10 requested.
             return TCSIPacket::createOkResponse(r.getPacketId(), 0x14, Bytes{7}).getPacketData();
         },
         "Read error!", "invalid TCSI - response address: 0x00000014 expected: 0x00000010", failed, 0, 1, 1},
        {"bad checksum",
         [](const TCSIPacket& r) {
             Bytes a = okAnswer(r, {7});
             // Flips the low bit of the last byte, which the detail reports as an invalid
             // checksum.
             a.back() ^= 1;
             return a;
         },
         "Read error!", "invalid checksum: ", failed, 0, 1, 1},
        {"not ready", [](const TCSIPacket& r) { return statusAnswer(r, TCSIPacket::Status::CAMERA_NOT_READY); },
         "Read error!", "TCSI response error code: 0x01 - CAMERA NOT READY address: 0x00000010",
         &cc::INFO_DEVICE_IS_BUSY, 0, 1, 0},
        {"wrong size", [](const TCSIPacket& r) { return okAnswer(r, {1, 2}); }, "Read error!",
         "TCSI response data size: 2 expected: 1 address: 0x00000010", failed, 0, 1, 0},
    };
    // The status row and the wrong-size row record a response error without draining the line
    // (drops 0). CAMERA NOT READY maps to DEVICE_IS_BUSY info.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Stats and the drop count are reset for each row, so each row's counts stand alone.
        status->resetStats();
        link->drops = 0;
        link->responder = row.answer;
        const core::VoidResult result = readOne();
        // Timed-out reads name the rest of their deadline and checksums vary with the id:
        // those details are checked by their start.
        EXPECT_EQ(result.getGeneralErrorMessage(), row.general);
        EXPECT_EQ(result.getDetailErrorMessage().rfind(row.detail, 0), 0u) << result.getDetailErrorMessage();
        EXPECT_EQ(result.getSpecificInfo(), row.info);
        const cc::Stats stats = status->getStatsCopy();
        EXPECT_EQ(stats.operationsCount, 1u);
        EXPECT_EQ(stats.readErrors.getResults().size(), row.readErrors);
        EXPECT_EQ(stats.responseErrors.getResults().size(), row.responseErrors);
        EXPECT_EQ(link->drops, row.drops);
    }
}

TEST_F(Engine, WriteFailureIsPassedOnUnchangedWithoutDrain) {
    link->writeFailure = core::VoidResult::createError("Write error", "uart Asio(Input/output error): 5",
                                                       &cc::INFO_NO_CONNECTION);
    // The link's error comes back with its messages and info unchanged. No drain follows, and the
    // error is recorded once under writeErrors.
    expectError(engine.writeData(Bytes{1}, 0x10, TIMEOUT), "Write error", "uart Asio(Input/output error): 5",
                &cc::INFO_NO_CONNECTION);
    EXPECT_EQ(link->drops, 0);
    const cc::Stats stats = status->getStatsCopy();
    ASSERT_EQ(stats.writeErrors.getResults().size(), 1u);
    EXPECT_EQ(stats.writeErrors.getResults()[0].getGeneralErrorMessage(), "Write error");
}

TEST_F(Engine, ThreeStraightSilentExchangesMarkTheConnectionLost) {
    testutil::LogCapture log(logging::WARNING);
    // A bad-checksum answer between silences still counts as an answer and breaks the run. Five
    // failed reads in this pattern never make three silences in a row.
    script({silent(), silent(), [](const TCSIPacket& r) {
                Bytes a = okAnswer(r, {1});
                a.back() ^= 0xFF;
                return a;
            },
            silent(), silent()});
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(readOne().isOk());
    }
    EXPECT_FALSE(engine.isConnectionLost());
    EXPECT_EQ(log.text().find("connection lost"), std::string::npos);

    script({silent(), silent(), silent(), silent()});
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(readOne().isOk());
    }
    // After the three silent exchanges of this script the flag is set, and the count is logged.
    EXPECT_TRUE(engine.isConnectionLost());
    EXPECT_NE(log.text().find("Straight no responses: 3x - connection lost"), std::string::npos);
    // Exchanges still run while the flag is set.
    EXPECT_FALSE(readOne().isOk());
    // Five, then three, then one: 9 frames written.
    EXPECT_EQ(link->written.size(), 9u);
    EXPECT_NE(log.text().find("Straight no responses: 4x - connection lost"), std::string::npos);

    // Setting the link again, even the same one, clears the flag and the run, so two more silences
    // do not mark it lost.
    engine.setDataLinkInterface(link);
    EXPECT_FALSE(engine.isConnectionLost());
    script({silent(), silent()});
    readOne();
    readOne();
    EXPECT_FALSE(engine.isConnectionLost());
    // markConnectionLost sets the flag directly, without any exchange.
    engine.markConnectionLost();
    EXPECT_TRUE(engine.isConnectionLost());
}

TEST_F(Engine, SecretPayloadNeverReachesTheLog) {
    testutil::LogCapture log(logging::DEBUG);
    const Bytes password{0x70, 0x61, 0x73, 0x73};
    // SECRET hides the payload from the log, but the frame on the wire still carries it.
    ASSERT_TRUE(engine.writeData(password, 0x200, TIMEOUT, cc::PayloadVisibility::SECRET).isOk());
    ASSERT_TRUE(engine.fileWrite(password, TIMEOUT, cc::PayloadVisibility::SECRET).isOk());
    ASSERT_TRUE(engine.writeBus(0x50, Bytes{0x01}, password, TIMEOUT, cc::PayloadVisibility::SECRET).isOk());
    const std::string text = log.text();
    // Five bytes are hidden: the four payload bytes and the frame's last byte, which depends on
    // them.
    EXPECT_NE(text.find("Write sending: 0xA1 0x81 0x00 0x02 0x00 0x00 0x04 <5 bytes not shown>"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("0x70 0x61"), std::string::npos) << text;
    EXPECT_EQ(link->written[0], hexBytes("A1 81 00 02 00 00 04 70 61 73 73 DF"));

    // The same write without SECRET logs every byte.
    ASSERT_TRUE(engine.writeData(password, 0x200, TIMEOUT).isOk());
    EXPECT_NE(log.text().find("Write sending: 0xA4 0x81 0x00 0x02 0x00 0x00 0x04 0x70 0x61 0x73 0x73 0xE2 "),
              std::string::npos);
}

// A half-duplex or loopback adapter hands the request back before the answer. In a
// secret exchange neither the engine's lines nor the link's drained bytes may show
// the payload, on any channel and level.
TEST(EngineOverAnEchoingLine, SecretPayloadStaysOutOfEveryLine) {
    const Bytes password{0x5E, 0xC4, 0x7B, 0x39};
    const std::string hidden = "0xA1 0x81 0x00 0x02 0x00 0x00 0x04 <5 bytes not shown>";
    struct Row {
        const char* name;
        std::function<Bytes(const Bytes& echo, const Bytes& answer)> line;
        std::vector<std::string> expected;
        // The failure's detail, where it is fixed; rows without one leave it empty.
        std::string detail = {};
    };
    // Flips the low bit of the echo's last byte so the echo fails its checksum, then appends the
    // real answer.
    const auto garbledSum = [](const Bytes& echo, const Bytes& answer) {
        Bytes both = echo;
        both.back() ^= 0x01;
        both.insert(both.end(), answer.begin(), answer.end());
        return both;
    };
    const Row rows[] = {
        {"echo, then the answer",
         [](const Bytes& echo, const Bytes& answer) {
             // The echo is read as the answer and logged, hidden, as an invalid response against
             // an expected data size of 0. The 8 bytes drained after it are the answer, shown only
             // by count.
             Bytes both = echo;
             both.insert(both.end(), answer.begin(), answer.end());
             return both;
         },
         {"Write received: " + hidden,
          "Invalid response: " + hidden + " (expected packetId: 1 address: 0x00000200 dataSize: 0)",
          "dropped: 8B <not shown>"}},
        {"echo with a garbled first byte, then the answer",
         [](const Bytes& echo, const Bytes& answer) {
             Bytes both = echo;
             // With the first byte changed, the engine reads the header and one more byte, then
             // drains the remaining 12, shown only by count.
             both[0] = 0xB1;
             both.insert(both.end(), answer.begin(), answer.end());
             return both;
         },
         {"Write received: 0xB1 0x81 0x00 0x02 0x00 0x00 0x04 <1 bytes not shown> (expectedDataSize NOK)",
          "dropped: 12B <not shown>"}},
        {"echo cut short",
         [](const Bytes& echo, const Bytes&) { return Bytes(echo.begin(), echo.begin() + 10); },
         {"Write received: 0xA1 0x81 0x00 0x02 0x00 0x00 0x04 <1 bytes not shown>"}},
        // The two sums would tell about the password's bytes.
        {"echo with a garbled checksum, then the answer", garbledSum,
         {"Invalid response: " + hidden + " (expected packetId: 1 address: 0x00000200 dataSize: 0)",
          "dropped: 8B <not shown>"},
         "invalid checksum"},
    };
    // In the cut-short row, only ten echo bytes arrive and no answer, so the read comes up short;
    // its log line shows one hidden byte.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto link = std::make_shared<EchoLink>();
        link->peer = [&row](const TCSIPacket& request) {
            return row.line(request.getPacketData(), okAnswer(request));
        };
        ProtocolInterfaceTCSI engine(std::make_shared<cc::Status>());
        engine.setDataLinkInterface(link);
        testutil::LogCapture log(logging::DEBUG);
        const core::VoidResult written = engine.writeData(password, 0x200, TIMEOUT, cc::PayloadVisibility::SECRET);
        // Each row fails the write, because what arrives first is not a valid answer.
        EXPECT_FALSE(written.isOk());
        if (!row.detail.empty()) {
            EXPECT_EQ(written.getDetailErrorMessage(), row.detail);
        }
        std::string text = log.text();
        for (const std::string& line : row.expected) {
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        }
        // Lower-cased so the search catches the password bytes in either hex case; the
        // drained-bytes line uses lower case.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const char* byte : {"0x5e", "0xc4", "0x7b", "0x39"}) {
            EXPECT_EQ(text.find(byte), std::string::npos) << byte << "\n" << text;
        }
    }

    // The same line with a visible payload shows it, down to the drained bytes.
    auto link = std::make_shared<EchoLink>();
    // Reuses the changed-first-byte row, now without SECRET.
    link->peer = [&rows](const TCSIPacket& request) { return rows[1].line(request.getPacketData(), okAnswer(request)); };
    ProtocolInterfaceTCSI engine(std::make_shared<cc::Status>());
    engine.setDataLinkInterface(link);
    testutil::LogCapture log(logging::DEBUG);
    EXPECT_FALSE(engine.writeData(password, 0x200, TIMEOUT).isOk());
    EXPECT_NE(log.text().find("(expectedDataSize NOK)"), std::string::npos);
    // The drained bytes start at the password's second byte, because the first was read along with
    // the header.
    EXPECT_NE(log.text().find("dropped: 12B 0xc4, 0x7b, 0x39, "), std::string::npos) << log.text();
    // The garbled sum, then 0xA2 + 0x81 + 0x02 + 0x04 + the password's bytes, modulo 256.
    link->peer = [&garbledSum](const TCSIPacket& request) {
        return garbledSum(request.getPacketData(), okAnswer(request));
    };
    // With the payload visible, the checksum detail gives both sums; in the secret row it stops at
    // "invalid checksum".
    EXPECT_EQ(engine.writeData(password, 0x200, TIMEOUT).getDetailErrorMessage(),
              "invalid checksum: 254 calculated: 255");
}

/*
 * Checks TCSIPacket framing: the wire bytes each factory builds, the accessors and text forms, the
 * validation messages with their result infos, header-only size reading, and the checksum,
 * request-code and status tables. As the cases show, a frame is seven header bytes, then the
 * payload, then a checksum byte. The header holds a sync nibble 0xA0 joined to a 4-bit packet id,
 * a command or status byte, a little-endian 32-bit address and a payload count. Most checks are
 * tables run in a loop under SCOPED_TRACE, so a failure names its row. The expectError helper
 * compares the general message, the detail and the result info.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/connection/TCSIPacket.h"
#include "tests/connection/TestHelpers.h"

using core::connection::TCSIPacket;
using testutil::hexBytes;
using Bytes = std::vector<uint8_t>;
namespace cc = core::connection;

using testutil::expectError;

namespace {

// Byte payloads shared by several cases. B_34_12 is the ok-response payload whose checksum 0xF7
// (247) the "broken response" row quotes.
const Bytes B_11_22{0x11, 0x22};
const Bytes B_12_34{0x12, 0x34};
const Bytes B_AB{0xAB};
const Bytes B_12{0x12};
const Bytes B_34_12{0x34, 0x12};

// One frame case: build makes the packet and bytes is the expected frame as text for hexBytes.
struct FrameCase {
    const char* name;
    std::function<TCSIPacket()> build;
    const char* bytes;
};


// The frame is A3 80 0C 00 00 00 01 02 32. Its checksum is 0xA3+0x80+0x0C+0x01+0x02 = 0x132, kept
// as the low byte 0x32 (50), which the "checksum" and "broken request" rows quote.
TCSIPacket readRequest() {
    return TCSIPacket::createReadRequest(3, 0x0000000C, 2);
}
TCSIPacket okResponse() {
    return TCSIPacket::createOkResponse(3, 0x0000000C, B_34_12);
}
// Takes the packet by value and writes through the mutable getPacketData, so each row corrupts
// only its own copy. The index must lie inside the frame.
TCSIPacket withByte(TCSIPacket packet, size_t index, uint8_t value) {
    packet.getPacketData()[index] = value;
    return packet;
}

} // namespace

TEST(TCSIPacket, FactoriesBuildTheWireFrames) {
    // Some cases worth tracing: id 0x1F loses its top bit and gives sync byte AF; seek's offset -2
    // travels as address FE FF FF FF with the origin as the one payload byte; a burst start of 256
    // is sent big-endian as 00 00 01 00.
    const FrameCase cases[] = {
        {"read", [] { return TCSIPacket::createReadRequest(3, 0x0000000C, 2); }, "A3 80 0C 00 00 00 01 02 32"},
        {"write", [] { return TCSIPacket::createWriteRequest(4, 0x00100000, B_11_22); },
         "A4 81 00 00 10 00 02 11 22 6A"},
        {"burst start", [] { return TCSIPacket::createFlashBurstStartRequest(1, 0x00100000, 256); },
         "A1 82 00 00 10 00 04 00 00 01 00 38"},
        {"burst end", [] { return TCSIPacket::createFlashBurstEndRequest(2, 0x00100000); },
         "A2 83 00 00 10 00 00 35"},
        {"seek", [] { return TCSIPacket::createFileSeekRequest(2, -2, 2); }, "A2 94 FE FF FF FF 01 02 34"},
        {"close keeps 4 id bits", [] { return TCSIPacket::createFileCloseRequest(0x1F); },
         "AF 91 00 00 00 00 00 40"},
        {"bus write", [] { return TCSIPacket::createBusWriteRequest(5, 0x50, B_12_34, B_AB); },
         "A5 A0 50 00 00 00 04 02 12 34 AB 8C"},
        {"bus read", [] { return TCSIPacket::createBusReadRequest(6, 0x50, B_12, 4); },
         "A6 A1 50 00 00 00 03 01 12 04 B1"},
        {"ok response", [] { return TCSIPacket::createOkResponse(3, 0x0000000C, B_34_12); },
         "A3 00 0C 00 00 00 02 34 12 F7"},
        {"error response",
         [] { return TCSIPacket::createErrorResponse(3, 0x0000000C, TCSIPacket::Status::CAMERA_NOT_READY); },
         "A3 01 0C 00 00 00 00 B0"},
        {"file open", [] { return TCSIPacket::createFileOpenRequest(1, 0x0201, B_AB); },
         "A1 90 01 02 00 00 01 AB E0"},
        {"file read", [] { return TCSIPacket::createFileReadRequest(1, 200); }, "A1 92 00 00 00 00 01 C8 FC"},
        {"file tell", [] { return TCSIPacket::createFileTellRequest(1); }, "A1 95 00 00 00 00 00 36"},
        {"fs stat", [] { return TCSIPacket::createFileFsStatRequest(1); }, "A1 98 00 00 00 00 00 39"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TCSIPacket packet = c.build();
        // Compares the whole frame, then checks that every factory output also passes the generic
        // validate.
        EXPECT_EQ(packet.getPacketData(), hexBytes(c.bytes));
        EXPECT_TRUE(packet.validate().isOk());
    }
}

TEST(TCSIPacket, AccessorsAndText) {
    // The signed seek offset reads back through getAddress as the unsigned 0xFFFFFFFE.
    const TCSIPacket packet = TCSIPacket::createFileSeekRequest(2, -2, 2);
    EXPECT_EQ(packet.getPacketId(), 2);
    EXPECT_EQ(packet.getStatusOrCommand(), 0x94);
    EXPECT_EQ(packet.getAddress(), 0xFFFFFFFEu);
    EXPECT_EQ(Bytes(packet.getPayloadData().begin(), packet.getPayloadData().end()), Bytes{2});
    // toString prints each byte as 0xHH followed by a space, the last one included.
    EXPECT_EQ(readRequest().toString(), "0xA3 0x80 0x0C 0x00 0x00 0x00 0x01 0x02 0x32 ");
    EXPECT_EQ(TCSIPacket().toString(), "");
    // A bare 7-byte header with count 0 and no checksum byte still gives an empty payload rather
    // than throwing.
    EXPECT_EQ(TCSIPacket(hexBytes("A3 80 0C 00 00 00 00")).getPayloadData().size(), 0u);
    // Accessors on frames too short for the byte they read throw std::out_of_range, so unvalidated
    // data must be size-checked first.
    EXPECT_THROW(TCSIPacket().getPacketId(), std::out_of_range);
    EXPECT_THROW(TCSIPacket(Bytes{0xA0}).getStatusOrCommand(), std::out_of_range);
}

TEST(TCSIPacket, SecretTextShowsHeaderAndLengthOnly) {
    const Bytes password{'s', 'e', 'c', 'r', 'e', 't'};
    const TCSIPacket packet = TCSIPacket::createWriteRequest(1, 0x20, password);
    const std::string text = packet.toStringWithoutPayload();
    // The seven header bytes stay visible. The 6 payload bytes plus the checksum are reported only
    // as a count of 7.
    EXPECT_EQ(text, "0xA1 0x81 0x20 0x00 0x00 0x00 0x06 <7 bytes not shown>");
    // 0x73 is 's', so this proves no payload byte reached the text.
    EXPECT_EQ(text.find("0x73"), std::string::npos);
}

TEST(TCSIPacket, OversizedPayloadGivesNoFrameRatherThanAWrappedCount) {
    // 256 cannot be held by the one-byte count. The factory returns an empty frame instead of one
    // whose count has wrapped to 0.
    const Bytes big(256, 0x11);
    const TCSIPacket packet = TCSIPacket::createWriteRequest(1, 0, big);
    EXPECT_TRUE(packet.getPacketData().empty());
    expectError(packet.validate(), "Invalid packet!", "invalid size: 0", &cc::INFO_TRANSMISSION_FAILED);
    // 255 is the largest payload: 7 header bytes + 255 + 1 checksum = 263.
    EXPECT_EQ(TCSIPacket::createWriteRequest(1, 0, Bytes(255, 0x11)).getPacketData().size(), 263u);
}

TEST(TCSIPacket, Checks) {
    struct Row {
        const char* name;
        std::function<core::VoidResult()> check;
        const char* general;
        const char* detail;
        const core::ResultSpecificInfo* info;
    };
    // The info every framing and response fault carries. Request checks carry none.
    const auto* failed = &cc::INFO_TRANSMISSION_FAILED;
    // The rows show the check order: size, sync nibble, command/status code, count against the
    // bytes present, then checksum. For example, byte 6 set to 2 claims two payload bytes while
    // the 9-byte frame holds 9 - 8 = 1. validate reports faults under "Invalid packet!", the
    // response checks use "Response error!" with the same detail, and validateAsRequest uses
    // "Request error!" with no info, even for a bad checksum.
    const Row rows[] = {
        {"request validates", [] { return readRequest().validate(); }, "", "", nullptr},
        {"request is a request", [] { return readRequest().validateAsRequest(); }, "", "", nullptr},
        {"7 bytes", [] { return TCSIPacket(hexBytes("A3 80 0C 00 00 00 01")).validate(); }, "Invalid packet!",
         "invalid size: 7", failed},
        {"sync", [] { return withByte(readRequest(), 0, 0xB3).validate(); }, "Invalid packet!",
         "invalid synchronization value: 0xB0 expected: 0xA0", failed},
        {"status 12", [] { return withByte(readRequest(), 1, 0x0C).validate(); }, "Invalid packet!",
         "invalid command/status: 0x0C", failed},
        {"code 0x84", [] { return withByte(readRequest(), 1, 0x84).validate(); }, "Invalid packet!",
         "invalid command/status: 0x84", failed},
        {"count", [] { return withByte(readRequest(), 6, 2).validate(); }, "Invalid packet!",
         "invalid count value: 2 current data size: 1", failed},
        {"checksum", [] { return withByte(readRequest(), 8, 0x33).validate(); }, "Invalid packet!",
         "invalid checksum: 51 calculated: 50", failed},
        {"ok exact", [] { return okResponse().validateAsOkResponse(0x0C, 2); }, "", "", nullptr},
        {"ok wrong size", [] { return okResponse().validateAsOkResponse(0x0C, 4); }, "Response error!",
         "TCSI response data size: 2 expected: 4 address: 0x0000000C", failed},
        {"ok at most", [] { return okResponse().validateAsOkResponseAtMost(0x0C, 4); }, "", "", nullptr},
        {"ok above at most", [] { return okResponse().validateAsOkResponseAtMost(0x0C, 1); }, "Response error!",
         "TCSI response data size: 2 expected max: 1 address: 0x0000000C", failed},
        {"other address", [] { return okResponse().validateAsResponse(0x10); }, "Response error!",
         "invalid TCSI - response address: 0x0000000C expected: 0x00000010", failed},
        {"request as response", [] { return readRequest().validateAsResponse(0x0C); }, "Response error!",
         "invalid TCSI - invalid response status: 0x80 address: 0x0000000C", failed},
        {"broken response", [] { return withByte(okResponse(), 9, 0).validateAsOkResponse(0x0C, 2); },
         "Response error!", "invalid checksum: 0 calculated: 247", failed},
        {"not ready",
         [] {
             // An error status is reported with an info chosen by the status: not ready maps to
             // the busy info, which is distinct from a transmission failure.
             return TCSIPacket::createErrorResponse(3, 0x0C, TCSIPacket::Status::CAMERA_NOT_READY)
                 .validateAsOkResponse(0x0C, 0);
         },
         "Response error!", "TCSI response error code: 0x01 - CAMERA NOT READY address: 0x0000000C",
         &cc::INFO_DEVICE_IS_BUSY},
        {"wrong address status",
         [] {
             // WRONG_ADDRESS maps to the access-denied info.
             return TCSIPacket::createErrorResponse(3, 0x0C, TCSIPacket::Status::WRONG_ADDRESS)
                 .validateAsOkResponse(0x0C, 0);
         },
         "Response error!", "TCSI response error code: 0x04 - WRONG ADDRESS address: 0x0000000C",
         &cc::INFO_ACCESS_DENIED},
        {"incorrect value status",
         [] {
             // The at-most check reports an error status the same way as the exact check.
             return TCSIPacket::createErrorResponse(3, 0x0C, TCSIPacket::Status::INCORRECT_VALUE)
                 .validateAsOkResponseAtMost(0x0C, 0);
         },
         "Response error!", "TCSI response error code: 0x08 - INCORRECT VALUE address: 0x0000000C",
         &cc::INFO_INVALID_DATA},
        {"error status of another address",
         [] {
             // The address is compared before the status: a BUS_ERROR answer for 0x0C checked
             // against 0x10 reports only the address mismatch, with the plain failure info.
             return TCSIPacket::createErrorResponse(3, 0x0C, TCSIPacket::Status::BUS_ERROR)
                 .validateAsOkResponse(0x10, 0);
         },
         "Response error!", "invalid TCSI - response address: 0x0000000C expected: 0x00000010", failed},
        {"response as request", [] { return okResponse().validateAsRequest(); }, "Request error!",
         "invalid TCSI - invalid request command: 0x00 address: 0x0000000C", nullptr},
        {"broken request drops the kind", [] { return withByte(readRequest(), 8, 0).validateAsRequest(); },
         "Request error!", "invalid checksum: 0 calculated: 50", nullptr},
        {"bus read without length",
         [] { return TCSIPacket::createPacket(0xA1, 1, 0x50, hexBytes("01 12")).validateAsRequest(); },
         "Request error!", "invalid TCSI - invalid bus read request data size: 2 address: 0x00000050", nullptr},
        {"bus write without data",
         [] { return TCSIPacket::createPacket(0xA0, 1, 0x50, hexBytes("02 12 34")).validateAsRequest(); }, "", "",
         nullptr},
        {"bus write short of its register address",
         [] { return TCSIPacket::createPacket(0xA0, 1, 0x50, hexBytes("03 12 34")).validateAsRequest(); },
         "Request error!", "invalid TCSI - invalid bus write request data size: 3 address: 0x00000050", nullptr},
        {"read with two bytes",
         [] { return TCSIPacket::createPacket(0x80, 1, 4, hexBytes("01 02")).validateAsRequest(); },
         "Request error!", "invalid TCSI - invalid read request data size: 2 address: 0x00000004", nullptr},
        {"empty write", [] { return TCSIPacket::createPacket(0x81, 1, 4, {}).validateAsRequest(); },
         "Request error!", "invalid TCSI - invalid write request data size: 0 address: 0x00000004", nullptr},
        {"burst start of 3",
         [] { return TCSIPacket::createPacket(0x82, 1, 4, hexBytes("00 01 00")).validateAsRequest(); },
         "Request error!", "invalid TCSI - invalid flash burst start request data size: 3 address: 0x00000004",
         nullptr},
        {"burst end with data", [] { return TCSIPacket::createPacket(0x83, 1, 4, B_AB).validateAsRequest(); },
         "Request error!", "invalid TCSI - invalid flash burst end request data size: 1 address: 0x00000004",
         nullptr},
        {"open without path", [] { return TCSIPacket::createPacket(0x90, 1, 0, {}).validateAsRequest(); },
         "Request error!", "invalid TCSI - invalid file path request data size: 0 address: 0x00000000", nullptr},
        {"tell with data", [] { return TCSIPacket::createPacket(0x95, 1, 0, B_AB).validateAsRequest(); },
         "Request error!", "invalid TCSI - invalid file request data size: 1 address: 0x00000000", nullptr},
        {"seek without origin", [] { return TCSIPacket::createPacket(0x94, 1, 0, {}).validateAsRequest(); },
         "Request error!", "invalid TCSI - invalid file request data size: 0 address: 0x00000000", nullptr},
        {"empty file write", [] { return TCSIPacket::createPacket(0x93, 1, 0, {}).validateAsRequest(); },
         "Request error!", "invalid TCSI - invalid file write request data size: 0 address: 0x00000000", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty general and detail message together with nullptr info is how a row expects
        // success.
        expectError(row.check(), row.general, row.detail, row.info);
    }
}

TEST(TCSIPacket, ExpectedDataSizeReadsOnlyTheHeader) {
    // Only the 7-byte header is present; byte 6 gives 5 although no payload or checksum follows.
    const auto size = TCSIPacket(hexBytes("A3 00 0C 00 00 00 05")).getExpectedDataSize();
    ASSERT_TRUE(size.isOk());
    EXPECT_EQ(size.getValue(), 5);
    const auto* failed = &cc::INFO_TRANSMISSION_FAILED;
    // Six bytes are one short of the header, so no count can be read.
    expectError(TCSIPacket(hexBytes("A3 00 0C 00 00 00")).getExpectedDataSize(), "Invalid packet data!",
                "not enough data - size: 6", failed);
    // 0x53 is reported as 0x50: only the high nibble is compared with 0xA0, since the low one is
    // the packet id.
    expectError(TCSIPacket(hexBytes("53 00 0C 00 00 00 05")).getExpectedDataSize(), "Invalid packet data!",
                "invalid synchronization value: 0x50 expected: 0xA0", failed);
    expectError(TCSIPacket(hexBytes("A3 FF 0C 00 00 00 05")).getExpectedDataSize(), "Invalid packet data!",
                "invalid command/status: 0xFF", failed);
}

TEST(TCSIPacket, CodesChecksumAndKinds) {
    // All 256 codes are tried, so exactly these ranges count as requests. Response codes such as
    // 0x00 and 0x01 do not.
    for (unsigned code = 0; code < 256; ++code) {
        const bool request = (code >= 0x80 && code <= 0x83) || (code >= 0x90 && code <= 0x98) || code == 0xA0 ||
                             code == 0xA1;
        EXPECT_EQ(TCSIPacket::isRequestCommand(static_cast<uint8_t>(code)), request) << code;
    }
    // The last byte is the checksum slot and is left out of the sum, so a single byte sums to 0.
    EXPECT_EQ(TCSIPacket::calculateCheckSum(Bytes{0x55}), 0);
    Bytes ffs(255, 0xFF);
    ffs.push_back(0x00);
    // 255 × 0xFF = 65025 = 0xFE01, with the trailing 0x00 excluded. The low byte 0x01 shows that
    // the sum wraps modulo 256.
    EXPECT_EQ(TCSIPacket::calculateCheckSum(ffs), 0x01);
    // Summed a word at a time: lengths around a word, a frame and the lanes' limit of
    // 128 words, with bytes as high as they come.
    for (const size_t size : {2u, 8u, 9u, 10u, 17u, 263u, 1024u, 1025u, 1033u, 1034u, 2057u, 5000u}) {
        Bytes frame(size);
        unsigned expected = 0;
        for (size_t i = 0; i < size; ++i) {
            // Bytes run 0xFF down to 0xFB, so each partial sum stays close to overflowing.
            frame[i] = static_cast<uint8_t>(0xFF - i % 5);
            expected += i + 1 < size ? frame[i] : 0;
        }
        EXPECT_EQ(TCSIPacket::calculateCheckSum(frame), static_cast<uint8_t>(expected)) << size;
    }
    // OK and the undefined status 12 both map to no info.
    EXPECT_EQ(TCSIPacket::getInfo(TCSIPacket::Status::OK), nullptr);
    EXPECT_EQ(TCSIPacket::getInfo(static_cast<TCSIPacket::Status>(12)), nullptr);
    EXPECT_EQ(TCSIPacket::getInfo(TCSIPacket::Status::FLASH_BURST_ERROR), &cc::INFO_TRANSMISSION_FAILED);
    EXPECT_EQ(TCSIPacket::getInfo(TCSIPacket::Status::FILE_NOT_OPEN), &cc::INFO_INVALID_SETTINGS);
    // The name table holds 12 statuses; at() throws for a status it lacks.
    EXPECT_EQ(TCSIPacket::STATUS_TO_STRING.size(), 12u);
    EXPECT_EQ(TCSIPacket::STATUS_TO_STRING.at(TCSIPacket::Status::OPERATION_UNAVAILABLE), "OPERATION_UNAVAILABLE");
    // Always 0x followed by two upper-case hex digits, zero-padded.
    EXPECT_EQ(TCSIPacket::valueToHexString(0), "0x00");
    EXPECT_EQ(TCSIPacket::valueToHexString(10), "0x0A");
    EXPECT_EQ(TCSIPacket::valueToHexString(255), "0xFF");
}

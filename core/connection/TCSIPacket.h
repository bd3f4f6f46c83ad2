#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/Result.h"
#include "core/ValueResult.h"

namespace core::connection {

// One TCSI frame, held as its bytes:
//   [0xA0 | id] [command or status] [address, 4 bytes LE] [count N] [N payload bytes] [checksum]
// A packet built from arbitrary bytes is allowed; the checks tell whether they form a frame.
class TCSIPacket {
public:
    enum class Status : uint8_t {
        OK = 0,
        CAMERA_NOT_READY = 1,
        UNKNOWN_COMMAND = 2,
        WRONG_CHECKSUM = 3,
        WRONG_ADDRESS = 4,
        WRONG_ARGUMENT_COUNT = 5,
        FLASH_BURST_ERROR = 6,
        OPERATION_UNAVAILABLE = 7,
        INCORRECT_VALUE = 8,
        BUS_ERROR = 9,
        FILE_ERROR = 10,
        FILE_NOT_OPEN = 11,
    };

    enum Command : uint8_t {
        READ = 0x80,
        WRITE = 0x81,
        FLASH_BURST_START = 0x82,
        FLASH_BURST_END = 0x83,
        FILE_OPEN = 0x90,
        FILE_CLOSE = 0x91,
        FILE_READ = 0x92,
        FILE_WRITE = 0x93,
        FILE_SEEK = 0x94,
        FILE_TELL = 0x95,
        FILE_REMOVE = 0x96,
        FILE_MKDIR = 0x97,
        FILE_FS_STAT = 0x98,
        BUS_WRITE = 0xA0,
        BUS_READ = 0xA1,
    };

    static constexpr uint8_t SYNC = 0xA0;
    static constexpr size_t HEADER_SIZE = 7;
    // Header plus checksum.
    static constexpr size_t FRAME_OVERHEAD = 8;
    // The count byte holds the payload length.
    static constexpr size_t MAX_PAYLOAD_SIZE = 255;

    static const std::map<Status, std::string> STATUS_TO_STRING;

    TCSIPacket() = default;
    explicit TCSIPacket(const std::vector<uint8_t>& data) : m_data(data) {}
    explicit TCSIPacket(std::vector<uint8_t>&& data) : m_data(std::move(data)) {}

    std::vector<uint8_t>& getPacketData() { return m_data; }
    const std::vector<uint8_t>& getPacketData() const { return m_data; }

    // Both throw std::out_of_range on frames shorter than 1 resp. 2 bytes.
    uint8_t getPacketId() const { return m_data.at(0) & 0x0F; }
    uint8_t getStatusOrCommand() const { return m_data.at(1); }
    // Only for frames of at least 6 resp. 7 bytes (checked or measured ones).
    uint32_t getAddress() const;
    std::span<const uint8_t> getPayloadData() const;

    // Every byte as "0xNN", each followed by one blank.
    std::string toString() const;
    // Header and length only, for payloads that must not reach the log.
    std::string toStringWithoutPayload() const;

    // A payload over 255 bytes cannot be counted: the factories then give an empty
    // frame, which every check rejects, rather than a frame with a wrapped count.
    static TCSIPacket createPacket(uint8_t statusOrCommand, uint8_t packetId, uint32_t address,
                                   std::span<const uint8_t> payload);
    static TCSIPacket createReadRequest(uint8_t packetId, uint32_t address, uint8_t length);
    static TCSIPacket createWriteRequest(uint8_t packetId, uint32_t address, std::span<const uint8_t> data);
    // The burst count goes big-endian, unlike the address.
    static TCSIPacket createFlashBurstStartRequest(uint8_t packetId, uint32_t address, uint32_t count);
    static TCSIPacket createFlashBurstEndRequest(uint8_t packetId, uint32_t address);
    static TCSIPacket createFileOpenRequest(uint8_t packetId, uint32_t flags, std::span<const uint8_t> path);
    static TCSIPacket createFileCloseRequest(uint8_t packetId);
    static TCSIPacket createFileReadRequest(uint8_t packetId, uint8_t length);
    static TCSIPacket createFileWriteRequest(uint8_t packetId, std::span<const uint8_t> data);
    static TCSIPacket createFileSeekRequest(uint8_t packetId, int32_t offset, uint8_t origin);
    static TCSIPacket createFileTellRequest(uint8_t packetId);
    static TCSIPacket createFileRemoveRequest(uint8_t packetId, std::span<const uint8_t> path);
    static TCSIPacket createFileMkdirRequest(uint8_t packetId, std::span<const uint8_t> path);
    static TCSIPacket createFileFsStatRequest(uint8_t packetId);
    static TCSIPacket createBusWriteRequest(uint8_t packetId, uint32_t address,
                                            std::span<const uint8_t> registerAddress,
                                            std::span<const uint8_t> data);
    static TCSIPacket createBusReadRequest(uint8_t packetId, uint32_t address,
                                           std::span<const uint8_t> registerAddress, uint8_t length);
    static TCSIPacket createOkResponse(uint8_t packetId, uint32_t address, std::span<const uint8_t> data);
    static TCSIPacket createErrorResponse(uint8_t packetId, uint32_t address, Status status);

    // The same frames built into this packet's own bytes, whose memory is kept: an
    // engine that reuses one packet per direction allocates nothing per exchange.
    void assignPacket(uint8_t statusOrCommand, uint8_t packetId, uint32_t address, std::span<const uint8_t> payload);
    void assignReadRequest(uint8_t packetId, uint32_t address, uint8_t length);
    void assignWriteRequest(uint8_t packetId, uint32_t address, std::span<const uint8_t> data);
    void assignFlashBurstStartRequest(uint8_t packetId, uint32_t address, uint32_t count);
    void assignFlashBurstEndRequest(uint8_t packetId, uint32_t address);

    // Inside a secret exchange (isPayloadSecret()) a checksum failure names neither sum.
    VoidResult validate() const;
    VoidResult validateAsResponse(uint32_t expectedAddress) const;
    VoidResult validateAsOkResponse(uint32_t expectedAddress, uint8_t expectedSize) const;
    VoidResult validateAsOkResponseAtMost(uint32_t expectedAddress, uint8_t maximumSize) const;
    VoidResult validateAsRequest() const;
    // What validateAsOkResponse (atMost false) or validateAsOkResponseAtMost (true) adds
    // to validateAsResponse, for a frame that has passed it: status OK and the payload size.
    VoidResult validateOkStatusAndSize(uint8_t size, bool atMost) const;
    // The announced payload length, from the first 7 bytes; count and checksum unchecked.
    ValueResult<uint8_t> getExpectedDataSize() const;

    // Sum of every byte but the last, modulo 256; 0 for a single byte.
    static uint8_t calculateCheckSum(std::span<const uint8_t> frame);
    static bool isRequestCommand(uint8_t code);
    static bool isStatus(uint8_t code);
    // Null for OK and for codes that are no status.
    static const ResultSpecificInfo* getInfo(Status status);
    static VoidResult createResponseError(const std::string& detail, const ResultSpecificInfo* info);
    static std::string valueToHexString(uint8_t value);

private:
    VoidResult validateOk(uint32_t expectedAddress, uint8_t size, bool atMost) const;

    std::vector<uint8_t> m_data;
};

} // namespace core::connection

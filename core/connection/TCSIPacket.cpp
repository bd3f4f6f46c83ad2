/*
 * Builds, inspects and checks TCSI frames held as a byte vector. The assign* methods write a frame
 * into the packet's existing vector, and the create* factories wrap them, so every built frame
 * comes from assignPacket: sync and id, code, little-endian address, count, payload and a trailing
 * sum. The checks come in layers. validate covers framing and checksum only. validateAsResponse
 * and validateAsRequest add the rules for each direction, and validateOkStatusAndSize adds the OK
 * status and payload size. getExpectedDataSize needs only the header, so a reader can learn how
 * many bytes are still to arrive.
 */
#include "core/connection/TCSIPacket.h"

#include <algorithm>
#include <cstring>

#include "core/Format.h"
#include "core/connection/AddressRange.h"
#include "core/connection/PayloadVisibility.h"

namespace core::connection {

namespace {

// The count byte follows the 2 lead bytes and the 4 address bytes; the payload starts right after
// it.
constexpr size_t COUNT_OFFSET = 6;
constexpr size_t PAYLOAD_OFFSET = 7;

// General messages of the results below; the detail text names the check that failed.
const std::string INVALID_PACKET = "Invalid packet!";
const std::string INVALID_PACKET_DATA = "Invalid packet data!";
const std::string REQUEST_ERROR = "Request error!";

// Joins the parts, in order, into one new vector, for payloads built from several spans.
std::vector<uint8_t> concat(std::initializer_list<std::span<const uint8_t>> parts) {
    std::vector<uint8_t> joined;
    for (const auto& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// Only the high nibble is shown, since the low nibble holds the packet id and plays no part in the
// sync check.
std::string syncDetail(uint8_t first) {
    return utils::format("invalid synchronization value: {} expected: {}",
                         TCSIPacket::valueToHexString(first & 0xF0), TCSIPacket::valueToHexString(TCSIPacket::SYNC));
}

std::string commandDetail(uint8_t code) {
    return utils::format("invalid command/status: {}", TCSIPacket::valueToHexString(code));
}

} // namespace

// Text for each status, used in error details; every Status enumerator has an entry, so at() on a
// code that passed isStatus finds one.
const std::map<TCSIPacket::Status, std::string> TCSIPacket::STATUS_TO_STRING = {
    {Status::OK, "OK"},
    {Status::CAMERA_NOT_READY, "CAMERA NOT READY"},
    {Status::UNKNOWN_COMMAND, "UNKNOWN COMMAND"},
    {Status::WRONG_CHECKSUM, "WRONG CHECKSUM"},
    {Status::WRONG_ADDRESS, "WRONG ADDRESS"},
    {Status::WRONG_ARGUMENT_COUNT, "WRONG ARGUMENT COUNT"},
    {Status::FLASH_BURST_ERROR, "FLASH BURST ERROR"},
    {Status::OPERATION_UNAVAILABLE, "OPERATION_UNAVAILABLE"},
    {Status::INCORRECT_VALUE, "INCORRECT VALUE"},
    {Status::BUS_ERROR, "BUS ERROR"},
    {Status::FILE_ERROR, "FILE ERROR"},
    {Status::FILE_NOT_OPEN, "FILE NOT OPEN"},
};

// Little-endian: bytes 0x78 0x56 0x34 0x12 at indices 2..5 give 0x12345678.
uint32_t TCSIPacket::getAddress() const {
    return static_cast<uint32_t>(m_data[2]) | (static_cast<uint32_t>(m_data[3]) << 8) |
           (static_cast<uint32_t>(m_data[4]) << 16) | (static_cast<uint32_t>(m_data[5]) << 24);
}

std::span<const uint8_t> TCSIPacket::getPayloadData() const {
    // Everything between the count byte and the checksum: an 11-byte frame gives 3 bytes, and a
    // frame of 8 bytes or fewer gives an empty span.
    const size_t length = m_data.size() > FRAME_OVERHEAD ? m_data.size() - FRAME_OVERHEAD : 0;
    return std::span<const uint8_t>(m_data.data() + PAYLOAD_OFFSET, length);
}

std::string TCSIPacket::toString() const {
    std::string text;
    // Each byte takes "0xNN " (five characters), so reserving five per byte avoids regrowth.
    text.reserve(m_data.size() * 5);
    for (uint8_t byte : m_data) {
        text += valueToHexString(byte);
        text += ' ';
    }
    return text;
}

std::string TCSIPacket::toStringWithoutPayload() const {
    // At most the 7 header bytes go into a temporary packet, so toString formats them the same
    // way; a frame shorter than the header is shown whole, with 0 hidden.
    const size_t header = std::min(m_data.size(), HEADER_SIZE);
    const TCSIPacket head(std::vector<uint8_t>(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(header)));
    // The checksum goes too: it would tell the payload's byte sum.
    const size_t hidden = m_data.size() > header ? m_data.size() - header : 0;
    return utils::format("{}<{} bytes not shown>", head.toString(), hidden);
}

void TCSIPacket::assignPacket(uint8_t statusOrCommand, uint8_t packetId, uint32_t address,
                              std::span<const uint8_t> payload) {
    // An oversized payload leaves an empty vector instead of a frame whose count byte would wrap.
    if (payload.size() > MAX_PAYLOAD_SIZE) {
        m_data.clear();
        return;
    }
    // resize keeps the vector's capacity, so a reused packet reallocates only for a larger frame;
    // a 3-byte payload gives 11 bytes.
    m_data.resize(FRAME_OVERHEAD + payload.size());
    // SYNC fills the high nibble and the id the low one; an id of 0x13 is sent as 3.
    m_data[0] = static_cast<uint8_t>(SYNC | (packetId & 0x0F));
    m_data[1] = statusOrCommand;
    for (size_t i = 0; i < 4; ++i) {
        m_data[2 + i] = static_cast<uint8_t>(address >> (8 * i));
    }
    m_data[COUNT_OFFSET] = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), m_data.begin() + PAYLOAD_OFFSET);
    // calculateCheckSum skips the last byte, so whatever resize left there does not affect the sum
    // that then overwrites it.
    m_data.back() = calculateCheckSum(m_data);
}

void TCSIPacket::assignReadRequest(uint8_t packetId, uint32_t address, uint8_t length) {
    // A read request carries only the number of bytes to read, as a one-byte payload.
    const uint8_t payload[] = {length};
    assignPacket(READ, packetId, address, payload);
}

void TCSIPacket::assignWriteRequest(uint8_t packetId, uint32_t address, std::span<const uint8_t> data) {
    assignPacket(WRITE, packetId, address, data);
}

// A count of 0x00000100 goes out as 00 00 01 00.
void TCSIPacket::assignFlashBurstStartRequest(uint8_t packetId, uint32_t address, uint32_t count) {
    const uint8_t payload[] = {static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                               static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    assignPacket(FLASH_BURST_START, packetId, address, payload);
}

void TCSIPacket::assignFlashBurstEndRequest(uint8_t packetId, uint32_t address) {
    // With no payload this is an 8-byte frame with count 0.
    assignPacket(FLASH_BURST_END, packetId, address, {});
}

TCSIPacket TCSIPacket::createPacket(uint8_t statusOrCommand, uint8_t packetId, uint32_t address,
                                    std::span<const uint8_t> payload) {
    TCSIPacket packet;
    packet.assignPacket(statusOrCommand, packetId, address, payload);
    return packet;
}

TCSIPacket TCSIPacket::createReadRequest(uint8_t packetId, uint32_t address, uint8_t length) {
    TCSIPacket packet;
    packet.assignReadRequest(packetId, address, length);
    return packet;
}

TCSIPacket TCSIPacket::createWriteRequest(uint8_t packetId, uint32_t address, std::span<const uint8_t> data) {
    return createPacket(WRITE, packetId, address, data);
}

TCSIPacket TCSIPacket::createFlashBurstStartRequest(uint8_t packetId, uint32_t address, uint32_t count) {
    TCSIPacket packet;
    packet.assignFlashBurstStartRequest(packetId, address, count);
    return packet;
}

TCSIPacket TCSIPacket::createFlashBurstEndRequest(uint8_t packetId, uint32_t address) {
    return createPacket(FLASH_BURST_END, packetId, address, {});
}

// The open flags travel in the address field and the path bytes as payload.
TCSIPacket TCSIPacket::createFileOpenRequest(uint8_t packetId, uint32_t flags, std::span<const uint8_t> path) {
    return createPacket(FILE_OPEN, packetId, flags, path);
}

TCSIPacket TCSIPacket::createFileCloseRequest(uint8_t packetId) {
    return createPacket(FILE_CLOSE, packetId, 0, {});
}

TCSIPacket TCSIPacket::createFileReadRequest(uint8_t packetId, uint8_t length) {
    const uint8_t payload[] = {length};
    return createPacket(FILE_READ, packetId, 0, payload);
}

TCSIPacket TCSIPacket::createFileWriteRequest(uint8_t packetId, std::span<const uint8_t> data) {
    return createPacket(FILE_WRITE, packetId, 0, data);
}

// The signed offset goes in the address field as its two's-complement bits, so -1 is sent as
// 0xFFFFFFFF; origin is the only payload byte.
TCSIPacket TCSIPacket::createFileSeekRequest(uint8_t packetId, int32_t offset, uint8_t origin) {
    const uint8_t payload[] = {origin};
    return createPacket(FILE_SEEK, packetId, static_cast<uint32_t>(offset), payload);
}

TCSIPacket TCSIPacket::createFileTellRequest(uint8_t packetId) {
    return createPacket(FILE_TELL, packetId, 0, {});
}

TCSIPacket TCSIPacket::createFileRemoveRequest(uint8_t packetId, std::span<const uint8_t> path) {
    return createPacket(FILE_REMOVE, packetId, 0, path);
}

TCSIPacket TCSIPacket::createFileMkdirRequest(uint8_t packetId, std::span<const uint8_t> path) {
    return createPacket(FILE_MKDIR, packetId, 0, path);
}

TCSIPacket TCSIPacket::createFileFsStatRequest(uint8_t packetId) {
    return createPacket(FILE_FS_STAT, packetId, 0, {});
}

// The payload is [register address length][register address][data]: a 2-byte register address and
// 3 data bytes give [2, r0, r1, d0, d1, d2], six bytes.
TCSIPacket TCSIPacket::createBusWriteRequest(uint8_t packetId, uint32_t address,
                                             std::span<const uint8_t> registerAddress,
                                             std::span<const uint8_t> data) {
    const uint8_t count[] = {static_cast<uint8_t>(registerAddress.size())};
    return createPacket(BUS_WRITE, packetId, address, concat({count, registerAddress, data}));
}

// It starts like a bus write, then ends with the read length: [2, r0, r1, len], four bytes, which
// validateAsRequest expects as first + 2.
TCSIPacket TCSIPacket::createBusReadRequest(uint8_t packetId, uint32_t address,
                                            std::span<const uint8_t> registerAddress, uint8_t length) {
    const uint8_t count[] = {static_cast<uint8_t>(registerAddress.size())};
    const uint8_t tail[] = {length};
    return createPacket(BUS_READ, packetId, address, concat({count, registerAddress, tail}));
}

TCSIPacket TCSIPacket::createOkResponse(uint8_t packetId, uint32_t address, std::span<const uint8_t> data) {
    return createPacket(static_cast<uint8_t>(Status::OK), packetId, address, data);
}

// An error answer carries no payload, so its count is 0.
TCSIPacket TCSIPacket::createErrorResponse(uint8_t packetId, uint32_t address, Status status) {
    return createPacket(static_cast<uint8_t>(status), packetId, address, {});
}

// Checks run in this order: minimum size, sync nibble, known command or status, count equal to the
// real payload length, checksum. Each later check reads bytes that the earlier ones proved
// present; a 10-byte frame, for example, must carry count 2.
VoidResult TCSIPacket::validate() const {
    if (m_data.size() < FRAME_OVERHEAD) {
        return VoidResult::createError(INVALID_PACKET, utils::format("invalid size: {}", m_data.size()),
                                       &INFO_TRANSMISSION_FAILED);
    }
    if ((m_data[0] & 0xF0) != SYNC) {
        return VoidResult::createError(INVALID_PACKET, syncDetail(m_data[0]), &INFO_TRANSMISSION_FAILED);
    }
    if (!isRequestCommand(m_data[1]) && !isStatus(m_data[1])) {
        return VoidResult::createError(INVALID_PACKET, commandDetail(m_data[1]), &INFO_TRANSMISSION_FAILED);
    }
    // Cannot underflow: the size check above guarantees at least 8 bytes.
    const size_t payloadSize = m_data.size() - FRAME_OVERHEAD;
    if (m_data[COUNT_OFFSET] != payloadSize) {
        return VoidResult::createError(
            INVALID_PACKET,
            utils::format("invalid count value: {} current data size: {}", m_data[COUNT_OFFSET], payloadSize),
            &INFO_TRANSMISSION_FAILED);
    }
    const uint8_t sum = calculateCheckSum(m_data);
    if (m_data.back() != sum) {
        // Both sums tell about the payload: an echo of a secret write would give its bytes away.
        return VoidResult::createError(INVALID_PACKET,
                                       isPayloadSecret() ? std::string("invalid checksum")
                                                         : utils::format("invalid checksum: {} calculated: {}",
                                                                         m_data.back(), sum),
                                       &INFO_TRANSMISSION_FAILED);
    }
    return VoidResult::createOk();
}

// Passes a frame that passes validate, carries a status rather than a command, and echoes the
// expected address. Errors from validate keep their detail and specific info but take the response
// general message.
VoidResult TCSIPacket::validateAsResponse(uint32_t expectedAddress) const {
    const VoidResult valid = validate();
    if (!valid.isOk()) {
        return createResponseError(valid.getDetailErrorMessage(), valid.getSpecificInfo());
    }
    // validate also accepts request commands, so a command code in a response is caught here.
    if (!isStatus(m_data[1])) {
        return createResponseError(utils::format("invalid TCSI - invalid response status: {} address: {}",
                                                 valueToHexString(m_data[1]),
                                                 AddressRange::addressToHexString(getAddress())),
                                   &INFO_TRANSMISSION_FAILED);
    }
    if (getAddress() != expectedAddress) {
        return createResponseError(utils::format("invalid TCSI - response address: {} expected: {}",
                                                 AddressRange::addressToHexString(getAddress()),
                                                 AddressRange::addressToHexString(expectedAddress)),
                                   &INFO_TRANSMISSION_FAILED);
    }
    return VoidResult::createOk();
}

// Stops at the first failing layer, so the status check never runs on a malformed frame.
VoidResult TCSIPacket::validateOk(uint32_t expectedAddress, uint8_t size, bool atMost) const {
    const VoidResult response = validateAsResponse(expectedAddress);
    if (!response.isOk()) {
        return response;
    }
    return validateOkStatusAndSize(size, atMost);
}

VoidResult TCSIPacket::validateOkStatusAndSize(uint8_t size, bool atMost) const {
    // The address text is made for an error only: the good answer's path stays short.
    const auto status = static_cast<Status>(m_data[1]);
    if (status != Status::OK) {
        return createResponseError(utils::format("TCSI response error code: {} - {} address: {}",
                                                 valueToHexString(m_data[1]), STATUS_TO_STRING.at(status),
                                                 AddressRange::addressToHexString(getAddress())),
                                   getInfo(status));
    }
    const size_t payloadSize = m_data.size() - FRAME_OVERHEAD;
    // With size 4, a 2-byte payload passes with atMost but fails the exact check, and a 5-byte
    // payload fails both.
    if (atMost ? payloadSize <= size : payloadSize == size) {
        return VoidResult::createOk();
    }
    const char* pattern = atMost ? "TCSI response data size: {} expected max: {} address: {}"
                                 : "TCSI response data size: {} expected: {} address: {}";
    return createResponseError(
        utils::format(pattern, payloadSize, size, AddressRange::addressToHexString(getAddress())),
        &INFO_TRANSMISSION_FAILED);
}

VoidResult TCSIPacket::validateAsOkResponse(uint32_t expectedAddress, uint8_t expectedSize) const {
    return validateOk(expectedAddress, expectedSize, false);
}

VoidResult TCSIPacket::validateAsOkResponseAtMost(uint32_t expectedAddress, uint8_t maximumSize) const {
    return validateOk(expectedAddress, maximumSize, true);
}

// On a validate failure only the detail survives: the specific info is dropped and the general
// message becomes the request one. After that the payload size is checked per command.
VoidResult TCSIPacket::validateAsRequest() const {
    const VoidResult valid = validate();
    if (!valid.isOk()) {
        return VoidResult::createError(REQUEST_ERROR, valid.getDetailErrorMessage());
    }
    const size_t size = m_data.size() - FRAME_OVERHEAD;
    // Bus requests read the register address length from the first payload byte. It is 0 on an
    // empty payload, but bus commands also require size >= 1.
    const uint8_t first = size > 0 ? m_data[PAYLOAD_OFFSET] : 0;
    const char* kind = nullptr;
    bool ok = false;
    switch (m_data[1]) {
    case READ:
        ok = size == 1;
        kind = "read request";
        break;
    case WRITE:
        ok = size >= 1;
        kind = "write request";
        break;
    case FLASH_BURST_START:
        ok = size == 4;
        kind = "flash burst start request";
        break;
    case FLASH_BURST_END:
        ok = size == 0;
        kind = "flash burst end request";
        break;
    case FILE_OPEN:
    case FILE_REMOVE:
    case FILE_MKDIR:
        ok = size >= 1;
        kind = "file path request";
        break;
    case FILE_CLOSE:
    case FILE_TELL:
    case FILE_FS_STAT:
        ok = size == 0;
        kind = "file request";
        break;
    case FILE_READ:
    case FILE_SEEK:
        ok = size == 1;
        kind = "file request";
        break;
    case FILE_WRITE:
        ok = size >= 1;
        kind = "file write request";
        break;
    case BUS_WRITE:
        // A bus write needs the length byte plus the register address bytes, and its data may be
        // empty: first 2 needs at least 3 bytes.
        ok = size >= 1 && size >= static_cast<size_t>(first) + 1;
        kind = "bus write request";
        break;
    case BUS_READ:
        // A bus read needs exactly the length byte, the address bytes and one read-length byte:
        // first 2 needs 4 bytes.
        ok = size >= 1 && size == static_cast<size_t>(first) + 2;
        kind = "bus read request";
        break;
    // Status codes pass validate but end here, since no status is a request command.
    default:
        return VoidResult::createError(REQUEST_ERROR,
                                       utils::format("invalid TCSI - invalid request command: {} address: {}",
                                                     valueToHexString(m_data[1]),
                                                     AddressRange::addressToHexString(getAddress())));
    }
    if (ok) {
        return VoidResult::createOk();
    }
    return VoidResult::createError(
        REQUEST_ERROR, utils::format(std::string("invalid TCSI - invalid ") + kind + " data size: {} address: {}",
                                     size, AddressRange::addressToHexString(getAddress())));
}

// Works on a partial frame: only the 7 header bytes are needed, so a reader can learn how many
// payload bytes, plus the checksum, still follow.
ValueResult<uint8_t> TCSIPacket::getExpectedDataSize() const {
    if (m_data.size() < HEADER_SIZE) {
        return ValueResult<uint8_t>::createError(
            INVALID_PACKET_DATA, utils::format("not enough data - size: {}", m_data.size()), &INFO_TRANSMISSION_FAILED);
    }
    if ((m_data[0] & 0xF0) != SYNC) {
        return ValueResult<uint8_t>::createError(INVALID_PACKET_DATA, syncDetail(m_data[0]), &INFO_TRANSMISSION_FAILED);
    }
    if (!isRequestCommand(m_data[1]) && !isStatus(m_data[1])) {
        return ValueResult<uint8_t>::createError(INVALID_PACKET_DATA, commandDetail(m_data[1]),
                                                 &INFO_TRANSMISSION_FAILED);
    }
    return m_data[COUNT_OFFSET];
}

// The result equals the plain byte sum modulo 256, because no lane overflows before it is folded
// into sum.
uint8_t TCSIPacket::calculateCheckSum(std::span<const uint8_t> frame) {
    if (frame.size() < 2) {
        return 0;
    }
    // Every answer is summed once it is whole, so eight bytes go at a time: the even and
    // the odd bytes of a word into four 16-bit lanes, each of which takes 128 words
    // before it could carry into its neighbour.
    constexpr uint64_t LANES = 0x00FF00FF00FF00FFULL;
    constexpr size_t LANE_WORDS = 128;
    const std::span<const uint8_t> bytes = frame.first(frame.size() - 1);
    unsigned sum = 0;
    size_t position = 0;
    while (bytes.size() - position >= sizeof(uint64_t)) {
        // Each word adds at most 255 + 255 = 510 to a lane, and 128 words give at most 65280,
        // below 65536, so a chunk never carries between lanes.
        const size_t words = std::min((bytes.size() - position) / sizeof(uint64_t), LANE_WORDS);
        uint64_t lanes = 0;
        for (size_t word = 0; word < words; ++word, position += sizeof(uint64_t)) {
            uint64_t value = 0;
            // memcpy reads unaligned bytes. Byte order does not matter, since every byte lands in
            // some lane and all lanes are added.
            std::memcpy(&value, bytes.data() + position, sizeof(value));
            lanes += (value & LANES) + ((value >> 8) & LANES);
        }
        // Folds the four 16-bit lanes into sum; only its low 8 bits survive the final cast, and
        // those match the byte sum modulo 256.
        for (unsigned shift = 0; shift < 64; shift += 16) {
            sum += static_cast<unsigned>((lanes >> shift) & 0xFFFF);
        }
    }
    // Adds the fewer than 8 leftover bytes one by one; an 8-byte frame has 7 summed bytes, all
    // handled here.
    for (; position < bytes.size(); ++position) {
        sum += bytes[position];
    }
    return static_cast<uint8_t>(sum);
}

// Accepts 0x80–0x83, 0x90–0x98, 0xA0 and 0xA1; codes in the gaps between these ranges are not
// commands.
bool TCSIPacket::isRequestCommand(uint8_t code) {
    return (code >= READ && code <= FLASH_BURST_END) || (code >= FILE_OPEN && code <= FILE_FS_STAT) ||
           code == BUS_WRITE || code == BUS_READ;
}

// Statuses run from 0 to 11, so any code above FILE_NOT_OPEN is not a status.
bool TCSIPacket::isStatus(uint8_t code) {
    return code <= static_cast<uint8_t>(Status::FILE_NOT_OPEN);
}

// Attaches a result kind to a device status, so callers can tell busy, transmission, access, data
// and settings failures apart.
const ResultSpecificInfo* TCSIPacket::getInfo(Status status) {
    switch (status) {
    case Status::CAMERA_NOT_READY:
        return &INFO_DEVICE_IS_BUSY;
    case Status::UNKNOWN_COMMAND:
    case Status::WRONG_CHECKSUM:
    case Status::WRONG_ARGUMENT_COUNT:
    case Status::FLASH_BURST_ERROR:
        return &INFO_TRANSMISSION_FAILED;
    case Status::WRONG_ADDRESS:
        return &INFO_ACCESS_DENIED;
    case Status::INCORRECT_VALUE:
        return &INFO_INVALID_DATA;
    case Status::OPERATION_UNAVAILABLE:
    case Status::BUS_ERROR:
    case Status::FILE_ERROR:
    case Status::FILE_NOT_OPEN:
        return &INFO_INVALID_SETTINGS;
    case Status::OK:
        break;
    }
    return nullptr;
}

VoidResult TCSIPacket::createResponseError(const std::string& detail, const ResultSpecificInfo* info) {
    return VoidResult::createError("Response error!", detail, info);
}

// Used for every byte shown in error details and in toString.
std::string TCSIPacket::valueToHexString(uint8_t value) {
    return utils::numberToHex(value, true);
}

} // namespace core::connection

/*
 * Runs the TCSI request and answer protocol over a shared byte link. Each public operation takes
 * the mutex, checks the link and the size limits, fills a request with the next packet id and
 * calls exchange. exchange writes the frame, may sleep out the wire time on a paced link, then
 * hands over to receiveResponse. That reads the header and then the payload into the reused
 * m_answer, skips answers with an old packet id, and checks status and size. Failures are counted
 * in the shared Status, three no-response reads in a row mark the connection lost, and leftover
 * input is dropped so the next exchange starts clean.
 */
#include "core/connection/ProtocolInterfaceTCSI.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

#include "core/Format.h"
#include "core/Logging.h"
#include "core/connection/AddressRange.h"

namespace core::connection {

namespace {

using Timeout = ProtocolInterfaceTCSI::Timeout;
using Validation = ProtocolInterfaceTCSI::PayloadSizeValidation;
using Bytes = std::vector<uint8_t>;

// Operation names used as the log prefix and, through responseError, as the general error text:
// READ_TEXT yields "Read error!".
const std::string WRITE_TEXT = "Write";
const std::string READ_TEXT = "Read";
const std::string BUS_READ_TEXT = "Bus read";
const std::string FILE_OPEN_TEXT = "File open";
const std::string FILE_READ_TEXT = "File read";
const std::string FILE_TELL_TEXT = "File tell";
const std::string FILE_FS_STAT_TEXT = "File fs stat";

// The bound used for paths, file writes and bus payloads, which are limited by the count byte;
// link limits are checked separately through getMaxDataSize.
constexpr size_t MAX_PAYLOAD = TCSIPacket::MAX_PAYLOAD_SIZE;

// A refusal before any exchange; converted into the operation's result type.
using Refusal = std::optional<VoidResult>;

// INFO_NO_CONNECTION lets callers tell a missing link from a failed exchange; "read" gives "Unable
// to read - no connection!".
Refusal noConnection(const std::string& what) {
    return VoidResult::createError(utils::format("Unable to {} - no connection!", what), "no datalink interface",
                                   &INFO_NO_CONNECTION);
}

Refusal refuse(const std::string& general, const std::string& detail) {
    return VoidResult::createError(general, detail);
}

// Lets the same refusal helpers serve operations of any result type: a VoidResult passes through
// unchanged, and any other type is built from the error.
template <typename R>
R toResult(const VoidResult& refusal) {
    if constexpr (std::is_same_v<R, VoidResult>) {
        return refusal;
    } else {
        return R::createFromError(refusal);
    }
}

// A path for the open, remove and mkdir requests: 1..255 bytes. File commands are
// bounded by the count byte alone, not by the link: callers size their chunks by
// getMaxDataSize().
Refusal checkPath(std::span<const uint8_t> path, const std::string& general) {
    if (path.empty()) {
        return refuse(general, "empty path");
    }
    if (path.size() > MAX_PAYLOAD) {
        return refuse(general, utils::format("path size: {} max: {}", path.size(), MAX_PAYLOAD));
    }
    return std::nullopt;
}

// Memory reads and writes the link cannot carry are refused rather than sent.
// The text is made only for a refusal: a check on every exchange costs nothing.
Refusal checkLinkLimit(size_t size, uint32_t linkMax, const char* general) {
    if (size > linkMax) {
        return refuse(general, utils::format("data size: {} max: {}", size, linkMax));
    }
    return std::nullopt;
}

// A frame as the log may show it: header and length only inside a secret exchange.
std::string frameText(const TCSIPacket& frame) {
    return isPayloadSecret() ? frame.toStringWithoutPayload() : frame.toString();
}

// The error of a failed exchange: the operation's text names it, for example "Read error!".
VoidResult responseError(const std::string& text, const std::string& detail, const ResultSpecificInfo* info) {
    return VoidResult::createError(utils::format("{} error!", text), detail, info);
}

// Low byte first, so the bytes 01 02 00 00 give 0x0201. It needs four bytes; the EXACT size checks
// in fileOpen, fileTell and fileFsStat ensure they are there.
uint32_t littleEndian32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

} // namespace

// Both frames are reserved at full size once, so growing the answer to a full frame does not
// reallocate on each exchange.
ProtocolInterfaceTCSI::ProtocolInterfaceTCSI(const std::shared_ptr<Status>& status) : m_status(status) {
    m_request.getPacketData().reserve(TCSIPacket::FRAME_OVERHEAD + MAX_PAYLOAD);
    m_answer.getPacketData().reserve(TCSIPacket::FRAME_OVERHEAD + MAX_PAYLOAD);
}

// The link is swapped under the mutex, so no exchange is halfway through. m_pacedLink is the same
// object seen as an IWirePacedLink, or null when the link does not pace, and m_link keeps it
// alive. The no-response count and the lost flag start over with the new link.
void ProtocolInterfaceTCSI::setDataLinkInterface(const std::shared_ptr<IDataLinkInterface>& link) {
    std::lock_guard lock(m_mutex);
    m_link = link;
    m_pacedLink = dynamic_cast<IWirePacedLink*>(link.get());
    m_straightNoResponseCount = 0;
    m_connectionLost.store(false);
}

// Taking the mutex makes this wait for any exchange already in progress.
void ProtocolInterfaceTCSI::markConnectionLost() {
    std::lock_guard lock(m_mutex);
    m_connectionLost.store(true);
}

// The payload bytes one exchange may carry: the link's frame limit minus the TCSI framing, capped
// at MAX_PAYLOAD. It is 0 with no link, or when the link cannot hold even the framing, so every
// non-empty memory read or write is then refused. A link limit of FRAME_OVERHEAD + 10 gives 10,
// and the largest size_t, which means no limit, gives MAX_PAYLOAD.
uint32_t ProtocolInterfaceTCSI::getMaxDataSize() const {
    // A local copy of the shared pointer keeps the link alive for the rest of this call.
    const auto link = m_link;
    if (!link) {
        return 0;
    }
    const size_t linkMax = link->getMaxDataSize();
    if (linkMax <= TCSIPacket::FRAME_OVERHEAD - 1) {
        return 0;
    }
    return static_cast<uint32_t>(std::min(linkMax - TCSIPacket::FRAME_OVERHEAD, MAX_PAYLOAD));
}

// Sleeping first lets the rest of a bad answer arrive before the discard, so it cannot be read as
// the start of the next answer.
void ProtocolInterfaceTCSI::dropPendingData(const Timeout& wait) {
    if (wait > Timeout::zero()) {
        // sleep_for resumes after signal interruptions until the whole time has passed.
        std::this_thread::sleep_for(wait);
    }
    if (m_link) {
        m_link->dropPendingData();
    }
}

// Every caller holds m_mutex, so each request on a link gets the next id, and receiveResponse
// matches answers to requests by that id.
uint8_t ProtocolInterfaceTCSI::nextPacketId() {
    // Only the low 4 bits go on the wire: ids run 1..15, 0, 1, ...
    m_lastPacketId = static_cast<uint8_t>((m_lastPacketId + 1) & 0x0F);
    return m_lastPacketId;
}

// The same "<text> error!" as responseError, typed for code that returns a packet.
ValueResult<TCSIPacket> ProtocolInterfaceTCSI::createResponseError(const std::string& text, const std::string& detail,
                                                                   const ResultSpecificInfo* info) {
    return ValueResult<TCSIPacket>::createFromError(responseError(text, detail, info));
}

// The core shared by every operation; the caller already holds m_mutex and has checked m_link. One
// timeout covers the write, the paced wait and the whole answer.
VoidResult ProtocolInterfaceTCSI::exchange(const TCSIPacket& request, uint32_t address, uint32_t dataSize,
                                           const Timeout& timeout, const std::string& text,
                                           PayloadSizeValidation validation, PayloadVisibility visibility) {
    // An echo of the request comes back with its payload: the whole exchange is secret.
    const SecretPayloadScope secrecy(visibility);
    // Counted before sending, so exchanges whose write fails are included.
    m_status->incrementOperationsCount();
    LOG_CONNECTION(INFO) << text << " sending: " << frameText(request);
    const ElapsedTimer timer(timeout);
    // Taken before the write, so awaitAnswer counts the request's own time on the wire from the
    // moment it began.
    const auto sentAt = IWirePacedLink::Clock::now();
    const VoidResult written = m_link->write(request.getPacketData(), timeout);
    if (!written.isOk()) {
        // A failed write returns the link's own error, not wrapped in "<text> error!", and nothing
        // is drained.
        m_status->addWriteError(written);
        return written;
    }
    // The paced sleep ends by half the timeout at the latest, leaving the rest for the reads. With
    // a 100 ms timeout it ends no later than 50 ms after the send. The expected answer length is
    // the framing plus dataSize, so a write waits for a header alone.
    if (m_pacedLink != nullptr) {
        // An answer shorter than asked for (an error, the end of a file) is only read later.
        m_pacedLink->awaitAnswer(request.getPacketData().size(), TCSIPacket::FRAME_OVERHEAD + dataSize, sentAt,
                                 sentAt + timeout / 2);
    }
    return receiveResponse(request.getPacketId(), address, dataSize, timer.getRestOfTimeout(), text, validation);
}

// Every write-style request expects an answer with no payload: dataSize 0, checked with EXACT.
VoidResult ProtocolInterfaceTCSI::writeDataImpl(const TCSIPacket& request, uint32_t address, const Timeout& timeout,
                                                PayloadVisibility visibility) {
    return exchange(request, address, 0, timeout, WRITE_TEXT, Validation::EXACT, visibility);
}

// Reads one answer into m_answer with two link reads: the fixed FRAME_OVERHEAD bytes, then the
// payload length those bytes announce. On any failure it records the error in Status, drains the
// link for the rest of the time, and returns "<text> error!".
VoidResult ProtocolInterfaceTCSI::receiveResponsePacket(const ElapsedTimer& timer, const std::string& text) {
    std::vector<uint8_t>& frame = m_answer.getPacketData();
    // Cuts away any payload left from the previous answer, so the first read fills the header
    // alone.
    frame.resize(TCSIPacket::FRAME_OVERHEAD);
    const VoidResult headerRead = m_link->read(frame, timer.getRestOfTimeout());
    if (!headerRead.isOk()) {
        m_status->addReadError(headerRead);
        // Only no-response failures count toward a lost connection; other read errors leave the
        // count as it is. The third failure in a row makes the count 3, which is above 2, and sets
        // the flag.
        if (hasDeviceErrorKind(headerRead, KIND_NO_RESPONSE)) {
            ++m_straightNoResponseCount;
            if (m_straightNoResponseCount > 2) {
                // The exchange holds the mutex already.
                m_connectionLost.store(true);
                LOG_CONNECTION(WARNING) << utils::format("Straight no responses: {}x - connection lost",
                                                         m_straightNoResponseCount);
            } else {
                LOG_CONNECTION(WARNING) << utils::format("Straight no responses: {}x", m_straightNoResponseCount);
            }
        }
        dropPendingData(timer.getRestOfTimeout());
        return responseError(text, headerRead.getDetailErrorMessage(), headerRead.getSpecificInfo());
    }
    // Any complete header ends a run of no-responses.
    m_straightNoResponseCount = 0;

    // The 8 bytes as a packet of their own: the header and the next byte.
    const ValueResult<uint8_t> payloadSize = m_answer.getExpectedDataSize();
    if (!payloadSize.isOk()) {
        LOG_CONNECTION(WARNING) << utils::format("{} received: {} (expectedDataSize NOK)", text, frameText(m_answer));
        VoidResult error = responseError(text, payloadSize.getDetailErrorMessage(), payloadSize.getSpecificInfo());
        m_status->addResponseError(error);
        dropPendingData(timer.getRestOfTimeout());
        return error;
    }
    // The 8th byte is the checksum of an empty answer, else the first payload byte.
    if (payloadSize.getValue() > 0) {
        frame.resize(TCSIPacket::FRAME_OVERHEAD + payloadSize.getValue());
        const VoidResult payloadRead = m_link->read(
            std::span<uint8_t>(frame).subspan(TCSIPacket::FRAME_OVERHEAD), timer.getRestOfTimeout());
        if (!payloadRead.isOk()) {
            // The partial payload is cut off, so the log shows only the header, which did arrive
            // whole.
            frame.resize(TCSIPacket::FRAME_OVERHEAD);
            LOG_CONNECTION(INFO) << utils::format("{} received: {}", text, frameText(m_answer));
            VoidResult error =
                responseError(text, payloadRead.getDetailErrorMessage(), payloadRead.getSpecificInfo());
            m_status->addReadError(error);
            dropPendingData(timer.getRestOfTimeout());
            return error;
        }
    }
    LOG_CONNECTION(INFO) << utils::format("{} received: {}", text, frameText(m_answer));
    return VoidResult::createOk();
}

// Loops until an answer with this request's packet id arrives or the single deadline runs out;
// each pass reads exactly one frame.
VoidResult ProtocolInterfaceTCSI::receiveResponse(uint8_t packetId, uint32_t address, uint32_t dataSize,
                                                  const Timeout& timeout, const std::string& text,
                                                  PayloadSizeValidation validation) {
    const ElapsedTimer timer(timeout);
    while (true) {
        VoidResult received = receiveResponsePacket(timer, text);
        if (!received.isOk()) {
            return received;
        }
        const TCSIPacket& answer = m_answer;
        // A frame that fails these checks ends the exchange and drains the link. A wrong packet id
        // alone does not: such a frame is skipped and reading goes on.
        const VoidResult response = answer.validateAsResponse(address);
        if (!response.isOk()) {
            LOG_CONNECTION(WARNING) << utils::format(
                "Invalid response: {} (expected packetId: {} address: {} dataSize: {})", frameText(answer), packetId,
                AddressRange::addressToHexString(address), dataSize);
            VoidResult error = responseError(text, response.getDetailErrorMessage(), response.getSpecificInfo());
            m_status->addResponseError(error);
            dropPendingData(timer.getRestOfTimeout());
            return error;
        }
        if (answer.getPacketId() != packetId) {
            // A late answer to an earlier request for this address: skip it, keep the deadline.
            LOG_CONNECTION(WARNING) << utils::format("Response dropped: {} (expected packetId: {})",
                                                     frameText(answer), packetId);
            continue;
        }
        // The frame passed validateAsResponse above: its checksum is not summed again.
        const VoidResult ok =
            answer.validateOkStatusAndSize(static_cast<uint8_t>(dataSize), validation == Validation::AT_MOST);
        // dataSize fits in a byte here: memory and bus sizes were checked against getMaxDataSize,
        // and the file sizes are small constants or a uint8_t. AT_MOST lets a shorter payload
        // pass, as fileRead needs near the end of a file.
        if (!ok.isOk()) {
            VoidResult error = responseError(text, ok.getDetailErrorMessage(), ok.getSpecificInfo());
            // No drain here, because the frame was read whole and nothing of it is left on the
            // link.
            m_status->addResponseError(error);
            return error;
        }
        return received;
    }
}

// A missing link is reported even for an empty span, whereas writeData returns OK for an empty
// span before it looks at the link.
VoidResult ProtocolInterfaceTCSI::readData(std::span<uint8_t> data, uint32_t address, const Timeout& timeout) {
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return *noConnection("read");
    }
    if (data.empty()) {
        return VoidResult::createOk();
    }
    if (auto refusal = checkLinkLimit(data.size(), getMaxDataSize(), "Unable to read!")) {
        return *refusal;
    }
    // The size fits in a byte because checkLinkLimit bounded it by getMaxDataSize, which never
    // exceeds MAX_PAYLOAD.
    const auto size = static_cast<uint8_t>(data.size());
    m_request.assignReadRequest(nextPacketId(), address, size);
    VoidResult answer =
        exchange(m_request, address, size, timeout, READ_TEXT, Validation::EXACT, PayloadVisibility::VISIBLE);
    if (!answer.isOk()) {
        return answer;
    }
    // After the EXACT check the payload is exactly data.size() bytes, so the copy fills data and
    // no more.
    const auto payload = m_answer.getPayloadData();
    std::copy(payload.begin(), payload.end(), data.begin());
    return answer;
}

// The IProtocolInterface entry point; payloads are logged as usual.
VoidResult ProtocolInterfaceTCSI::writeData(std::span<const uint8_t> data, uint32_t address, const Timeout& timeout) {
    return writeData(data, address, timeout, PayloadVisibility::VISIBLE);
}

VoidResult ProtocolInterfaceTCSI::writeData(std::span<const uint8_t> data, uint32_t address, const Timeout& timeout,
                                            PayloadVisibility visibility) {
    // Checked before the lock, so an empty write neither waits for the mutex nor needs a link.
    if (data.empty()) {
        return VoidResult::createOk();
    }
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return *noConnection("write");
    }
    if (auto refusal = checkLinkLimit(data.size(), getMaxDataSize(), "Unable to write!")) {
        return *refusal;
    }
    m_request.assignWriteRequest(nextPacketId(), address, data);
    return writeDataImpl(m_request, address, timeout, visibility);
}

// No size limit is checked for either burst request; like any write, each must be answered with an
// empty payload.
VoidResult ProtocolInterfaceTCSI::writeFlashBurstStart(uint32_t address, uint32_t count, const Timeout& timeout) {
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return *noConnection("write");
    }
    m_request.assignFlashBurstStartRequest(nextPacketId(), address, count);
    return writeDataImpl(m_request, address, timeout);
}

VoidResult ProtocolInterfaceTCSI::writeFlashBurstEnd(uint32_t address, const Timeout& timeout) {
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return *noConnection("write");
    }
    m_request.assignFlashBurstEndRequest(nextPacketId(), address);
    return writeDataImpl(m_request, address, timeout);
}

// The request is counted as the register address plus two bytes, so the register address may take
// at most MAX_PAYLOAD - 2. Both the request and the answer of length bytes must fit the link. A
// 1-byte register address with length 16 on a link carrying 8 bytes is refused because of the
// length.
ValueResult<std::vector<uint8_t>> ProtocolInterfaceTCSI::readBus(uint32_t address,
                                                                 std::span<const uint8_t> registerAddress,
                                                                 uint8_t length, const Timeout& timeout) {
    using R = ValueResult<Bytes>;
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return toResult<R>(*noConnection("read bus"));
    }
    const std::string general = "Unable to read bus!";
    if (registerAddress.size() > MAX_PAYLOAD - 2) {
        return toResult<R>(*refuse(
            general, utils::format("register address size: {} max: {}", registerAddress.size(), MAX_PAYLOAD - 2)));
    }
    const uint32_t linkMax = getMaxDataSize();
    if (linkMax < registerAddress.size() + 2 || linkMax < length) {
        return toResult<R>(*refuse(general, "request or response exceeds maximum packet data size"));
    }
    // A length of 0 asks for an answer with no payload and yields an empty vector.
    const TCSIPacket request = TCSIPacket::createBusReadRequest(nextPacketId(), address, registerAddress, length);
    const VoidResult answer = exchange(request, address, length, timeout, BUS_READ_TEXT, Validation::EXACT,
                           PayloadVisibility::VISIBLE);
    if (!answer.isOk()) {
        return R::createFromError(answer);
    }
    const auto payload = m_answer.getPayloadData();
    return Bytes(payload.begin(), payload.end());
}

// The payload is the register address, the data and one more byte. A 2-byte register address with
// 4 data bytes makes 7, which must fit both MAX_PAYLOAD and the link.
VoidResult ProtocolInterfaceTCSI::writeBus(uint32_t address, std::span<const uint8_t> registerAddress,
                                           std::span<const uint8_t> data, const Timeout& timeout,
                                           PayloadVisibility visibility) {
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return *noConnection("write bus");
    }
    const std::string general = "Unable to write bus!";
    const size_t payloadSize = registerAddress.size() + data.size() + 1;
    if (registerAddress.size() > MAX_PAYLOAD - 1 || payloadSize > MAX_PAYLOAD) {
        return *refuse(general, "register address and data exceed TCSI payload size");
    }
    if (getMaxDataSize() < payloadSize) {
        return *refuse(general, "request exceeds maximum packet data size");
    }
    return writeDataImpl(TCSIPacket::createBusWriteRequest(nextPacketId(), address, registerAddress, data), address,
                         timeout, visibility);
}

// The path is checked before the lock, so bad input is refused without waiting for a running
// exchange. The result is the answer's four payload bytes read as a little-endian number.
ValueResult<uint32_t> ProtocolInterfaceTCSI::fileOpen(uint32_t flags, std::span<const uint8_t> path,
                                                      const Timeout& timeout) {
    using R = ValueResult<uint32_t>;
    const std::string general = "Unable to open file!";
    if (auto refusal = checkPath(path, general)) {
        return toResult<R>(*refusal);
    }
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return toResult<R>(*noConnection("open file"));
    }
    const TCSIPacket request = TCSIPacket::createFileOpenRequest(nextPacketId(), flags, path);
    // exchange gets flags as its address argument, so the answer is validated against flags, and a
    // mismatch logs them as the expected address.
    const VoidResult answer = exchange(request, flags, 4, timeout, FILE_OPEN_TEXT, Validation::EXACT, PayloadVisibility::VISIBLE);
    if (!answer.isOk()) {
        return R::createFromError(answer);
    }
    return littleEndian32(m_answer.getPayloadData());
}

// Has no address of its own, so 0 is passed for validation.
VoidResult ProtocolInterfaceTCSI::fileClose(const Timeout& timeout) {
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return *noConnection("close file");
    }
    return writeDataImpl(TCSIPacket::createFileCloseRequest(nextPacketId()), 0, timeout);
}

// The returned vector may be shorter than size, because validation is AT_MOST.
ValueResult<std::vector<uint8_t>> ProtocolInterfaceTCSI::fileRead(uint8_t size, const Timeout& timeout) {
    using R = ValueResult<Bytes>;
    const std::string general = "Unable to read file!";
    if (size == 0) {
        return toResult<R>(*refuse(general, "data size = 0"));
    }
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return toResult<R>(*noConnection("read file"));
    }
    const TCSIPacket request = TCSIPacket::createFileReadRequest(nextPacketId(), size);
    const VoidResult answer = exchange(request, 0, size, timeout, FILE_READ_TEXT, Validation::AT_MOST, PayloadVisibility::VISIBLE);
    if (!answer.isOk()) {
        return R::createFromError(answer);
    }
    const auto payload = m_answer.getPayloadData();
    return Bytes(payload.begin(), payload.end());
}

// Bounded by MAX_PAYLOAD alone, not by getMaxDataSize; callers size their chunks to the link.
VoidResult ProtocolInterfaceTCSI::fileWrite(std::span<const uint8_t> data, const Timeout& timeout,
                                            PayloadVisibility visibility) {
    const std::string general = "Unable to write file!";
    if (data.empty()) {
        return *refuse(general, "data size = 0");
    }
    if (data.size() > MAX_PAYLOAD) {
        return *refuse(general, utils::format("data size: {} max: {}", data.size(), MAX_PAYLOAD));
    }
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return *noConnection("write file");
    }
    return writeDataImpl(TCSIPacket::createFileWriteRequest(nextPacketId(), data), 0, timeout, visibility);
}

VoidResult ProtocolInterfaceTCSI::fileSeek(int32_t offset, uint8_t origin, const Timeout& timeout) {
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return *noConnection("seek file");
    }
    // The offset also serves as the validation address, wrapped to unsigned: -1 becomes
    // 0xFFFFFFFF.
    return writeDataImpl(TCSIPacket::createFileSeekRequest(nextPacketId(), offset, origin),
                         static_cast<uint32_t>(offset), timeout);
}

// Four little-endian payload bytes, checked with EXACT.
ValueResult<uint32_t> ProtocolInterfaceTCSI::fileTell(const Timeout& timeout) {
    using R = ValueResult<uint32_t>;
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return toResult<R>(*noConnection("tell file"));
    }
    const TCSIPacket request = TCSIPacket::createFileTellRequest(nextPacketId());
    const VoidResult answer = exchange(request, 0, 4, timeout, FILE_TELL_TEXT, Validation::EXACT, PayloadVisibility::VISIBLE);
    if (!answer.isOk()) {
        return R::createFromError(answer);
    }
    return littleEndian32(m_answer.getPayloadData());
}

// Shared by remove and mkdir: the path is checked before the lock, the factory builds the request
// from the packet id and the path, and the answer must be empty.
VoidResult ProtocolInterfaceTCSI::pathCommand(std::span<const uint8_t> path, const Timeout& timeout,
                                              const std::string& general, const std::string& what,
                                              TCSIPacket (*factory)(uint8_t, std::span<const uint8_t>)) {
    if (auto refusal = checkPath(path, general)) {
        return *refusal;
    }
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return *noConnection(what);
    }
    return writeDataImpl(factory(nextPacketId(), path), 0, timeout);
}

VoidResult ProtocolInterfaceTCSI::fileRemove(std::span<const uint8_t> path, const Timeout& timeout) {
    return pathCommand(path, timeout, "Unable to remove file!", "remove file", &TCSIPacket::createFileRemoveRequest);
}

VoidResult ProtocolInterfaceTCSI::fileMkdir(std::span<const uint8_t> path, const Timeout& timeout) {
    return pathCommand(path, timeout, "Unable to create directory!", "create directory",
                       &TCSIPacket::createFileMkdirRequest);
}

ValueResult<std::pair<uint32_t, uint32_t>> ProtocolInterfaceTCSI::fileFsStat(const Timeout& timeout) {
    using R = ValueResult<std::pair<uint32_t, uint32_t>>;
    std::lock_guard lock(m_mutex);
    if (!m_link) {
        return toResult<R>(*noConnection("read filesystem statistics"));
    }
    const TCSIPacket request = TCSIPacket::createFileFsStatRequest(nextPacketId());
    const VoidResult answer =
        exchange(request, 0, 8, timeout, FILE_FS_STAT_TEXT, Validation::EXACT, PayloadVisibility::VISIBLE);
    if (!answer.isOk()) {
        return R::createFromError(answer);
    }
    const auto payload = m_answer.getPayloadData();
    // The eight EXACT payload bytes read as two little-endian numbers, the first four bytes giving
    // the first number.
    return std::make_pair(littleEndian32(payload.first(4)), littleEndian32(payload.subspan(4)));
}

} // namespace core::connection

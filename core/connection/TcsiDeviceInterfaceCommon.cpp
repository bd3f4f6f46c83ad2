/*
 * Carries out checked memory access for a TCSI device: range and alignment checks, packet sizing,
 * packet-by-packet transfer with retries, flash burst writes and capture of the device status
 * word. An access is first checked by checkAccessRange and checkAlignment, then sized by
 * getCheckedPacketSize, then split by readDataImpl or writeDataImpl. Each packet goes through
 * sendPacket, which repeats it while handleErrorResponse rules the error retryable, with one error
 * history and one busy budget shared across packets. Ordinary transfers hold m_accessLock shared,
 * while flash writes hold it exclusively. m_statusMutex guards the pending status word, which
 * reads of the status range fill and takePendingStatusWord empties.
 */
#include "core/connection/TcsiDeviceInterfaceCommon.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "core/Format.h"
#include "core/Logging.h"

namespace core::connection {

// General messages for read and write failures; the detail text says which check failed.
const std::string TcsiDeviceInterfaceCommon::READ_ERROR = "Read error!";
const std::string TcsiDeviceInterfaceCommon::WRITE_ERROR = "Write error!";

namespace {

// Width of the status register in bytes, as assembled by captureStatusWord.
constexpr uint32_t STATUS_WORD_SIZE = 4;

} // namespace

TcsiDeviceInterfaceCommon::TcsiDeviceInterfaceCommon(DeviceEndianity endianity,
                                                     std::shared_ptr<ProtocolInterfaceTCSI> protocolInterface,
                                                     std::shared_ptr<Status> status, const AddressRange& statusRange)
    : IDeviceInterface(endianity),
      m_protocolInterface(std::move(protocolInterface)),
      m_status(std::move(status)),
      m_statusRange(statusRange) {}

// Returns the bits gathered so far and empties them under one lock, so bits captured by a
// concurrent read between a get and a clear are not lost.
std::optional<uint32_t> TcsiDeviceInterfaceCommon::takePendingStatusWord() {
    std::lock_guard<DeadlockDetectionMutex> guard(m_statusMutex);
    return std::exchange(m_pendingStatusWord, std::nullopt);
}

// Reads the word without clearing it.
std::optional<uint32_t> TcsiDeviceInterfaceCommon::getPendingStatusWord() const {
    std::lock_guard<DeadlockDetectionMutex> guard(m_statusMutex);
    return m_pendingStatusWord;
}

void TcsiDeviceInterfaceCommon::clearPendingStatusWord() {
    std::lock_guard<DeadlockDetectionMutex> guard(m_statusMutex);
    m_pendingStatusWord.reset();
}

// Returns the range from address to address + size - 1. With no size it returns a one-address
// range, for callers that take the length from the block.
ValueResult<AddressRange> TcsiDeviceInterfaceCommon::checkAccessRange(uint32_t address, std::optional<size_t> size,
                                                                      const std::string& generalMessage) const {
    if (!m_protocolInterface || m_protocolInterface->getMaxDataSize() == 0) {
        return ValueResult<AddressRange>::createError(
            generalMessage, "No connection! No protocol interface set or max packet size 0");
    }
    if (!size) {
        return AddressRange{address, address};
    }
    // Checked before the subtraction below, which would wrap for a size of 0.
    if (*size == 0) {
        return ValueResult<AddressRange>::createError(generalMessage, "Data size = 0");
    }
    // Address 0xFFFFFFF0 with 16 bytes ends at 0xFFFFFFFF and passes; 17 bytes would need
    // 0x100000000 and fail.
    if (*size - 1 > static_cast<size_t>(0xFFFFFFFFu - address)) {
        return ValueResult<AddressRange>::createError(generalMessage, "Memory overflow");
    }
    return AddressRange{address, static_cast<uint32_t>(address + (*size - 1))};
}

VoidResult TcsiDeviceInterfaceCommon::checkAlignment(uint32_t address, std::optional<size_t> size,
                                                     uint32_t minimumDataSize, const std::string& generalMessage) {
    // A block without a minimum access size cannot be addressed at all.
    if (minimumDataSize == 0) {
        return VoidResult::createError(generalMessage, utils::format("Invalid memory - minimum data size 0 at {}",
                                                                     AddressRange::addressToHexString(address)));
    }
    // A minimum of 4 rejects address 0x1002, and also a size of 6.
    if (address % minimumDataSize != 0) {
        return VoidResult::createError(
            generalMessage, utils::format("Invalid alignment - address: {} (must be multiple of {})",
                                          AddressRange::addressToHexString(address), minimumDataSize));
    }
    if (size && *size % minimumDataSize != 0) {
        return VoidResult::createError(
            generalMessage, utils::format("Invalid alignment - size: {} (must be multiple of {})", *size,
                                          minimumDataSize));
    }
    return VoidResult::createOk();
}

// Returns the largest multiple of the minimum that fits both the block maximum and the link: block
// 256, link 250, minimum 4 gives 248. Returns 0 with no interface, a zero minimum, or a link too
// small for one unit.
uint32_t TcsiDeviceInterfaceCommon::getPacketSize(uint32_t minimumDataSize, uint32_t maximumDataSize) const {
    if (!m_protocolInterface || minimumDataSize == 0) {
        return 0;
    }
    const uint32_t limit = std::min(maximumDataSize, m_protocolInterface->getMaxDataSize());
    return limit - limit % minimumDataSize;
}

ValueResult<uint32_t> TcsiDeviceInterfaceCommon::getCheckedPacketSize(uint32_t minimumDataSize,
                                                                     uint32_t maximumDataSize,
                                                                     const std::string& generalMessage) const {
    const uint32_t packetSize = getPacketSize(minimumDataSize, maximumDataSize);
    if (packetSize != 0) {
        return packetSize;
    }
    // The link's payload cannot carry even one minimal access: refuse instead of looping.
    return ValueResult<uint32_t>::createError(
        generalMessage,
        utils::format("Packet size = 0 - max data size: {} (minimum data size: {})",
                      m_protocolInterface ? m_protocolInterface->getMaxDataSize() : 0u, minimumDataSize));
}

VoidResult TcsiDeviceInterfaceCommon::createCancelledError(const std::string& generalMessage) {
    return VoidResult::createError(generalMessage, "User cancelled", &INFO_USER_CANCELLED);
}

// The size check runs before the lock is taken. The shared lock lets reads and writes run
// alongside each other, but not during a flash write, which takes it exclusively.
VoidResult TcsiDeviceInterfaceCommon::readChecked(std::span<uint8_t> data, uint32_t address,
                                                  uint32_t minimumDataSize, uint32_t maximumDataSize,
                                                  ProgressTask progress) {
    const ValueResult<uint32_t> packetSize = getCheckedPacketSize(minimumDataSize, maximumDataSize, READ_ERROR);
    if (!packetSize.isOk()) {
        return packetSize.toVoidResult();
    }
    std::shared_lock<std::shared_mutex> lock(m_accessLock);
    return readDataImpl(data, address, packetSize.getValue(), std::move(progress));
}

VoidResult TcsiDeviceInterfaceCommon::writeChecked(std::span<const uint8_t> data, uint32_t address,
                                                   uint32_t minimumDataSize, uint32_t maximumDataSize,
                                                   ProgressTask progress, PayloadVisibility visibility) {
    const ValueResult<uint32_t> packetSize = getCheckedPacketSize(minimumDataSize, maximumDataSize, WRITE_ERROR);
    if (!packetSize.isOk()) {
        return packetSize.toVoidResult();
    }
    // Each write starts with an empty error history and no busy time spent.
    ErrorHistory errorHistory;
    Timeout busyTime = Timeout::zero();
    std::shared_lock<std::shared_mutex> lock(m_accessLock);
    return writeDataImpl(data, address, TIMEOUT_DEFAULT, packetSize.getValue(), busyTime, errorHistory,
                         std::move(progress), visibility);
}

ValueResult<std::vector<uint8_t>> TcsiDeviceInterfaceCommon::readSomeChecked(uint32_t address,
                                                                             uint32_t blockLastAddress,
                                                                             uint32_t minimumDataSize,
                                                                             uint32_t maximumDataSize,
                                                                             ProgressTask progress) {
    // 64-bit: a block reaching 0xFFFFFFFF read from address 0 holds 2^32 bytes.
    const uint64_t restOfBlock = blockLastAddress >= address ? uint64_t{blockLastAddress} - address + 1 : 0;
    // Uses the unchecked size: a packet size of 0 leads to size 0 and the end-of-memory error
    // below.
    const uint32_t packetSize = getPacketSize(minimumDataSize, maximumDataSize);
    // Reads at most one packet, cut to the rest of the block and rounded down to the minimum: a
    // block ending at 0x10FF, address 0x10F0, packet 248 and minimum 4 give 16 bytes. An address
    // past the block gives 0.
    uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(packetSize, restOfBlock));
    if (minimumDataSize != 0) {
        size -= size % minimumDataSize;
    }
    if (size == 0) {
        return ValueResult<std::vector<uint8_t>>::createError(READ_ERROR, "Unexpected end of memory");
    }
    // readDataImpl gets size as its packet size, so it sends exactly one packet, retries aside.
    std::vector<uint8_t> data(size);
    VoidResult result;
    {
        std::shared_lock<std::shared_mutex> lock(m_accessLock);
        result = readDataImpl(data, address, size, std::move(progress));
    }
    if (!result.isOk()) {
        return ValueResult<std::vector<uint8_t>>::createFromError(result);
    }
    return data;
}

// Sends one packet until it succeeds, the task is cancelled, or handleErrorResponse gives up;
// cancellation is checked before every attempt, retries included.
template <typename Send>
VoidResult TcsiDeviceInterfaceCommon::sendPacket(Send&& send, ErrorHistory& errorHistory, Timeout& busyTime,
                                                 const ProgressTask& progress, const std::string& generalMessage) {
    while (true) {
        if (progress.isCancelled()) {
            return createCancelledError(generalMessage);
        }
        VoidResult response = send();
        // Shifts the history so bit 0 stands for this attempt; handleErrorResponse sets it on a
        // transmission failure, so count() gives the failures among the recent attempts.
        errorHistory <<= 1;
        if (response.isOk()) {
            return response;
        }
        VoidResult decision = handleErrorResponse(response, errorHistory, busyTime, generalMessage);
        if (!decision.isOk()) {
            return decision;
        }
    }
}

VoidResult TcsiDeviceInterfaceCommon::readDataImpl(std::span<uint8_t> data, uint32_t address, uint32_t packetSize,
                                                   ProgressTask progress) {
    ErrorHistory errorHistory;
    Timeout busyTime = Timeout::zero();
    size_t position = 0;
    while (position < data.size()) {
        // The last packet may be shorter: 600 bytes with packet size 248 go as 248, 248 and 104.
        const uint32_t size = static_cast<uint32_t>(std::min<size_t>(packetSize, data.size() - position));
        const std::span<uint8_t> packet = data.subspan(position, size);
        VoidResult response = sendPacket(
            [&] { return m_protocolInterface->readData(packet, address, TIMEOUT_DEFAULT); }, errorHistory,
            busyTime, progress, READ_ERROR);
        if (!response.isOk()) {
            return response;
        }
        // Only packets that overlap the status register reach captureStatusWord, which also needs
        // the whole word inside the packet.
        if (AddressRange{address, address + (size - 1)}.overlaps(m_statusRange)) {
            captureStatusWord(packet, address);
        }
        // Checked after the last packet too: a read cancelled meanwhile fails.
        if (progress.advanceByIsCancelled(static_cast<int32_t>(size))) {
            return createCancelledError(READ_ERROR);
        }
        position += size;
        address += size;
    }
    return VoidResult::createOk();
}

VoidResult TcsiDeviceInterfaceCommon::writeDataImpl(std::span<const uint8_t> data, uint32_t address,
                                                    const Timeout& timeout, uint32_t packetSize, Timeout& busyTime,
                                                    ErrorHistory& errorHistory, ProgressTask progress,
                                                    PayloadVisibility visibility) {
    size_t position = 0;
    // Splits the data like readDataImpl, but takes the error history and busy budget from the
    // caller, so a flash write shares them across sectors and repeats.
    while (position < data.size()) {
        const uint32_t size = static_cast<uint32_t>(std::min<size_t>(packetSize, data.size() - position));
        const std::span<const uint8_t> packet = data.subspan(position, size);
        VoidResult response = sendPacket(
            [&] { return m_protocolInterface->writeData(packet, address, timeout, visibility); }, errorHistory,
            busyTime, progress, WRITE_ERROR);
        if (!response.isOk()) {
            return response;
        }
        // A cancellation is noticed before the next packet; after the last one the write stands.
        progress.advanceByIgnoreCancel(static_cast<int32_t>(size));
        position += size;
        address += size;
    }
    return VoidResult::createOk();
}

VoidResult TcsiDeviceInterfaceCommon::handleErrorResponse(const VoidResult& response, ErrorHistory& errorHistory,
                                                          Timeout& busyTime, const std::string& generalMessage) {
    // Every failed attempt is logged, whether it is retried or not.
    LOG_CONNECTION(WARNING) << response;
    const std::optional<int32_t> kind = getDeviceErrorKind(response);
    // No answer and broken frames are retried; the connection is marked lost only once the
    // failures in the history reach ERROR_LIMIT.
    if (kind == KIND_NO_RESPONSE || kind == KIND_TRANSMISSION_FAILED) {
        errorHistory.set(0);
        const size_t errors = errorHistory.count();
        if (errors < ERROR_LIMIT) {
            return VoidResult::createOk();
        }
        m_protocolInterface->markConnectionLost();
        return VoidResult::createError("Too many errors!",
                                       utils::format("{} errors in last {} packets", errors, errorHistory.size()),
                                       response.getSpecificInfo());
    }
    // Each busy answer adds BUSY_DELAY to the budget. The limit is checked before sleeping, so no
    // wait happens once the total reaches BUSY_LIMIT.
    if (kind == KIND_DEVICE_IS_BUSY) {
        busyTime += BUSY_DELAY;
        if (busyTime >= BUSY_LIMIT) {
            return VoidResult::createError(
                "Camera is busy!",
                utils::format("busyDelayTotal: {}ms",
                              std::chrono::duration_cast<std::chrono::milliseconds>(busyTime).count()),
                response.getSpecificInfo());
        }
        // sleep_for resumes after signal interruptions until the whole time has passed.
        std::this_thread::sleep_for(BUSY_DELAY);
        return VoidResult::createOk();
    }
    // Any other error, such as a wrong address, is not retried; it keeps the device's detail and
    // info under the caller's general message.
    return VoidResult::createError(generalMessage, response.getDetailErrorMessage(), response.getSpecificInfo());
}

VoidResult TcsiDeviceInterfaceCommon::writeFlashChecked(std::span<const uint8_t> data, uint32_t address,
                                                        uint32_t minimumDataSize, uint32_t maximumDataSize,
                                                        const Timeout& timeout, ProgressTask progress,
                                                        PayloadVisibility visibility) {
    const ValueResult<uint32_t> packetSize = getCheckedPacketSize(minimumDataSize, maximumDataSize, WRITE_ERROR);
    if (!packetSize.isOk()) {
        return packetSize.toVoidResult();
    }
    // One history and one busy budget for the whole write, across all sectors.
    ErrorHistory errorHistory;
    Timeout busyTime = Timeout::zero();
    // No other access may come between a burst start and its burst end.
    std::unique_lock<std::shared_mutex> lock(m_accessLock);
    uint32_t sectorAddress = address;
    size_t position = 0;
    while (position < data.size()) {
        // Checked between sectors, so a cancelled write stops before the next burst start.
        if (progress.isCancelled()) {
            return createCancelledError(WRITE_ERROR);
        }
        if (position != 0) {
            LOG_CONNECTION(DEBUG) << "burst next sector";
        }
        // The first chunk runs only to the end of the sector that holds the start: a start 10
        // bytes into a sector takes FLASH_SECTOR_SIZE - 10 bytes, and later chunks begin on sector
        // boundaries.
        const size_t sectorLength =
            std::min<size_t>(data.size() - position, FLASH_SECTOR_SIZE - sectorAddress % FLASH_SECTOR_SIZE);
        // The status object is optional; when present, it counts one burst per sector, each time
        // before the sector is sent.
        if (m_status) {
            m_status->incrementFlashBurstWritesCount();
        }
        VoidResult written = writeFlashSector(data.subspan(position, sectorLength), sectorAddress, minimumDataSize,
                                              packetSize.getValue(), timeout, busyTime, errorHistory, progress,
                                              visibility);
        if (!written.isOk()) {
            return written;
        }
        sectorAddress += static_cast<uint32_t>(sectorLength);
        position += sectorLength;
    }
    return VoidResult::createOk();
}

VoidResult TcsiDeviceInterfaceCommon::writeFlashSector(std::span<const uint8_t> sector, uint32_t sectorAddress,
                                                       uint32_t minimumDataSize, uint32_t packetSize,
                                                       const Timeout& timeout, Timeout& busyTime,
                                                       ErrorHistory& errorHistory, ProgressTask& progress,
                                                       PayloadVisibility visibility) {
    // Number of minimal units in the sector: 256 bytes at minimum 4 give 64. The minimum is
    // nonzero here, since getCheckedPacketSize fails for 0.
    const uint32_t burstCount = static_cast<uint32_t>(sector.size() / minimumDataSize);
    // Each round sends a burst start and then the data. A failed start returns at once, while
    // failed data repeats the round up to MAX_SECTOR_REPEATS more times.
    for (unsigned repeat = 0;; ++repeat) {
        VoidResult started = sendPacket(
            [&] { return m_protocolInterface->writeFlashBurstStart(sectorAddress, burstCount, timeout); },
            errorHistory, busyTime, progress, WRITE_ERROR);
        if (!started.isOk()) {
            return started;
        }
        VoidResult written =
            writeDataImpl(sector, sectorAddress, timeout, packetSize, busyTime, errorHistory, progress, visibility);
        if (written.isOk()) {
            break;
        }
        // Data that keeps failing behind a working burst start must not be resent for ever.
        if (repeat == MAX_SECTOR_REPEATS) {
            return written;
        }
        // The failed burst is left open: the next burst start replaces it.
        LOG_CONNECTION(DEBUG) << "burst write failed in sector with address - " << sectorAddress
                              << ", trying failed sector again, retry number: " << repeat + 1;
    }
    // The burst end is sent only after the sector's data has gone through.
    return sendPacket([&] { return m_protocolInterface->writeFlashBurstEnd(sectorAddress, timeout); },
                      errorHistory, busyTime, progress, WRITE_ERROR);
}

void TcsiDeviceInterfaceCommon::captureStatusWord(std::span<const uint8_t> packet, uint32_t packetAddress) {
    // Only a packet that holds the whole word can supply it; bytes are taken at
    // the word's own offset, not at the packet's start.
    const uint64_t wordFirst = m_statusRange.firstAddress;
    const uint64_t packetFirst = packetAddress;
    // 64-bit values keep wordFirst + 4 from wrapping at the top of the address space. A 16-byte
    // packet at 0x100 with the word at 0x104 gives offset 4, while a 6-byte packet at 0x100 ends
    // before 0x107 and is skipped.
    if (wordFirst < packetFirst || wordFirst + STATUS_WORD_SIZE > packetFirst + packet.size()) {
        return;
    }
    const size_t offset = static_cast<size_t>(wordFirst - packetFirst);
    uint32_t word = 0;
    for (uint32_t i = 0; i < STATUS_WORD_SIZE; ++i) {
        // The bytes are first assembled little-endian.
        word |= uint32_t{packet[offset + i]} << (8 * i);
    }
    // A big-endian device has its bytes swapped: 0x11223344 becomes 0x44332211.
    if (isBigEndian()) {
        word = ((word & 0xFFu) << 24) | ((word & 0xFF00u) << 8) | ((word >> 8) & 0xFF00u) | (word >> 24);
    }
    std::lock_guard<DeadlockDetectionMutex> guard(m_statusMutex);
    // Bits are ORed into any word not yet taken, so a bit set in any read since the last take
    // stays set.
    m_pendingStatusWord = m_pendingStatusWord.value_or(0) | word;
}

} // namespace core::connection

#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "core/DeadlockDetectionMutex.h"
#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/AddressRange.h"
#include "core/connection/IDeviceInterface.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/Status.h"

namespace core::connection {

// The part of a TCSI device interface that does not depend on the model's memory
// map: packet loops, the retry policy, flash bursts and status-word capture.
//
// Threads: every public operation may be called from any thread. Reads and
// ordinary writes hold the access lock shared for their whole transfer (busy
// waits included); a flash write holds it exclusively. The status mutex guards
// only the pending status word and is never held while another lock is taken.
class TcsiDeviceInterfaceCommon : public IDeviceInterface {
public:
    using Timeout = std::chrono::nanoseconds;
    using ErrorHistory = std::bitset<8>;

    static const std::string READ_ERROR;
    static const std::string WRITE_ERROR;
    // Time-out of every packet of a read and of every write outside flash.
    static constexpr Timeout TIMEOUT_DEFAULT = std::chrono::seconds(1);
    // One busy answer costs this much waiting; 10 s of it end the transfer.
    static constexpr Timeout BUSY_DELAY = std::chrono::milliseconds(500);
    static constexpr Timeout BUSY_LIMIT = std::chrono::seconds(10);
    // A transfer gives up once this many of its last 8 packets went unanswered or garbled.
    static constexpr size_t ERROR_LIMIT = 5;
    // A flash sector whose data keeps failing is sent again at most this many times.
    static constexpr unsigned MAX_SECTOR_REPEATS = 3;
    static constexpr uint32_t FLASH_SECTOR_SIZE = 0x10000;

    const std::shared_ptr<ProtocolInterfaceTCSI>& getProtocolInterface() const { return m_protocolInterface; }
    const std::shared_ptr<Status>& getStatus() const { return m_status; }
    const AddressRange& getStatusRange() const { return m_statusRange; }

    // The OR of every status word read since the last take; empty afterwards.
    std::optional<uint32_t> takePendingStatusWord();
    std::optional<uint32_t> getPendingStatusWord() const;
    // Done right after the statistics are reset when a new link is attached.
    void clearPendingStatusWord();

protected:
    TcsiDeviceInterfaceCommon(DeviceEndianity endianity, std::shared_ptr<ProtocolInterfaceTCSI> protocolInterface,
                              std::shared_ptr<Status> status, const AddressRange& statusRange);

    // Connection, size and 32-bit overflow: the checks that come before the map.
    // Without a size the range is the single address.
    ValueResult<AddressRange> checkAccessRange(uint32_t address, std::optional<size_t> size,
                                               const std::string& generalMessage) const;
    // Start and length must be multiples of the block's minimum access size.
    static VoidResult checkAlignment(uint32_t address, std::optional<size_t> size, uint32_t minimumDataSize,
                                     const std::string& generalMessage);

    // The largest multiple of the minimum that fits one payload of the current
    // link and the block's maximum; 0 when not even one minimum fits.
    uint32_t getPacketSize(uint32_t minimumDataSize, uint32_t maximumDataSize) const;

    // Whole transfers for an access that passed the checks. They take the access lock.
    VoidResult readChecked(std::span<uint8_t> data, uint32_t address, uint32_t minimumDataSize,
                           uint32_t maximumDataSize, ProgressTask progress);
    VoidResult writeChecked(std::span<const uint8_t> data, uint32_t address, uint32_t minimumDataSize,
                            uint32_t maximumDataSize, ProgressTask progress,
                            PayloadVisibility visibility = PayloadVisibility::VISIBLE);
    VoidResult writeFlashChecked(std::span<const uint8_t> data, uint32_t address, uint32_t minimumDataSize,
                                 uint32_t maximumDataSize, const Timeout& timeout, ProgressTask progress,
                                 PayloadVisibility visibility = PayloadVisibility::VISIBLE);
    ValueResult<std::vector<uint8_t>> readSomeChecked(uint32_t address, uint32_t blockLastAddress,
                                                      uint32_t minimumDataSize, uint32_t maximumDataSize,
                                                      ProgressTask progress);

    // The read loop; the caller holds the access lock.
    VoidResult readDataImpl(std::span<uint8_t> data, uint32_t address, uint32_t packetSize, ProgressTask progress);
    // The write loop; the caller holds the access lock.
    VoidResult writeDataImpl(std::span<const uint8_t> data, uint32_t address, const Timeout& timeout,
                             uint32_t packetSize, Timeout& busyTime, ErrorHistory& errorHistory,
                             ProgressTask progress, PayloadVisibility visibility = PayloadVisibility::VISIBLE);
    // After one failed packet: OK sends it again, an error ends the transfer.
    VoidResult handleErrorResponse(const VoidResult& response, ErrorHistory& errorHistory, Timeout& busyTime,
                                   const std::string& generalMessage);

    static VoidResult createCancelledError(const std::string& generalMessage);

    std::shared_ptr<ProtocolInterfaceTCSI> m_protocolInterface;
    // Shared for ordinary transfers, exclusive for flash writes and device-file commands.
    std::shared_mutex m_accessLock;
    std::shared_ptr<Status> m_status;
    const AddressRange m_statusRange;

private:
    // Sends one packet until it succeeds, the retry policy gives up or the task is
    // cancelled; every attempt counts in the error history.
    template <typename Send>
    VoidResult sendPacket(Send&& send, ErrorHistory& errorHistory, Timeout& busyTime, const ProgressTask& progress,
                          const std::string& generalMessage);
    VoidResult writeFlashSector(std::span<const uint8_t> sector, uint32_t sectorAddress, uint32_t minimumDataSize,
                                uint32_t packetSize, const Timeout& timeout, Timeout& busyTime,
                                ErrorHistory& errorHistory, ProgressTask& progress, PayloadVisibility visibility);
    // Latches the status word when the packet holds all four of its bytes.
    void captureStatusWord(std::span<const uint8_t> packet, uint32_t packetAddress);
    // getPacketSize, refusing 0 with the given general message.
    ValueResult<uint32_t> getCheckedPacketSize(uint32_t minimumDataSize, uint32_t maximumDataSize,
                                               const std::string& generalMessage) const;

    std::optional<uint32_t> m_pendingStatusWord;
    mutable DeadlockDetectionMutex m_statusMutex;
};

} // namespace core::connection

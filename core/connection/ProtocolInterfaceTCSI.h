#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/DeadlockDetectionMutex.h"
#include "core/ElapsedTimer.h"
#include "core/ValueResult.h"
#include "core/connection/IDataLinkInterface.h"
#include "core/connection/IProtocolInterface.h"
#include "core/connection/IWirePacedLink.h"
#include "core/connection/PayloadVisibility.h"
#include "core/connection/Status.h"
#include "core/connection/TCSIPacket.h"

namespace core::connection {

// TCSI request/response exchanges with one camera over one link. Every call runs
// on the caller's thread and holds the engine's mutex for its whole exchange, so
// one request at most is outstanding. The time-out of a call bounds the whole
// exchange; a failed answer waits the rest of it out before stale input is dropped.
// On a paced link the host sleeps through the wire time of request and answer,
// at most half the time-out, before it waits on the link for the answer.
// Retry policy is the caller's. During a secret exchange no log line shows a
// payload byte sent or received, the link's own lines included.
class ProtocolInterfaceTCSI : public IProtocolInterface {
public:
    enum class PayloadSizeValidation { EXACT = 0, AT_MOST = 1 };

    using Timeout = std::chrono::nanoseconds;

    explicit ProtocolInterfaceTCSI(const std::shared_ptr<Status>& status);

    // An empty pointer disconnects. Clears the no-answer count and the lost flag;
    // packet ids keep running.
    void setDataLinkInterface(const std::shared_ptr<IDataLinkInterface>& link);
    const std::shared_ptr<IDataLinkInterface>& getDataLinkInterface() const { return m_link; }
    const std::shared_ptr<Status>& getStatus() const { return m_status; }

    void markConnectionLost();
    // The engine's own flag: 3 straight unanswered exchanges or markConnectionLost().
    bool isConnectionLost() const { return m_connectionLost.load(); }

    // Largest payload of one request or answer on the current link: 0..255.
    uint32_t getMaxDataSize() const override;

    // Sleeps `wait` (if positive), then drops the link's pending input.
    void dropPendingData(const Timeout& wait);

    // Both refuse more than getMaxDataSize() bytes before anything is sent.
    VoidResult readData(std::span<uint8_t> data, uint32_t address, const Timeout& timeout) override;
    VoidResult writeData(std::span<const uint8_t> data, uint32_t address, const Timeout& timeout) override;
    VoidResult writeData(std::span<const uint8_t> data, uint32_t address, const Timeout& timeout,
                         PayloadVisibility visibility);
    VoidResult writeFlashBurstStart(uint32_t address, uint32_t count, const Timeout& timeout);
    VoidResult writeFlashBurstEnd(uint32_t address, const Timeout& timeout);

    ValueResult<std::vector<uint8_t>> readBus(uint32_t address, std::span<const uint8_t> registerAddress,
                                              uint8_t length, const Timeout& timeout);
    VoidResult writeBus(uint32_t address, std::span<const uint8_t> registerAddress, std::span<const uint8_t> data,
                        const Timeout& timeout, PayloadVisibility visibility = PayloadVisibility::VISIBLE);

    // File commands check paths and data against the count byte (255) only; callers
    // size them by getMaxDataSize().
    // The value is the size of the opened file.
    ValueResult<uint32_t> fileOpen(uint32_t flags, std::span<const uint8_t> path, const Timeout& timeout);
    VoidResult fileClose(const Timeout& timeout);
    // Up to `size` bytes; fewer at the end of the file.
    ValueResult<std::vector<uint8_t>> fileRead(uint8_t size, const Timeout& timeout);
    VoidResult fileWrite(std::span<const uint8_t> data, const Timeout& timeout,
                         PayloadVisibility visibility = PayloadVisibility::VISIBLE);
    VoidResult fileSeek(int32_t offset, uint8_t origin, const Timeout& timeout);
    ValueResult<uint32_t> fileTell(const Timeout& timeout);
    VoidResult fileRemove(std::span<const uint8_t> path, const Timeout& timeout);
    VoidResult fileMkdir(std::span<const uint8_t> path, const Timeout& timeout);
    // Passed on as the device sends them.
    ValueResult<std::pair<uint32_t, uint32_t>> fileFsStat(const Timeout& timeout);

    static ValueResult<TCSIPacket> createResponseError(const std::string& text, const std::string& detail,
                                                       const ResultSpecificInfo* info);

private:
    uint8_t nextPacketId();
    // One exchange; the caller holds the mutex and has checked for a link. On success
    // the answer is in m_answer until the next exchange.
    VoidResult exchange(const TCSIPacket& request, uint32_t address, uint32_t dataSize, const Timeout& timeout,
                        const std::string& text, PayloadSizeValidation validation, PayloadVisibility visibility);
    VoidResult writeDataImpl(const TCSIPacket& request, uint32_t address, const Timeout& timeout,
                             PayloadVisibility visibility = PayloadVisibility::VISIBLE);
    // Remove and mkdir: a path, an empty answer.
    VoidResult pathCommand(std::span<const uint8_t> path, const Timeout& timeout, const std::string& general,
                           const std::string& what, TCSIPacket (*factory)(uint8_t, std::span<const uint8_t>));
    // One answer frame into m_answer.
    VoidResult receiveResponsePacket(const ElapsedTimer& timer, const std::string& text);
    // The matching answer into m_answer.
    VoidResult receiveResponse(uint8_t packetId, uint32_t address, uint32_t dataSize, const Timeout& timeout,
                               const std::string& text, PayloadSizeValidation validation);

    std::shared_ptr<IDataLinkInterface> m_link;
    // m_link when it knows its wire's pace, else null.
    IWirePacedLink* m_pacedLink = nullptr;
    const std::shared_ptr<Status> m_status;
    uint8_t m_lastPacketId = 0;
    uint64_t m_straightNoResponseCount = 0;
    std::atomic<bool> m_connectionLost{false};
    DeadlockDetectionMutex m_mutex;
    // Requests of reads, writes and bursts, and every answer, are built and read into
    // these two packets, whose memory stays from one exchange to the next.
    TCSIPacket m_request;
    TCSIPacket m_answer;
};

} // namespace core::connection

/*
 * Stands in for a data link in engine tests. write stores each frame in written and, if a
 * responder is set, appends the responder's bytes to input, which read drains from the front.
 * Tests set the public fields directly. writeFailure makes writes fail before the frame is
 * recorded, and maxDataSize is what the link reports. drops counts dropPendingData calls, so a
 * test can tell whether the engine drained the line.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Format.h"
#include "core/connection/IDataLinkInterface.h"
#include "core/connection/TCSIPacket.h"

namespace testutil {

// A link without a wire: every written frame goes to a responder, whose bytes
// become the input. A read that finds too few bytes takes what there is and
// fails at once as a timed-out serial read would, without waiting.
class MemoryLink : public core::connection::IDataLinkInterface {
public:
    using Bytes = std::vector<uint8_t>;
    using Responder = std::function<Bytes(const core::connection::TCSIPacket& request)>;

    bool isOpened() const override { return opened; }
    void closeConnection() override { opened = false; }
    size_t getMaxDataSize() const override { return maxDataSize; }

    core::VoidResult read(std::span<uint8_t> data, const std::chrono::nanoseconds& timeout) override {
        // A short read still uses up what was there. With 3 bytes queued and 5 asked, the 3 are
        // taken and the read fails with TRANSMISSION_FAILED; with none queued it fails with
        // NO_RESPONSE.
        const size_t available = std::min(data.size(), input.size());
        for (size_t i = 0; i < available; ++i) {
            data[i] = input.front();
            input.pop_front();
        }
        if (available == data.size()) {
            return core::VoidResult::createOk();
        }
        // The detail gives the timeout in whole milliseconds, truncated by integer division: 20ms
        // prints 20.
        return core::VoidResult::createError(
            "Read error", utils::format("uart timed out: {} ms", timeout.count() / 1'000'000),
            available == 0 ? &core::connection::INFO_NO_RESPONSE : &core::connection::INFO_TRANSMISSION_FAILED);
    }

    core::VoidResult write(std::span<const uint8_t> data, const std::chrono::nanoseconds&) override {
        // Stays set, so every write fails until the test clears it. Failed frames are not
        // recorded, and the responder is not called.
        if (writeFailure) {
            return *writeFailure;
        }
        written.emplace_back(data.begin(), data.end());
        if (responder) {
            const Bytes answer = responder(core::connection::TCSIPacket(written.back()));
            input.insert(input.end(), answer.begin(), answer.end());
        }
        return core::VoidResult::createOk();
    }

    void dropPendingData() override {
        input.clear();
        ++drops;
    }

    bool isConnectionLost() const override { return false; }

    bool opened = true;
    // Unbounded by default; tests lower it to check how the engine derives its payload limit.
    size_t maxDataSize = std::numeric_limits<size_t>::max();
    Responder responder;
    std::optional<core::VoidResult> writeFailure;
    std::vector<Bytes> written;
    std::deque<uint8_t> input;
    int drops = 0;
};

} // namespace testutil

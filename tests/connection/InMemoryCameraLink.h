#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "core/connection/IDataLinkInterface.h"
#include "core/connection/TCSIPacket.h"

namespace testing_support {

// A camera behind a link that lives in memory: every request frame is answered at
// once from a flat memory, unless a scripted action says otherwise. Failures that
// the engine does not wait out (failed request writes, error statuses) keep the
// tests fast; NO_ANSWER costs the engine its whole time-out.
class InMemoryCameraLink : public core::connection::IDataLinkInterface {
public:
    enum class Action {
        ANSWER,
        BUSY,           // "CAMERA NOT READY"
        WRONG_ADDRESS,  // "WRONG ADDRESS"
        LOST_WRITE,     // the request cannot be written: no response
        GARBLED_WRITE,  // the request cannot be written: transmission failed
        NO_ANSWER,      // the camera keeps silent
    };

    struct Request {
        uint8_t command;
        uint32_t address;
        std::vector<uint8_t> payload;
        Action action;
    };

    explicit InMemoryCameraLink(size_t maxFrameSize = 8 + 255) : m_maxFrameSize(maxFrameSize) {}

    bool isOpened() const override { return true; }
    void closeConnection() override {}
    size_t getMaxDataSize() const override { return m_maxFrameSize; }
    bool isConnectionLost() const override { return false; }
    void dropPendingData() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_input.clear();
    }

    core::VoidResult write(std::span<const uint8_t> frame, const std::chrono::nanoseconds&) override;
    core::VoidResult read(std::span<uint8_t> data, const std::chrono::nanoseconds&) override;

    // Taken one per request before the rule; the rule decides when the script is empty.
    void script(std::initializer_list<Action> actions);
    void setRule(std::function<Action(const Request&)> rule);
    // Runs after each request was recorded, before it is answered.
    void setOnRequest(std::function<void(const Request&)> hook);

    std::vector<Request> requests() const;
    std::vector<Request> requests(uint8_t command) const;
    void clearRequests();

    void poke(uint32_t address, std::span<const uint8_t> bytes);
    std::vector<uint8_t> peek(uint32_t address, size_t size) const;

private:
    const size_t m_maxFrameSize;
    mutable std::mutex m_mutex;
    std::deque<Action> m_script;
    std::function<Action(const Request&)> m_rule;
    std::function<void(const Request&)> m_onRequest;
    std::vector<Request> m_requests;
    std::map<uint32_t, uint8_t> m_memory;
    std::deque<uint8_t> m_input;
};

} // namespace testing_support

/*
 * Plays a camera over a link held in memory. write parses each request frame as a TCSI packet and
 * records it with the action that decides its fate. It then queues the answer bytes that later
 * read calls take from the front. The action comes from the scripted queue first, then from the
 * rule, and otherwise is ANSWER. ANSWER serves READ from a sparse byte map, where addresses never
 * set read as 0, and stores WRITE payloads there; poke and peek set and inspect that same map. One
 * mutex guards all state, but the request hook runs without it, so the hook can call back into the
 * link.
 */
#include "tests/connection/InMemoryCameraLink.h"

#include <utility>

using core::connection::TCSIPacket;

namespace testing_support {

core::VoidResult InMemoryCameraLink::write(std::span<const uint8_t> frame, const std::chrono::nanoseconds&) {
    // The whole frame is copied into a packet for parsing, and command, address and payload are
    // taken from it. ANSWER is the action kept when neither the script nor the rule sets one.
    const TCSIPacket request(std::vector<uint8_t>(frame.begin(), frame.end()));
    Request recorded{request.getStatusOrCommand(), request.getAddress(),
                     std::vector<uint8_t>(request.getPayloadData().begin(), request.getPayloadData().end()),
                     Action::ANSWER};
    std::function<void(const Request&)> hook;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The script wins over the rule. With script {BUSY} and a rule set, the first request gets
        // BUSY and every later one goes to the rule.
        if (!m_script.empty()) {
            recorded.action = m_script.front();
            m_script.pop_front();
        } else if (m_rule) {
            recorded.action = m_rule(recorded);
        }
        // Recorded with its final action, so tests can tell refused requests from answered ones.
        m_requests.push_back(recorded);
        // The hook is copied under the lock and called after the lock is released. The mutex is
        // not recursive, so a hook that calls script, poke or requests would otherwise deadlock.
        hook = m_onRequest;
    }
    if (hook) {
        hook(recorded);
    }

    // The lock is taken again for m_memory and m_input, which the hook may have changed through
    // poke or dropPendingData.
    std::lock_guard<std::mutex> guard(m_mutex);
    const uint8_t id = request.getPacketId();
    TCSIPacket answer;
    switch (recorded.action) {
    // Both write failures return before anything is queued, so the engine gets the error from
    // write itself and no answer bytes are left behind.
    case Action::LOST_WRITE:
        return core::VoidResult::createError("Unable to write!", "write timed out",
                                             &core::connection::INFO_NO_RESPONSE);
    case Action::GARBLED_WRITE:
        return core::VoidResult::createError("Unable to write!", "write failed",
                                             &core::connection::INFO_TRANSMISSION_FAILED);
    // Succeeds but queues nothing, so the engine's next read finds no bytes and times out.
    case Action::NO_ANSWER:
        return core::VoidResult::createOk();
    case Action::BUSY:
        answer = TCSIPacket::createErrorResponse(id, recorded.address, TCSIPacket::Status::CAMERA_NOT_READY);
        break;
    case Action::WRONG_ADDRESS:
        answer = TCSIPacket::createErrorResponse(id, recorded.address, TCSIPacket::Status::WRONG_ADDRESS);
        break;
    case Action::ANSWER:
        // For READ the first payload byte is the count. Payload {4} at address 0x10 answers the
        // bytes of 0x10..0x13, with unset ones as 0. A READ with an empty payload falls through to
        // the plain OK answer.
        if (recorded.command == TCSIPacket::READ && !recorded.payload.empty()) {
            std::vector<uint8_t> bytes(recorded.payload[0]);
            for (size_t i = 0; i < bytes.size(); ++i) {
                // The sum is cast to uint32_t, so reads past 0xFFFFFFFF wrap round to address 0.
                auto found = m_memory.find(static_cast<uint32_t>(recorded.address + i));
                bytes[i] = found == m_memory.end() ? 0 : found->second;
            }
            answer = TCSIPacket::createOkResponse(id, recorded.address, bytes);
        } else {
            // WRITE stores every payload byte from the address on. Any other command, such as file
            // or bus ones, changes no memory and gets an OK with no data.
            if (recorded.command == TCSIPacket::WRITE) {
                for (size_t i = 0; i < recorded.payload.size(); ++i) {
                    m_memory[static_cast<uint32_t>(recorded.address + i)] = recorded.payload[i];
                }
            }
            answer = TCSIPacket::createOkResponse(id, recorded.address, {});
        }
        break;
    }
    // Appended behind any bytes left unread from earlier requests.
    const std::vector<uint8_t>& bytes = answer.getPacketData();
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    return core::VoidResult::createOk();
}

core::VoidResult InMemoryCameraLink::read(std::span<uint8_t> data, const std::chrono::nanoseconds&) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // All or nothing: a read asking for more bytes than are queued takes none. It fails at once as
    // a timeout, without waiting.
    if (m_input.size() < data.size()) {
        return core::VoidResult::createError("Unable to read!", "read timed out", &core::connection::INFO_NO_RESPONSE);
    }
    for (uint8_t& byte : data) {
        byte = m_input.front();
        m_input.pop_front();
    }
    return core::VoidResult::createOk();
}

void InMemoryCameraLink::script(std::initializer_list<Action> actions) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_script.insert(m_script.end(), actions.begin(), actions.end());
}

void InMemoryCameraLink::setRule(std::function<Action(const Request&)> rule) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_rule = std::move(rule);
}

void InMemoryCameraLink::setOnRequest(std::function<void(const Request&)> hook) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_onRequest = std::move(hook);
}

std::vector<InMemoryCameraLink::Request> InMemoryCameraLink::requests() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests;
}

// Filters the copy returned by requests(), which takes the lock, so the filtering runs unlocked on
// that copy.
std::vector<InMemoryCameraLink::Request> InMemoryCameraLink::requests(uint8_t command) const {
    std::vector<Request> matching;
    for (const Request& request : requests()) {
        if (request.command == command) {
            matching.push_back(request);
        }
    }
    return matching;
}

void InMemoryCameraLink::clearRequests() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_requests.clear();
}

// Wraps like write does: bytes past the top of the 32-bit space continue from address 0.
void InMemoryCameraLink::poke(uint32_t address, std::span<const uint8_t> bytes) {
    std::lock_guard<std::mutex> guard(m_mutex);
    for (size_t i = 0; i < bytes.size(); ++i) {
        m_memory[static_cast<uint32_t>(address + i)] = bytes[i];
    }
}

// Unset addresses read as 0, the same value ANSWER gives a READ.
std::vector<uint8_t> InMemoryCameraLink::peek(uint32_t address, size_t size) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        auto found = m_memory.find(static_cast<uint32_t>(address + i));
        bytes[i] = found == m_memory.end() ? 0 : found->second;
    }
    return bytes;
}

} // namespace testing_support

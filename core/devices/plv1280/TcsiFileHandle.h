#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core/connection/ProtocolInterfaceTCSI.h"

namespace core::connection {

// One open device file. Copies share the state; when the last one goes, a file
// still open is closed (result ignored) and the device interface's lock released.
// A handle lives only inside the whole-file operation that opened it.
class TcsiFileHandle {
public:
    struct State {
        // Kept alive while the file is open.
        std::shared_ptr<ProtocolInterfaceTCSI> protocolInterface;
        // The device interface's lock, owned exclusively from the open on.
        std::unique_lock<std::shared_mutex> lock;
        // What a read of the file or listing delivers, as the open reply said.
        uint32_t size = 0;
        bool open = false;

        State(std::shared_ptr<ProtocolInterfaceTCSI> protocol, std::unique_lock<std::shared_mutex> ownedLock,
              uint32_t announcedSize);
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        // The device closed the file, or a close succeeded.
        void markClosed();
    };

    TcsiFileHandle() = default;
    explicit TcsiFileHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    State* getState() const { return m_state.get(); }
    bool isOpen() const { return m_state && m_state->open; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace core::connection

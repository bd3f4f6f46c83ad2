/*
 * Builds and tears down the shared state of an open device file: the state starts open and holding
 * the interface lock, and its destructor closes a file still open before releasing the lock.
 */
#include "core/devices/plv1280/TcsiFileHandle.h"

#include <chrono>
#include <utility>

namespace core::connection {

TcsiFileHandle::State::State(std::shared_ptr<ProtocolInterfaceTCSI> protocol,
                             std::unique_lock<std::shared_mutex> ownedLock, uint32_t announcedSize)
    : protocolInterface(std::move(protocol)), lock(std::move(ownedLock)), size(announcedSize), open(true) {}

TcsiFileHandle::State::~State() {
    if (open && protocolInterface) {
        // A failed close of the whole-file operation gets a second chance here.
        (void)protocolInterface->fileClose(std::chrono::seconds(5));
    }
    // Released only after the close attempt, so no other access reaches the device while the file
    // may still be open.
    if (lock.owns_lock()) {
        lock.unlock();
    }
    protocolInterface.reset();
}

void TcsiFileHandle::State::markClosed() {
    open = false;
    if (lock.owns_lock()) {
        lock.unlock();
    }
}

} // namespace core::connection

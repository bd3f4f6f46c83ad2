/*
 * Gives the file-system tests a PLV1280 device object built from an engine and a status, plus a
 * deterministic byte generator for payloads. DeviceUnderTest uses the MAIN_USER memory map and
 * adds only a check of whether its access lock is free.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/Status.h"
#include "core/devices/plv1280/DeviceInterfacePlv1280.h"
#include "core/devices/plv1280/DevicesPlv1280.h"

namespace plvtest {

// The PLV1280 device object with a look at its access lock.
class DeviceUnderTest : public core::connection::DeviceInterfacePlv1280 {
public:
    DeviceUnderTest(std::shared_ptr<core::connection::ProtocolInterfaceTCSI> engine,
                    std::shared_ptr<core::connection::Status> status)
        : core::connection::DeviceInterfacePlv1280(LITTLE, std::move(engine),
                                 core::connection::MemorySpacePlv1280::getDeviceSpace(core::DevicesPlv1280::MAIN_USER),
                                 std::move(status)) {}

    bool isLockFree() {
        // try_lock does not wait, so a lock left held by a transfer gives false instead of hanging
        // the test.
        if (!m_accessLock.try_lock()) {
            return false;
        }
        m_accessLock.unlock();
        return true;
    }
};

// Byte i is seed + 7i modulo 256; for example pattern(3, 1) gives 1, 8, 15, so a dropped or
// reordered chunk changes the result.
inline std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

} // namespace plvtest

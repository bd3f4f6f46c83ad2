#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/devices/plv1280/ITcsiBusDeviceInterface.h"
#include "core/devices/plv1280/TcsiFileSystemOperations.h"

namespace core::connection {

// Adds bus pass-through to a TCSI device interface B. A bus access holds B's
// access lock shared for its one exchange, like a register access.
template <typename B>
class TcsiBusDeviceInterfaceBase : public B, public ITcsiBusDeviceInterface {
public:
    using B::B;

    ValueResult<std::vector<uint8_t>> readBus(uint32_t busAddress, std::span<const uint8_t> registerAddress,
                                              uint8_t count) override {
        return TcsiFileSystemOperations::readBus({this->m_protocolInterface, this->m_accessLock}, busAddress,
                                                 registerAddress, count);
    }
    VoidResult writeBus(uint32_t busAddress, std::span<const uint8_t> registerAddress,
                        std::span<const uint8_t> data) override {
        return TcsiFileSystemOperations::writeBus({this->m_protocolInterface, this->m_accessLock}, busAddress,
                                                  registerAddress, data);
    }
};

} // namespace core::connection

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/Result.h"
#include "core/ValueResult.h"

namespace core::connection {

// Pass-through to the devices on the camera's I2C and SPI buses. One exchange per
// call, no retry; the limits are those of the TCSI bus commands.
class ITcsiBusDeviceInterface {
public:
    virtual ~ITcsiBusDeviceInterface() = default;

    virtual ValueResult<std::vector<uint8_t>> readBus(uint32_t busAddress, std::span<const uint8_t> registerAddress,
                                                      uint8_t count) = 0;
    virtual VoidResult writeBus(uint32_t busAddress, std::span<const uint8_t> registerAddress,
                                std::span<const uint8_t> data) = 0;
};

} // namespace core::connection

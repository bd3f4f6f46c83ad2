#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "core/Result.h"

namespace core::connection {

// A device protocol: memory reads and writes of at most getMaxDataSize() bytes.
class IProtocolInterface {
public:
    virtual ~IProtocolInterface() = default;

    virtual uint32_t getMaxDataSize() const = 0;
    virtual VoidResult readData(std::span<uint8_t> data, uint32_t address,
                                const std::chrono::nanoseconds& timeout) = 0;
    virtual VoidResult writeData(std::span<const uint8_t> data, uint32_t address,
                                 const std::chrono::nanoseconds& timeout) = 0;
};

} // namespace core::connection

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/Baudrate.h"
#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/IStream.h"

namespace core::connection {

// A byte link to a camera. Links are shared objects, held by std::shared_ptr.
// Transfers run on the calling thread; callers serialise them (one at a time per link).
class IDataLinkInterface {
public:
    virtual ~IDataLinkInterface() = default;

    virtual bool isOpened() const = 0;
    virtual void closeConnection() = 0;
    // Largest frame in bytes; the largest size_t value means no limit.
    virtual size_t getMaxDataSize() const = 0;
    // OK only when the whole span was filled within the timeout.
    virtual VoidResult read(std::span<uint8_t> data, const std::chrono::nanoseconds& timeout) = 0;
    // OK only when the whole span was sent within the timeout.
    virtual VoidResult write(std::span<const uint8_t> data, const std::chrono::nanoseconds& timeout) = 0;
    // Discards input that arrived but was not read.
    virtual void dropPendingData() = 0;
    // True once the device was seen gone; safe from any thread.
    virtual bool isConnectionLost() const = 0;
};

class IDataLinkWithBaudrate : public IDataLinkInterface {
public:
    virtual ValueResult<Baudrate::Item> getBaudrate() const = 0;
    virtual VoidResult setBaudrate(Baudrate::Item baudrate) = 0;
};

} // namespace core::connection

namespace core {

// The contract between the host and a transport plug-in's link.
class IDataLinkWithBaudrateAndStreamSource : public connection::IDataLinkWithBaudrate, public IStreamSource {};

} // namespace core

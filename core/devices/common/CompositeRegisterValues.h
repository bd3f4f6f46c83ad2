#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/AddressRange.h"
#include "core/connection/IDeviceInterface.h"

// Registers that hold two settings in one 32-bit word. Each member is a result of
// its own, so one can hold an error while the other holds a value. Shared by the
// ZNT models and the PLV1280.
namespace core {

// Contrast in bits 0-13 (the first 16-bit half), brightness in bits 16-29; the
// other bits are ignored on read and written as 0.
struct Conbright {
    ValueResult<uint32_t> contrast{0u};
    ValueResult<uint32_t> brightness{0u};

    bool operator==(const Conbright&) const = default;

    static ValueResult<Conbright> read(connection::IDeviceInterface* device, const connection::AddressRange& range);
    // Nothing is written while a member holds an error: the first one is the result.
    static VoidResult write(connection::IDeviceInterface* device, const connection::AddressRange& range,
                            const Conbright& value);
    // "contrast OK\nbrightness Err": which members are valid, not their values.
    static std::string toString(const Conbright& value);
};

// Vertical flip in bit 0, horizontal in bit 1; the other bits written as 0.
struct ImageFlip {
    ValueResult<bool> flipImageVertically{false};
    ValueResult<bool> flipImageHorizontally{false};

    bool operator==(const ImageFlip&) const = default;

    static ValueResult<ImageFlip> read(connection::IDeviceInterface* device, const connection::AddressRange& range);
    static VoidResult write(connection::IDeviceInterface* device, const connection::AddressRange& range,
                            const ImageFlip& value);
    static std::string toString(const ImageFlip& value);
};

// One "label OK" or "label Err" line per pair, joined with "\n".
std::string compositeValueString(const std::vector<std::pair<std::string, VoidResult>>& members);

} // namespace core

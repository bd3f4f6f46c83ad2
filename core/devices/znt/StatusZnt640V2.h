#pragma once

#include <cstdint>
#include <optional>

#include "core/DeviceType.h"
#include "core/devices/znt/StatusZnt640.h"

namespace core {

// The ZNT640V2 STATUS word: the ZNT640's bits and text, with the V2 device types.
class StatusZnt640V2 : public StatusZnt640 {
public:
    StatusZnt640V2() = default;
    explicit StatusZnt640V2(uint32_t word) : StatusZnt640(word) {}

    std::optional<DeviceType> getDeviceType() const;

    bool operator==(const StatusZnt640V2&) const = default;
};

} // namespace core

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/DeviceType.h"
#include "core/ImageData.h"

namespace core {

// The three device types of the ZNT640V2, distinct from the ZNT640's.
struct DevicesZnt640V2 {
    static const DeviceType MAIN_USER;
    static const DeviceType MAIN_ADMIN;
    static const DeviceType LOADER;

    // The model a firmware package must name.
    static constexpr std::string_view DEVICE_NAME = "ZNT640V2";

    // 640 x 480 in main firmware, 0 x 0 otherwise.
    static Size getSizeInPixels(DeviceType type);
    // The STATUS device-type field: 1 MAIN_USER, 2 MAIN_ADMIN, 3 LOADER, else none.
    static std::optional<DeviceType> fromStatusField(uint32_t field);
};

} // namespace core

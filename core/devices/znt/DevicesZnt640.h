#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/DeviceType.h"
#include "core/ImageData.h"

namespace core {

// The three device types of the ZNT640, registered at load time in this order.
struct DevicesZnt640 {
    static const DeviceType MAIN_USER;
    static const DeviceType MAIN_ADMIN;
    static const DeviceType LOADER;

    // The model a firmware package must name.
    static constexpr std::string_view DEVICE_NAME = "ZNT640";

    // 640 x 480 in main firmware, 0 x 0 otherwise (the loader streams nothing).
    static Size getSizeInPixels(DeviceType type);
    // The STATUS device-type field: 1 MAIN_USER, 2 MAIN_ADMIN, 3 LOADER, else none.
    static std::optional<DeviceType> fromStatusField(uint32_t field);

    // The same rules over any ZNT model's three types.
    static Size sizeInPixelsOf(DeviceType type, DeviceType mainUser, DeviceType mainAdmin);
    static std::optional<DeviceType> typeOfStatusField(uint32_t field, DeviceType mainUser, DeviceType mainAdmin,
                                                       DeviceType loader);
};

} // namespace core

#pragma once

#include <cstdint>
#include <string_view>

#include "core/DeviceType.h"
#include "core/ImageData.h"

namespace core {

// Constants of the PLV1280 model. The device types are registered when the
// module loads, MAIN_USER first; the PLV1280 has no loader device type.
struct DevicesPlv1280 {
    static const DeviceType MAIN_USER;
    static const DeviceType MAIN_ADMIN;

    // Sensor size in pixels.
    static constexpr uint32_t WIDTH = 1280;
    static constexpr uint32_t HEIGHT = 1024;
    // Compared with the device named in a firmware package.
    static constexpr std::string_view DEVICE_NAME = "PLV1280";

    // The same for every device type; the argument is not looked at.
    static Size getSizeInPixels(const DeviceType& deviceType);
};

} // namespace core

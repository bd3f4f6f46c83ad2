#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "core/DeviceType.h"
#include "core/ImageData.h"
#include "core/devices/common/TriggerDescriptor.h"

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

// The steps of a firmware update, each a value written to TRIGGER; allowed in user and
// in administrator mode. Built right after the device types, which every row holds.
struct UpdateTriggerPlv1280 {
    enum Item : uint32_t {
        APPLY_UPDATE = 0,      // apply the uploaded firmware package
        ENTER_UPDATE_MODE = 1,
        EXIT_UPDATE_MODE = 2,
    };
    static const std::map<Item, TriggerDescriptor> ALL_ITEMS;
};

} // namespace core

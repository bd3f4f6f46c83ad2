#pragma once

// The set in the camera target's ZNT640V2 slot. Until the ZNT640V2 property set
// is part of the build, the slot holds a second ZNT640 set: it never answers a
// ZNT640V2 core (its identifier is refused), but every operation of the target
// keeps its place and its order for it.
#if __has_include("core/devices/znt/PropertiesZnt640V2.h")
#include "core/devices/znt/PropertiesZnt640V2.h"

namespace core::target {
using Znt640V2Set = PropertiesZnt640V2;
using Znt640V2Devices = DevicesZnt640V2;
} // namespace core::target
#else
#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/PropertiesZnt640.h"

namespace core::target {
using Znt640V2Set = PropertiesZnt640;
struct Znt640V2Devices {
    static constexpr std::string_view DEVICE_NAME = "ZNT640V2";
};
} // namespace core::target
#endif

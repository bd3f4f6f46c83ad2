#pragma once

#include <optional>
#include <string>

#include "core/connection/VideoDeviceLookup.h"

// Where a UART link's video comes from on a machine without the adapter's V4L2 node:
// TESKPY_VIDEO_DEVICE=PATH[,FORMAT], read at every stream creation. PATH is what
// FFmpeg opens and FORMAT its input format ("v4l2" when absent). Unset or empty, the
// V4L2 card-name lookup runs.
namespace python {

inline constexpr const char* VIDEO_DEVICE_VARIABLE = "TESKPY_VIDEO_DEVICE";

// The device a value of the variable names; nothing for an empty value.
std::optional<core::connection::VideoDevice> parseVideoDeviceVariable(const std::string& value);

// Installs, once per process, the default finder of the links that read the variable.
void installVideoDeviceFinder();

} // namespace python

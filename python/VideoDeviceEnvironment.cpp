/*
 * Parses the video device variable and installs, once per process, a default finder that consults
 * it before the card-name lookup. The finder reads the environment on every call, so setting or
 * clearing the variable after installation still takes effect for later streams.
 */
#include "python/VideoDeviceEnvironment.h"

#include <cstdlib>
#include <mutex>

namespace python {

std::optional<core::connection::VideoDevice> parseVideoDeviceVariable(const std::string& value) {
    if (value.empty()) {
        return std::nullopt;
    }
    // The last comma splits: a path may hold commas, an FFmpeg format name does not.
    const std::size_t comma = value.rfind(',');
    if (comma == std::string::npos) {
        return core::connection::VideoDevice{value, core::connection::V4L2_INPUT_FORMAT};
    }
    // "/dev/video0," gives that path with the default format; "a,b,c" gives the path "a,b" and the
    // format "c".
    std::string format = value.substr(comma + 1);
    if (format.empty()) {
        format = core::connection::V4L2_INPUT_FORMAT;
    }
    return core::connection::VideoDevice{value.substr(0, comma), format};
}

void installVideoDeviceFinder() {
    static std::once_flag installed;
    // call_once makes repeated or concurrent calls install the finder only once.
    std::call_once(installed, [] {
        core::connection::setDefaultVideoDeviceFinder([](const std::string& searchText) {
            const char* value = std::getenv(VIDEO_DEVICE_VARIABLE);
            // A null from getenv becomes an empty string, which parses to nothing and falls
            // through to the card-name lookup.
            if (const auto device = parseVideoDeviceVariable(value ? value : "")) {
                return *device;
            }
            return core::connection::findVideoDeviceNameWithFormat(searchText);
        });
    });
}

} // namespace python

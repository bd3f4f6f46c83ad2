#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace core::connection {

// V4L2 nodes are numbered 0 to 63.
constexpr int VIDEO_NODE_COUNT = 64;
// V4L2 card names are fixed 32-byte fields, zero bytes after the name included.
constexpr std::size_t VIDEO_CARD_NAME_SIZE = 32;

inline const std::string VIDEO_NODE_PREFIX = "/dev/video";
inline const std::string V4L2_INPUT_FORMAT = "v4l2";

// A capture device: its path, then the FFmpeg input format that reads it.
using VideoDevice = std::pair<std::string, std::string>;

// Finds the capture device for a search text (the USB serial number of a link).
using VideoDeviceFinder = std::function<VideoDevice(const std::string& searchText)>;

// Whether a 32-byte card field holds the search text. The field is compared whole,
// trailing zero bytes included, so an empty text matches any card and a text longer
// than the field matches none.
bool videoCardNameMatches(std::string_view cardField, const std::string& searchText);

// The first node prefix + 0..63 whose card name holds the search text, with "v4l2";
// ("", "v4l2") when none does. The prefix is a seam for machines without V4L2.
VideoDevice findVideoDeviceNameWithFormat(const std::string& searchText,
                                          const std::string& nodePrefix = VIDEO_NODE_PREFIX);

// The process-wide finder that links without one of their own use: the V4L2 lookup
// above until a finder is installed; an empty finder puts the lookup back. Any thread.
void setDefaultVideoDeviceFinder(VideoDeviceFinder finder);
VideoDevice findDefaultVideoDevice(const std::string& searchText);

} // namespace core::connection

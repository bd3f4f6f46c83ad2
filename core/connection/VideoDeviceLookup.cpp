/*
 * Finds a V4L2 capture node by its card name and keeps one process-wide, replaceable finder.
 * queryCardName opens a node and asks the driver for its capabilities.
 * findVideoDeviceNameWithFormat tries the nodes prefix0 to prefix63 in order.
 * findDefaultVideoDevice uses the installed finder or falls back to that scan.
 */
#include "core/connection/VideoDeviceLookup.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/Format.h"

namespace core::connection {

namespace {

// Guarantees that copying VIDEO_CARD_NAME_SIZE bytes stays inside the card field.
static_assert(sizeof(v4l2_capability::card) == VIDEO_CARD_NAME_SIZE);

// The card field of the node, or nothing when it is no V4L2 device.
bool queryCardName(const std::string& path, std::string& card) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    v4l2_capability capability{};
    int status;
    // The query is retried while a signal interrupts it.
    do {
        status = ::ioctl(fd, VIDIOC_QUERYCAP, &capability);
    } while (status < 0 && errno == EINTR);
    ::close(fd);
    if (status < 0) {
        return false;
    }
    // All 32 bytes are kept, zero padding included, so the card string is always 32 characters
    // long.
    card.assign(reinterpret_cast<const char*>(capability.card), VIDEO_CARD_NAME_SIZE);
    return true;
}

// Function statics: a static initialiser of another file may install a finder.
struct DefaultFinder {
    std::mutex mutex;
    VideoDeviceFinder finder;
};

DefaultFinder& defaultFinder() {
    static DefaultFinder instance;
    return instance;
}

} // namespace

bool videoCardNameMatches(std::string_view cardField, const std::string& searchText) {
    return cardField.find(searchText) != std::string_view::npos;
}

VideoDevice findVideoDeviceNameWithFormat(const std::string& searchText, const std::string& nodePrefix) {
    std::string card;
    // The first match wins: if nodes 0 and 2 both match, prefix + "0" is returned.
    for (int node = 0; node < VIDEO_NODE_COUNT; ++node) {
        const std::string path = utils::format("{}{}", nodePrefix, node);
        if (queryCardName(path, card) && videoCardNameMatches(card, searchText)) {
            return {path, V4L2_INPUT_FORMAT};
        }
    }
    return {std::string(), V4L2_INPUT_FORMAT};
}

void setDefaultVideoDeviceFinder(VideoDeviceFinder finder) {
    DefaultFinder& current = defaultFinder();
    const std::lock_guard lock(current.mutex);
    current.finder = std::move(finder);
}

VideoDevice findDefaultVideoDevice(const std::string& searchText) {
    VideoDeviceFinder finder;
    {
        // A copy, so that a slow finder does not hold others back.
        DefaultFinder& current = defaultFinder();
        const std::lock_guard lock(current.mutex);
        finder = current.finder;
    }
    // An empty finder, never installed or installed empty, means the built-in V4L2 scan.
    return finder ? finder(searchText) : findVideoDeviceNameWithFormat(searchText);
}

} // namespace core::connection

#include "core/connection/VideoDeviceLookup.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "core/Format.h"

namespace core::connection {

namespace {

static_assert(sizeof(v4l2_capability::card) == VIDEO_CARD_NAME_SIZE);

// The card field of the node, or nothing when it is no V4L2 device.
bool queryCardName(const std::string& path, std::string& card) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    v4l2_capability capability{};
    int status;
    do {
        status = ::ioctl(fd, VIDIOC_QUERYCAP, &capability);
    } while (status < 0 && errno == EINTR);
    ::close(fd);
    if (status < 0) {
        return false;
    }
    card.assign(reinterpret_cast<const char*>(capability.card), VIDEO_CARD_NAME_SIZE);
    return true;
}

} // namespace

bool videoCardNameMatches(std::string_view cardField, const std::string& searchText) {
    return cardField.find(searchText) != std::string_view::npos;
}

VideoDevice findVideoDeviceNameWithFormat(const std::string& searchText, const std::string& nodePrefix) {
    std::string card;
    for (int node = 0; node < VIDEO_NODE_COUNT; ++node) {
        const std::string path = utils::format("{}{}", nodePrefix, node);
        if (queryCardName(path, card) && videoCardNameMatches(card, searchText)) {
            return {path, V4L2_INPUT_FORMAT};
        }
    }
    return {std::string(), V4L2_INPUT_FORMAT};
}

} // namespace core::connection

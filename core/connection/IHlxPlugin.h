#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ImageData.h"
#include "core/ValueResult.h"
#include "core/connection/IDataLinkInterface.h"

// The second transport plug-in. It is not part of this system: the camera
// models only keep a device record for reconnects and ask the plug-in for a link.
namespace core::connection {

struct HlxDevice {
    std::string name;
    uint16_t vendorId = 0;
    uint16_t productId = 0;

    bool operator==(const HlxDevice&) const = default;
};

class IHlxPlugin {
public:
    virtual ~IHlxPlugin() = default;

    // frameRate is in frames per second.
    virtual ValueResult<std::shared_ptr<IDataLinkWithBaudrateAndStreamSource>> createConnection(
        const HlxDevice& device, Size size, uint32_t frameRate) = 0;
};

} // namespace core::connection

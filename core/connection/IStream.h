#pragma once

#include <memory>
#include <string>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/ImageData.h"

namespace core {

// A video stream of one camera link.
class IStream {
public:
    virtual ~IStream() = default;

    virtual VoidResult startStream(ImageData::Type type) = 0;
    virtual VoidResult stopStream() = 0;
    // Where a stream may look for its configuration files; ignored by default.
    virtual void setPathToExecutableFolder(const std::string& path) {}
    virtual bool isRunning() const = 0;
    virtual VoidResult readImageData(ImageData& frame) = 0;
    virtual Size getInputStreamSize() const = 0;
};

// A link that offers the camera's image stream.
class IStreamSource {
public:
    virtual ~IStreamSource() = default;

    // The live stream, created on demand.
    virtual ValueResult<std::shared_ptr<IStream>> getOrCreateStream() = 0;
    // Only a stream that is alive already.
    virtual ValueResult<std::shared_ptr<IStream>> getStream() = 0;
};

} // namespace core

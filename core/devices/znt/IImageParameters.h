#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/json/object.hpp>

#include "core/ImageData.h"
#include "core/properties/Properties.h"
#include "rkilib/CoreImage.h"

namespace core {

// What a capture records about the conditions of its frames, read once per capture from
// the property set, and how a raw frame becomes an image with them.
class IImageParameters {
public:
    virtual ~IImageParameters() = default;

    // Size above 0 in both directions and every recorded parameter present.
    virtual bool isComplete() const = 0;
    virtual const Size& getSizeInPixels() const = 0;
    // Overwrites what it reads and leaves the rest; inside the caller's transaction.
    virtual void updateParameters(const Properties::PropertiesTransaction& transaction) = 0;
    // The frame is width * height values, row by row; its length is not checked.
    virtual std::shared_ptr<rkilib::CoreImage> createImageFromFrame(const std::vector<uint16_t>& frame) const = 0;
    virtual boost::json::object toJsonObject() const = 0;
};

} // namespace core

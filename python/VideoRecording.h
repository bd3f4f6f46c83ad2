#pragma once

#include <cstdint>
#include <map>

#include <pybind11/pybind11.h>

#include "core/devices/common/EnumValueDescription.h"
#include "python/PyImageData.h"

// Frame descriptions for video recording. Nothing records yet, so the module does not
// register them; registerVideoRecordingWrappers adds them to a module on request.
namespace python {

class VideoRecorderType {
public:
    enum Item : int32_t {
        FFV1_LOSSLESS = 0,
        RAW_FRAMES = 1,
    };

    static const std::map<Item, core::EnumValueDescription> ALL_ITEMS;
};

// One frame and the delay that follows it.
class FrameWithDelay {
public:
    FrameWithDelay(const ImageData& imageData, uint32_t delayInMilliseconds)
        : m_imageData(imageData), m_delayInMilliseconds(delayInMilliseconds) {}

    ImageData getImageData() const { return m_imageData; }
    uint32_t getDelayInMilliseconds() const { return m_delayInMilliseconds; }

private:
    ImageData m_imageData;
    uint32_t m_delayInMilliseconds;
};

void registerVideoRecordingWrappers(const pybind11::module_& module);

} // namespace python

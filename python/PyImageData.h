#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/ImageData.h"
#include "core/devices/common/EnumValueDescription.h"
#include "python/PyPixelCoordinates.h"

namespace python {

// The frame types Python can name.
class ImageDataType {
public:
    using Item = core::ImageData::Type;
    static const std::map<Item, core::EnumValueDescription> ALL_ITEMS;
};

// One raw frame for Python with its pixels decoded. Never holds a frame whose pixel
// count differs from width × height.
class ImageData {
public:
    static constexpr core::Size DEFAULT_SIZE{640, 480};

    // Throws std::runtime_error "Invalid image data size!", "Unknown image data type!"
    // or "Not Implemented!" (RGB frames).
    ImageData(const core::ImageData& frame, const core::Size& size);
    explicit ImageData(const core::ImageData& frame) : ImageData(frame, DEFAULT_SIZE) {}

    core::ImageData::Type getDataType() const { return m_frame.type; }
    const std::vector<uint32_t>& data() const { return m_pixels; }
    uint32_t width() const { return static_cast<uint32_t>(m_size.width); }
    uint32_t height() const { return static_cast<uint32_t>(m_size.height); }
    const core::Size& size() const { return m_size; }

    // As on Image: a 64-bit index, std::out_of_range past the last pixel.
    uint32_t getPixelValue(const PixelCoordinates& coordinates) const;

    const core::ImageData& imageData() const { return m_frame; }

    static void registerWrapper(const pybind11::module_& module);

private:
    core::ImageData m_frame;
    core::Size m_size;
    std::vector<uint32_t> m_pixels;
};

} // namespace python

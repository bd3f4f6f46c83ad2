/*
 * Exposes decoded raw camera frames to Python as "ImageData", with "ImageDataType" as the
 * enumeration of frame types. The constructor checks the size and the type, then decodes the byte
 * payload into 32-bit pixel values by type. It then requires the decoded count to equal width ×
 * height, and each check reports through verifyVoidResult. The raw frame is kept beside the
 * decoded pixels, so pickling stores the original bytes and rebuilding runs the same constructor
 * and checks again.
 */
#include "python/PyImageData.h"

#include <pybind11/stl.h>

#include "core/Format.h"
#include "core/devices/common/EnumLookup.h"
#include "python/PyImage.h"
#include "python/PythonCommon.h"

namespace python {

// The frame types Python can name, each with a display text and an id. The constructor rejects any
// type missing here, and the text form looks up the id here.
const std::map<ImageDataType::Item, core::EnumValueDescription> ImageDataType::ALL_ITEMS = {
    {core::ImageData::PRE_IGC, {"Pre IGC", "PRE_IGC"}},
    {core::ImageData::POST_IGC, {"Post IGC", "POST_IGC"}},
    {core::ImageData::POST_COLORING, {"Post coloring", "POST_COLORING"}},
    {core::ImageData::POST_COLORING_RGB, {"Post coloring RGB", "POST_COLORING_RGB"}},
};

namespace {

// Builds an error result and hands it to verifyVoidResult; every failing check in the constructor
// reports through this one path.
void fail(const std::string& general, const std::string& detail) {
    verifyVoidResult(core::VoidResult::createError(general, detail));
}

// 16-bit little-endian words; a last odd byte is dropped.
std::vector<uint32_t> decodeWords(const std::vector<uint8_t>& bytes) {
    // Integer division drops an odd trailing byte, so 5 bytes give 2 pixels.
    std::vector<uint32_t> pixels(bytes.size() / 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The low byte comes first: bytes 0x34, 0x12 give 0x1234 = 4660.
        pixels[i] = uint32_t{bytes[2 * i]} | (uint32_t{bytes[2 * i + 1]} << 8);
    }
    return pixels;
}

} // namespace

ImageData::ImageData(const core::ImageData& frame, const core::Size& size) : m_frame(frame), m_size(size) {
    // The size fields are signed. Zero or negative values are rejected before width() and height()
    // cast them to unsigned, where -1 would read as 4294967295.
    if (size.width <= 0 || size.height <= 0) {
        fail("Invalid image data size!", utils::format("{}x{}", size.width, size.height));
    }
    // The map is checked before the switch, so an unlisted type reports as unknown rather than as
    // not implemented.
    if (!ImageDataType::ALL_ITEMS.contains(frame.type)) {
        fail("Unknown image data type!", utils::format("image data type: {}", core::enumItemNumber(frame.type)));
    }
    // PRE_IGC and POST_COLORING carry two bytes per pixel, and POST_IGC carries one byte per
    // pixel, widened unchanged. POST_COLORING_RGB is in the map but reaches the default case.
    switch (frame.type) {
    case core::ImageData::PRE_IGC:
    case core::ImageData::POST_COLORING:
        m_pixels = decodeWords(frame.data);
        break;
    case core::ImageData::POST_IGC:
        m_pixels.assign(frame.data.begin(), frame.data.end());
        break;
    default:
        fail("Not Implemented!", "");
    }
    // In 64 bits: 65536 × 65536 must not wrap to an empty grid.
    const uint64_t expected = uint64_t{width()} * height();
    // At the default 640×480, 307200 pixels are needed, which is 614400 bytes for PRE_IGC or
    // 307200 bytes for POST_IGC.
    if (m_pixels.size() != expected) {
        fail("Invalid image data size!", utils::format("expected: {} size: {}", expected, m_pixels.size()));
    }
}

// Follows the same 1-based to 0-based path as Image. After the constructor's count check, a column
// within the width and a row within the height always land inside m_pixels.
uint32_t ImageData::getPixelValue(const PixelCoordinates& coordinates) const {
    return m_pixels.at(pixelIndex(coordinates.getPixelCoordinates(), width()));
}

namespace {

std::string imageDataText(const ImageData& image) {
    return utils::format("<ImageData: {} x {} {}>", image.width(), image.height(),
                         core::enumIdOrNumber(ImageDataType::ALL_ITEMS, image.getDataType()));
}

// Stores the raw bytes and the size rather than the decoded pixels, so unpickling runs the full
// constructor again.
py::tuple imageDataState(const ImageData& image) {
    return py::make_tuple(image.getDataType(), image.imageData().data, image.size().width, image.size().height);
}

ImageData imageDataFromState(const py::tuple& state) {
    // Accepts 2 or 4 elements. A 2-element state carries no size and goes through the one-argument
    // constructor, which uses DEFAULT_SIZE 640×480.
    checkStateSize(state, 2, 4);
    core::ImageData frame;
    frame.type = state[0].cast<core::ImageData::Type>();
    frame.data = state[1].cast<std::vector<uint8_t>>();
    if (state.size() == 2) {
        return ImageData(frame);
    }
    return ImageData(frame, core::Size{state[2].cast<int32_t>(), state[3].cast<int32_t>()});
}

} // namespace

void ImageData::registerWrapper(const py::module_& module) {
    registerEnum<ImageDataType>(module, "ImageDataType");
    const std::string name = "ImageData";
    genericRegisterType<ImageData>(module, name, [&module, &name] {
        py::class_<ImageData>(module, name.c_str())
            .def("getDataType", &ImageData::getDataType)
            .def("getData", &ImageData::data)
            .def("getWidth", &ImageData::width)
            .def("getHeight", &ImageData::height)
            .def("getPixelValue", &ImageData::getPixelValue, py::arg("pixel coordinates"))
            .def("__repr__", &imageDataText)
            .def("__str__", &imageDataText)
            .def(py::pickle(&imageDataState, &imageDataFromState));
    });
}

} // namespace python

/*
 * Wraps a shared core image for Python as "Image", with pixel data, size, sensor metadata,
 * per-pixel lookup, saving, loading and pickling. A pixel lookup turns the 1-based
 * PixelCoordinates into the core's 0-based form. pixelIndex then maps that position into the flat
 * pixel vector, and PyImageData uses the same function. Saving and loading go through the core
 * image manager, and any result code other than SUCCESS becomes a runtime_error. The pickle state
 * is a 13-element tuple, and imageFromState rebuilds a new shared image from it in the same order.
 */
#include "python/PyImage.h"

#include <stdexcept>

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "core/Format.h"
#include "python/PythonCommon.h"
#include "rkilib/CoreImageManager.h"

namespace python {

// width is already a 64-bit parameter, so the multiply is done in 64 bits. Row 2, column 3 at
// width 640 gives 2 × 640 + 3 = 1283, and row 70000 at width 70000 gives 4900000000 without
// wrapping.
uint64_t pixelIndex(const core::PixelCoordinates& coordinates, uint64_t width) {
    return uint64_t{coordinates.row} * width + coordinates.column;
}

// vector::at checks the index against the stored pixel count, not against width × height.
uint16_t Image::getPixelValue(const PixelCoordinates& coordinates) const {
    return m_image->pixels.at(pixelIndex(coordinates.getPixelCoordinates(), m_image->width));
}

// path.native() passes the platform's own string form to the manager. Every non-SUCCESS code leads
// to the same exception.
void Image::save(const std::filesystem::path& path) const {
    if (rkilib::CoreImageManager::saveImage(path.native(), *m_image) != rkilib::ImageManagerError::SUCCESS) {
        throw std::runtime_error("Save failed");
    }
}

// The image is allocated before the call so that the manager fills it in place. On failure it is
// dropped and no Image is returned.
Image Image::load(const std::filesystem::path& path) {
    auto image = std::make_shared<rkilib::CoreImage>();
    if (rkilib::CoreImageManager::loadImage(path.native(), *image) != rkilib::ImageManagerError::SUCCESS) {
        throw std::runtime_error("Load failed");
    }
    return Image(image);
}

namespace {

// Must equal the element count of imageState's tuple, because imageFromState rejects any other
// size through checkStateSize.
constexpr std::size_t IMAGE_STATE_SIZE = 13;

// The order here defines the pickle format, and imageFromState reads index 0 through 12 in the
// same sequence: pixels, width, height, timestamp, name, serial, serial number, frame rate, the
// two flips, then the three temperatures.
py::tuple imageState(const Image& image) {
    return py::make_tuple(image.data(), image.width(), image.height(), image.getTimestamp(), image.getSensorName(),
                          image.getSensorSerial(), image.getSensorSerialNumber(), image.getSensorFrameRate(),
                          image.getSensorHorizontalFlip(), image.getSensorVerticalFlip(), image.getFpaTemperature(),
                          image.getShutterTemperature(), image.getFpgaTemperature());
}

// Fields in state order; the pixel count is not held against the grid here.
Image imageFromState(const py::tuple& state) {
    checkStateSize(state, IMAGE_STATE_SIZE);
    auto image = std::make_shared<rkilib::CoreImage>();
    image->pixels = state[0].cast<std::vector<uint16_t>>();
    image->width = state[1].cast<uint32_t>();
    image->height = state[2].cast<uint32_t>();
    image->timestamp = state[3].cast<uint64_t>();
    image->sensorName = state[4].cast<std::string>();
    image->sensorSerial = state[5].cast<std::string>();
    image->sensorSerialNumber = state[6].cast<std::array<uint32_t, 3>>();
    image->sensorFrameRate = state[7].cast<double>();
    image->sensorHorizontalFlip = state[8].cast<bool>();
    image->sensorVerticalFlip = state[9].cast<bool>();
    image->fpaTemperature = state[10].cast<double>();
    image->shutterTemperature = state[11].cast<double>();
    image->fpgaTemperature = state[12].cast<double>();
    return Image(image);
}

// Shared by __repr__ and __str__; a 640 by 480 image gives "<Image: 640 x 480>".
std::string imageText(const Image& image) {
    return utils::format("<Image: {} x {}>", image.width(), image.height());
}

} // namespace

void Image::registerWrapper(const py::module_& module) {
    const std::string name = "Image";
    genericRegisterType<Image>(module, name, [&module, &name] {
        // The getPixelValue argument is named "pixel coordinates" with a space, so Python can pass
        // it by keyword only through a ** dictionary; a positional call is the ordinary form.
        py::class_<Image>(module, name.c_str())
            .def("getData", &Image::data)
            .def("save", &Image::save, py::arg("path"))
            .def_static("load", &Image::load, py::arg("path"))
            .def("getWidth", &Image::width)
            .def("getHeight", &Image::height)
            .def("getPixelValue", &Image::getPixelValue, py::arg("pixel coordinates"))
            .def("__repr__", &imageText)
            .def("__str__", &imageText)
            .def("getTimestamp", &Image::getTimestamp)
            .def("getSensorName", &Image::getSensorName)
            .def("getSensorSerial", &Image::getSensorSerial)
            .def("getSensorSerialNumber", &Image::getSensorSerialNumber)
            .def("getSensorFrameRate", &Image::getSensorFrameRate)
            .def("getSensorHorizontalFlip", &Image::getSensorHorizontalFlip)
            .def("getSensorVerticalFlip", &Image::getSensorVerticalFlip)
            .def("getFpaTemperature", &Image::getFpaTemperature)
            .def("getShutterTemperature", &Image::getShutterTemperature)
            .def("getFpgaTemperature", &Image::getFpgaTemperature)
            .def(py::pickle(&imageState, &imageFromState));
    });
}

} // namespace python

#include <stdexcept>

#include "python/CoreManager.h"

// Streaming, still capture and colourisation.
namespace python {

namespace {

[[noreturn]] void notImplemented() {
    throw std::runtime_error("Not implemented");
}

} // namespace

Image CoreManager::captureImage() {
    notImplemented();
}

std::vector<Image> CoreManager::captureImages(int count) {
    notImplemented();
}

void CoreManager::startStream(core::VideoFormat::Item videoFormat) {
    notImplemented();
}

ImageData CoreManager::getImageDataFromStream() {
    notImplemented();
}

pybind11::bytes CoreManager::colorizeImageDataToArgbWithAlpha(Palette palette, ImageData imageData, int alpha) {
    notImplemented();
}

pybind11::bytes CoreManager::colorizeImageDataToBgraWithAlpha(Palette palette, ImageData imageData, int alpha) {
    notImplemented();
}

pybind11::bytes CoreManager::colorizeImageDataToArgb(Palette palette, ImageData imageData) {
    notImplemented();
}

pybind11::bytes CoreManager::colorizeImageDataToBgra(Palette palette, ImageData imageData) {
    notImplemented();
}

pybind11::bytes CoreManager::convertYuyvToBgra(ImageData imageData) {
    notImplemented();
}

pybind11::bytes CoreManager::convertYuyvToArgb(ImageData imageData) {
    notImplemented();
}

bool CoreManager::isValidVideoFormat(core::VideoFormat::Item videoformat, core::Plugin::Item firmwareType) {
    notImplemented();
}

} // namespace python

#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "python/PyPixelCoordinates.h"
#include "rkilib/CoreImage.h"

namespace python {

// One thermal image for Python. Copies share the image, which no operation changes.
class Image {
public:
    explicit Image(const std::shared_ptr<rkilib::CoreImage>& image) : m_image(image) {}

    const std::vector<uint16_t>& data() const { return m_image->pixels; }
    uint32_t width() const { return m_image->width; }
    uint32_t height() const { return m_image->height; }

    uint64_t getTimestamp() const { return m_image->timestamp; }
    std::string getSensorName() const { return m_image->sensorName; }
    std::string getSensorSerial() const { return m_image->sensorSerial; }
    std::array<uint32_t, 3> getSensorSerialNumber() const { return m_image->sensorSerialNumber; }
    double getSensorFrameRate() const { return m_image->sensorFrameRate; }
    bool getSensorHorizontalFlip() const { return m_image->sensorHorizontalFlip; }
    bool getSensorVerticalFlip() const { return m_image->sensorVerticalFlip; }
    double getFpaTemperature() const { return m_image->fpaTemperature; }
    double getShutterTemperature() const { return m_image->shutterTemperature; }
    double getFpgaTemperature() const { return m_image->fpgaTemperature; }
    double getSensorGain() const { return m_image->sensorGain; }
    uint32_t getSensorIntegration() const { return m_image->sensorIntegration; }
    uint32_t getSensorInterframe() const { return m_image->sensorInterframe; }
    uint32_t getSensorInterline() const { return m_image->sensorInterline; }
    uint8_t getSensorTSensitivity() const { return m_image->sensorTSensitivity ? 1 : 0; }
    uint32_t getSensorGfid() const { return m_image->sensorGfid; }
    uint32_t getSensorGsk() const { return m_image->sensorGsk; }
    uint32_t getSensorVoff1() const { return m_image->sensorVoff1; }
    uint32_t getSensorVoff2() const { return m_image->sensorVoff2; }

    // Row-major index in 64 bits, so a far row cannot wrap back into the image; a
    // column past the row reads on into the next one. std::out_of_range past the end.
    uint16_t getPixelValue(const PixelCoordinates& coordinates) const;

    // std::runtime_error "Save failed" / "Load failed" for every failure code.
    void save(const std::filesystem::path& path) const;
    static Image load(const std::filesystem::path& path);

    static void registerWrapper(const pybind11::module_& module);

private:
    std::shared_ptr<rkilib::CoreImage> m_image;
};

// The row-major index of a 0-based position in a grid of the given width, in 64 bits.
uint64_t pixelIndex(const core::PixelCoordinates& coordinates, uint64_t width);

} // namespace python

// Writes small valid inputs for the fuzz targets: seeds/<target>/...
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rkilib/CoreImageManager.h"
#include "rkilib/Format.h"

using rkilib::CoreImage;
using rkilib::CoreImageManager;

namespace {

CoreImage image(uint32_t width, uint32_t height) {
    CoreImage result;
    result.width = width;
    result.height = height;
    result.sensorName = "s";
    result.sensorSerialNumber = {1, 2, 3};
    result.firmwareVersion = {1, 2, 3};
    result.pixels.resize(std::size_t{width} * height);
    for (std::size_t i = 0; i < result.pixels.size(); ++i) {
        result.pixels[i] = static_cast<uint16_t>(i * 97);
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path root = argc > 1 ? argv[1] : "seeds";
    for (const char* dir : {"container", "tiff", "csv"}) {
        std::filesystem::create_directories(root / dir);
    }
    CoreImageManager::saveThermalImage((root / "container" / "one.rki").string(), image(4, 3));
    {
        // Three records, then a copy cut before its footer as a writer stopped halfway leaves it.
        auto writer = rkilib::Format::writeFile((root / "container" / "three.rki").string());
        writer->createHeader();
        writer->finishHeader();
        for (uint32_t i = 1; i <= 3; ++i) {
            const CoreImage frame = image(i, 2);
            writer->createImage();
            writer->getImage()->setGeometry(frame.width, frame.height, 2, tfimage::DataType::UInt16,
                                            rkilib::Writer::getCurrentEndianness());
            writer->getImage()->setInformation(i * 1000);
            writer->getImage()->setData(reinterpret_cast<const uint8_t*>(frame.pixels.data()),
                                        frame.pixels.size() * 2);
            writer->finishImage();
        }
        writer->finish();
    }
    CoreImageManager::saveTiffImage((root / "tiff" / "small.tiff").string(), image(5, 3));
    CoreImageManager::saveCsvImage((root / "csv" / "lines.csv").string(), image(640, 3));
    std::ofstream(root / "csv" / "palette.plt") << "0;0;0\n1;2;3\r\n 4;+5;6x\n";
    return 0;
}

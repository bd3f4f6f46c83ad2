// Writes small valid inputs for the fuzz targets: seeds/<target>/...
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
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

// One record per {width, height}, each with its own information word.
void writeContainer(const std::filesystem::path& path, std::initializer_list<std::pair<uint32_t, uint32_t>> sizes,
                    bool footer) {
    auto writer = rkilib::Format::writeFile(path.string());
    writer->createHeader();
    writer->finishHeader();
    uint32_t information = 0;
    for (const auto& [width, height] : sizes) {
        const CoreImage frame = image(width, height);
        writer->createImage();
        writer->getImage()->setGeometry(frame.width, frame.height, 2, tfimage::DataType::UInt16,
                                        rkilib::Writer::getCurrentEndianness());
        writer->getImage()->setInformation(information += 1000);
        writer->getImage()->setData(reinterpret_cast<const uint8_t*>(frame.pixels.data()), frame.pixels.size() * 2);
        writer->finishImage();
    }
    if (footer) {
        writer->finish();
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path root = argc > 1 ? argv[1] : "seeds";
    for (const char* dir : {"container", "tiff", "csv"}) {
        std::filesystem::create_directories(root / dir);
    }
    CoreImageManager::saveThermalImage((root / "container" / "one.rki").string(), image(4, 3));
    // Each also cut before its footer, as a writer stopped halfway leaves it: the reader
    // rebuilds the map by walking the records.
    for (const bool footer : {true, false}) {
        const std::string cut = footer ? "" : "-cut";
        writeContainer(root / "container" / ("three" + cut + ".rki"), {{1, 2}, {2, 2}, {3, 2}}, footer);
        // About 42 KB: record heads fall in several of the file reader's 8 KiB windows, and
        // the larger images are read past the windows straight into the caller's memory.
        writeContainer(root / "container" / ("windows" + cut + ".rki"),
                       {{48, 40}, {64, 40}, {80, 40}, {96, 40}, {112, 40}, {128, 40}}, footer);
    }
    CoreImageManager::saveTiffImage((root / "tiff" / "small.tiff").string(), image(5, 3));
    CoreImageManager::saveCsvImage((root / "csv" / "lines.csv").string(), image(640, 3));
    std::ofstream(root / "csv" / "palette.plt") << "0;0;0\n1;2;3\r\n 4;+5;6x\n";
    return 0;
}

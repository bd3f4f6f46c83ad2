// The CSV image loader and the PLT palette text parser share the field rules.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "rkilib/CoreImageManager.h"
#include "rkilib/Palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    rkilib::CoreImage image;
    rkilib::CoreImageManager::loadCsvImage(rkilib::fuzz::InputFile(data, size, ".csv").path(), image);
    rkilib::Palette palette;
    rkilib::Palette::readFromString(std::string(reinterpret_cast<const char*>(data), size), palette);
    return 0;
}

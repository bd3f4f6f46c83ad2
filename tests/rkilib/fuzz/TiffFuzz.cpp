/*
 * Feeds each fuzz input, saved as a temporary .tiff file, to the TIFF loader and ignores the
 * result.
 */
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "rkilib/CoreImageManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    rkilib::CoreImage image;
    rkilib::CoreImageManager::loadTiffImage(rkilib::fuzz::InputFile(data, size, ".tiff").path(), image);
    return 0;
}

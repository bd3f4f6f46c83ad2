// Container readers on arbitrary bytes: open, then every query the library offers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "rkilib/CoreImageManager.h"
#include "rkilib/Reader.h"

namespace {

// Reuses one samples buffer for every image. Indexed queries stop at 64 so that a header claiming
// a huge count cannot make one input run long. getImages also gets an extreme second argument.
void query(rkilib::Reader& reader) {
    const uint32_t count = reader.imagesCount();
    std::vector<uint16_t> samples;
    rkilib::RecordSkeleton skeleton;
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        if (auto image = reader.getImage(i)) {
            image->get(samples);
        }
        reader.readImageSamples(i, skeleton, samples);
    }
    for (const auto& image : reader.getImages()) {
        image->get(samples);
    }
    reader.getImages(1, 0xFFFFFFFFu);
    reader.getHeader().getVersion();
}

} // namespace

// Each input goes three ways: through a memory reader, as a .rki file through FileReader, and
// through the first-thermal-image loader. The FileReader scope closes before the loader opens the
// same path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    rkilib::MemoryReader memory;
    if (memory.create(data, size) == 0) {
        query(memory);
    }
    const rkilib::fuzz::InputFile input(data, size, ".rki");
    {
        rkilib::FileReader file;
        if (file.open(input.path()) == 0) {
            query(file);
        }
    }
    rkilib::CoreImage image;
    rkilib::CoreImageManager::loadFirstThermalImage(input.path(), image);
    return 0;
}

/*
 * Factory helpers that create a reader, writer or image record and run its open, create or verify
 * step. Each hands the object back only when that step returns 0. Otherwise the object is
 * destroyed, so callers check for null rather than an error code.
 */
#include "rkilib/Format.h"

namespace rkilib {

std::unique_ptr<Reader> Format::readFile(const std::string& path) {
    auto reader = std::make_unique<FileReader>();
    return reader->open(path) == 0 ? std::move(reader) : nullptr;
}

std::unique_ptr<Reader> Format::readMemory(const uint8_t* data, uint64_t size) {
    auto reader = std::make_unique<MemoryReader>();
    return reader->create(data, size) == 0 ? std::move(reader) : nullptr;
}

// The buffer moves into the reader. If create fails, the buffer is released when the reader is
// destroyed on return.
std::unique_ptr<Reader> Format::readMemory(std::unique_ptr<uint8_t[]> buffer, uint64_t size) {
    auto reader = std::make_unique<MemoryReader>();
    return reader->create(std::move(buffer), size) == 0 ? std::move(reader) : nullptr;
}

std::unique_ptr<FileWriter> Format::writeFile(const std::string& path) {
    auto writer = std::make_unique<FileWriter>();
    return writer->open(path) == 0 ? std::move(writer) : nullptr;
}

// An image that fails verification is dropped here along with its buffer.
std::unique_ptr<ImageReader> Format::getImage(std::unique_ptr<uint8_t[]> buffer, uint32_t size) {
    auto image = std::make_unique<ImageReader>();
    image->set(std::move(buffer), size);
    return image->verify() == 0 ? std::move(image) : nullptr;
}

} // namespace rkilib

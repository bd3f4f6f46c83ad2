#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rkilib/ImageRecord.h"
#include "rkilib/Reader.h"
#include "rkilib/Writer.h"

namespace rkilib {

// Opens ".rki" readers and writers; a failed open gives null.
class Format {
public:
    static std::unique_ptr<Reader> readFile(const std::string& path);
    static std::unique_ptr<Reader> readMemory(const uint8_t* data, uint64_t size);
    static std::unique_ptr<Reader> readMemory(std::unique_ptr<uint8_t[]> buffer, uint64_t size);
    static std::unique_ptr<FileWriter> writeFile(const std::string& path);
    // One size-prefixed image record, returned only when it verifies.
    static std::unique_ptr<ImageReader> getImage(std::unique_ptr<uint8_t[]> buffer, uint32_t size);
};

} // namespace rkilib

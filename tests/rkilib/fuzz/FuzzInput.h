#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace rkilib::fuzz {

// The loaders take paths: each input goes to one file per process and extension.
inline std::string inputFile(const uint8_t* data, std::size_t size, const char* extension) {
    const std::string path = "/tmp/teskpy-fuzz-" + std::to_string(::getpid()) + extension;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

} // namespace rkilib::fuzz

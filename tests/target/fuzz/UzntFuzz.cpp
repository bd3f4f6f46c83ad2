// The ".uznt" reader on arbitrary archive bytes, then every query of a package it accepts.
#include "FuzzMembers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto read = core::FirmwareZnt::readFromFile(core::fuzz::InputFile(data, size, ".uznt").path());
    if (read.isOk()) {
        core::fuzz::queryPackage(read.getValue());
    }
    return 0;
}

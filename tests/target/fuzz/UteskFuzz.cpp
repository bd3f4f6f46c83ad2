// The ".utesk" reader on arbitrary archive bytes, from memory and through a file.
#include <cstdlib>

#include "FuzzMembers.h"
#include "core/target/FirmwareUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto fromData = core::FirmwareUtesk::readFromData(std::vector<uint8_t>(data, data + size));
    const auto fromFile = FirmwareUpdate::readFromFile(core::fuzz::InputFile(data, size, ".utesk").path());
    if (fromData.isOk() != fromFile.isOk()) {
        std::abort();  // the two roads must agree
    }
    if (fromFile.isOk()) {
        const FirmwareUpdate& update = fromFile.getValue();
        update.getDeviceName();
        update.getFirmwareVersion();
        update.getUteskFirmwareForDevice("PLV1280");
        update.getZntFirmwareForDevice("ZNT640");
        update.validateForCore(core::Version(0, 0, 0), core::Version(0, 0, 0), core::Plugin::USB);
    }
    return 0;
}

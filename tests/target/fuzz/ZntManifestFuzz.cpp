// A ".uznt" manifest on arbitrary text, checked against fixed members: reaches the
// JSON checks that archive mutations rarely get past the CRC to.
#include <cstdlib>

#include "FuzzMembers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto members = core::fuzz::manifestMembers();
    members["config.json"] = std::vector<uint8_t>(data, data + size);
    const auto config = core::FirmwareZnt::readJsonConfig(members);
    if (config.isOk()) {
        const auto updateData = core::FirmwareZnt::getUpdateDataFromJson(config.getValue(), members);
        if (updateData.isOk()) {
            core::fuzz::queryPackage(core::FirmwareZnt(updateData.getValue(), config.getValue()));
        } else {
            std::abort();  // a checked manifest's members always read
        }
    }
    return 0;
}

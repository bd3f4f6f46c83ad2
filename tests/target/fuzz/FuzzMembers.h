#pragma once

#include <cstddef>
#include <cstdint>

#include "core/target/FirmwareZnt.h"
#include "tests/rkilib/fuzz/FuzzInput.h"

namespace core::fuzz {

using rkilib::fuzz::InputFile;

// The archive members a fuzzed "config.json" is checked against; the seed manifest
// names them with their digests.
inline FirmwareZnt::ZipMembers manifestMembers() {
    return {{"a.bin", {1, 2, 3, 4, 5, 6, 7, 8}}, {"b.bin", {9, 10, 11, 12}}, {"odd.bin", {1, 2, 3}}};
}

// Every query a checked package answers.
inline void queryPackage(const FirmwareZnt& firmware) {
    firmware.getDeviceName();
    firmware.getFirmwareVersion();
    firmware.getDisplayName();
    firmware.validateForDevice("ZNT640");
    for (const auto plugin : {Plugin::ONVIF, Plugin::HDMI, Plugin::USB, Plugin::GIGE}) {
        firmware.validateForCore(Version(0, 0, 0), Version(1, 2, 3), plugin);
        firmware.validateForCore(Version(3, 0, 0), Version(0xFFFFFFFFu, 0, 0), plugin);
    }
}

} // namespace core::fuzz

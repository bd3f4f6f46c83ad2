#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/Version.h"

namespace core {

// A ".utesk" firmware package of the PLV1280: a zip archive the camera checks and
// applies itself. The host reads only its CBOR manifest, for the device and the
// version, and carries the whole file unchanged to the camera.
class FirmwareUtesk {
public:
    static constexpr std::string_view MANIFEST_NAME = "manifest.cbor";
    // Bounds checked before anything is allocated, far above any real package.
    static constexpr uint64_t MAX_MANIFEST_SIZE = 4ull * 1024 * 1024;
    static constexpr uint64_t MAX_PACKAGE_SIZE = 1024ull * 1024 * 1024;

    FirmwareUtesk(std::string deviceName, const Version& version, std::vector<uint8_t> data);

    static ValueResult<FirmwareUtesk> readFromFile(const std::string& path);
    // The package from the file's bytes, already read; no suffix or size check.
    static ValueResult<FirmwareUtesk> readFromData(std::vector<uint8_t> data);

    std::string getDeviceName() const { return m_deviceName; }
    // The package has no display name of its own.
    std::string getDisplayName() const { return m_deviceName; }
    Version getFirmwareVersion() const { return m_firmwareVersion; }
    // Every byte of the package file, for the upload.
    const std::vector<uint8_t>& getData() const { return m_data; }

    // Byte for byte, case-sensitive.
    VoidResult validateForDevice(std::string_view deviceName) const;

    bool operator==(const FirmwareUtesk&) const = default;

private:
    std::string m_deviceName;
    Version m_firmwareVersion;
    std::vector<uint8_t> m_data;
};

} // namespace core

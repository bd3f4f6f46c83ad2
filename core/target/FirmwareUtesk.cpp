/*
 * Loads a ".utesk" package. readFromFile checks the suffix, opens the file and reads it whole
 * under the package size bound. readFromData then opens those bytes as a zip archive, decodes the
 * CBOR manifest inside it, and keeps the device and version it names together with the untouched
 * bytes. Failures come back as results with a short general text and a detail.
 */
#include "core/target/FirmwareUtesk.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <utility>

#include "core/Format.h"
#include "core/devices/plv1280/CborJson.h"
#include "core/target/ZipReader.h"

namespace core {

namespace {

constexpr const char* INVALID = "Invalid firmware update.";
constexpr const char* READ_FAILED = "Failed to read firmware update.";
constexpr std::size_t READ_CHUNK = 1024 * 1024;

// The whole file, bounded by the package limit. Sized from the file system when it
// can be, so a regular file is read into one allocation.
ValueResult<std::vector<uint8_t>> readWholeFile(std::ifstream& file, const std::string& path) {
    using R = ValueResult<std::vector<uint8_t>>;
    constexpr uint64_t LIMIT = FirmwareUtesk::MAX_PACKAGE_SIZE;
    // The same error is built whether the size hint or the bytes actually read pass the limit.
    const auto tooLarge = [&] {
        return R::createError(READ_FAILED, utils::format("Firmware file is larger than {} bytes.", LIMIT));
    };
    std::vector<uint8_t> data;
    std::error_code ec;
    // A failing file_size only drops the hint; the read loop below still bounds the size on its
    // own.
    const uintmax_t hint = std::filesystem::file_size(path, ec);
    if (!ec) {
        if (hint > LIMIT) {
            return tooLarge();
        }
        // One byte more than expected, so the read that meets the end needs no growth.
        data.reserve(static_cast<std::size_t>(hint) + 1);
    }
    // At most LIMIT + 1 bytes are read, so one byte past the limit proves the file too large. With
    // a hint of 10 bytes the reserve is 11: the first pass asks for 11, gets 10 and shrinks back
    // to 10, and end of file stops the loop. Without a hint each pass asks for the spare capacity,
    // or READ_CHUNK when there is none.
    while (file && data.size() <= LIMIT) {
        std::size_t want = data.capacity() > data.size() ? data.capacity() - data.size() : READ_CHUNK;
        want = static_cast<std::size_t>(std::min<uint64_t>(want, LIMIT + 1 - data.size()));
        const std::size_t old = data.size();
        data.resize(old + want);
        file.read(reinterpret_cast<char*>(data.data() + old), static_cast<std::streamsize>(want));
        // gcount trims the vector to the bytes really read, so a short read at the end leaves no
        // zero padding behind.
        data.resize(old + static_cast<std::size_t>(file.gcount()));
    }
    // Reaching end of file sets only eof and fail; bad marks a real read error, which is the only
    // stream state refused here.
    if (file.bad()) {
        return R::createError(READ_FAILED, utils::format("file: {}", path));
    }
    if (data.size() > LIMIT) {
        return tooLarge();
    }
    return data;
}

// The manifest's device and version. The archive is read from the very bytes that
// go to the camera, so the manifest checked is the one uploaded.
ValueResult<std::pair<std::string, Version>> readManifest(std::span<const uint8_t> package) {
    using R = ValueResult<std::pair<std::string, Version>>;
    auto opened = ZipReader::open(package, "Failed to open firmware update.");
    if (!opened.isOk()) {
        return R::createFromError(opened);
    }
    const ZipReader& archive = opened.getValue();
    const auto manifest = archive.find(FirmwareUtesk::MANIFEST_NAME);
    if (!manifest) {
        return R::createError(INVALID, "manifest.cbor is missing.");
    }
    // The size comes from the archive's directory and is checked before read allocates anything.
    if (manifest->size > FirmwareUtesk::MAX_MANIFEST_SIZE) {
        return R::createError(INVALID, "Unable to read manifest.cbor.");
    }
    const auto bytes = archive.read(manifest->index, manifest->size);
    if (!bytes.isOk()) {
        // bytes.opened separates a member that could not be opened from one that opened but failed
        // while being read.
        return R::createError(INVALID, bytes.opened ? "Unable to read manifest.cbor." : "Unable to open manifest.cbor.");
    }
    // The decoder's own text says nothing the user can act on.
    const auto decoded = connection::decodeCborJson(bytes.data);
    if (!decoded.isOk() || !decoded.getValue().is_object()) {
        return R::createError(INVALID, "manifest.cbor is not a valid CBOR map.");
    }
    const boost::json::object& object = decoded.getValue().get_object();
    const boost::json::value* device = object.if_contains("device");
    if (device == nullptr || !device->is_string()) {
        return R::createError(INVALID, "Manifest device is missing or invalid.");
    }
    const boost::json::value* versionText = object.if_contains("version");
    if (versionText == nullptr || !versionText->is_string()) {
        return R::createError(INVALID, "Manifest version is missing or invalid.");
    }
    // The manifest's version text goes through Version::fromString, and its error is passed on
    // unchanged.
    const auto version = Version::fromString(std::string(versionText->get_string()));
    if (!version.isOk()) {
        return R::createFromError(version);
    }
    return std::pair<std::string, Version>(std::string(device->get_string()), version.getValue());
}

} // namespace

FirmwareUtesk::FirmwareUtesk(std::string deviceName, const Version& version, std::vector<uint8_t> data)
    : m_deviceName(std::move(deviceName)), m_firmwareVersion(version), m_data(std::move(data)) {}

ValueResult<FirmwareUtesk> FirmwareUtesk::readFromFile(const std::string& path) {
    using R = ValueResult<FirmwareUtesk>;
    if (path.size() <= 5 || !path.ends_with(".utesk")) {
        return R::createError("File is not .utesk!", "");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return R::createError("Failed to open firmware update.", utils::format("file: {}", path));
    }
    auto data = readWholeFile(file, path);
    if (!data.isOk()) {
        return R::createFromError(data);
    }
    return readFromData(std::move(data).getValue());
}

ValueResult<FirmwareUtesk> FirmwareUtesk::readFromData(std::vector<uint8_t> data) {
    using R = ValueResult<FirmwareUtesk>;
    // An empty file is refused before the zip reader ever sees it.
    if (data.empty()) {
        return R::createError(READ_FAILED, "Firmware file is empty.");
    }
    auto manifest = readManifest(data);
    if (!manifest.isOk()) {
        return R::createFromError(manifest);
    }
    // The device name moves out of the manifest pair, the version is copied, and the file's bytes
    // move into the package without a copy.
    return FirmwareUtesk(std::move(manifest.getValue().first), manifest.getValue().second, std::move(data));
}

VoidResult FirmwareUtesk::validateForDevice(std::string_view deviceName) const {
    if (m_deviceName != deviceName) {
        return VoidResult::createError("Invalid device type!", utils::format("device type in manifest: {} expected: {}",
                                                                             m_deviceName, deviceName));
    }
    return VoidResult::createOk();
}

} // namespace core

// Writes small valid inputs for the fuzz targets: seeds/<target>/...
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzMembers.h"

namespace {

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// {"device": "PLV1280", "version": "1.2.3"}
const std::string MANIFEST = "\xA2\x66" "device" "\x67" "PLV1280" "\x67" "version" "\x65" "1.2.3";

// A ".utesk": the manifest and a payload.
bool writeUtesk(const std::filesystem::path& path) {
    const std::string& manifest = MANIFEST;
    static const std::string payload(64, '\x5A');
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        return false;
    }
    for (const auto& [name, bytes] : {std::pair{"manifest.cbor", &manifest}, std::pair{"firmware.bin", &payload}}) {
        zip_source_t* source = zip_source_buffer(archive, bytes->data(), bytes->size(), 0);
        const zip_int64_t index = zip_file_add(archive, name, source, 0);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    return zip_close(archive) == 0;
}

} // namespace

int main(int argc, char** argv) {
    using core::FirmwareZnt;
    const std::filesystem::path root = argc > 1 ? argv[1] : "seeds";
    for (const char* dir : {"uznt", "utesk", "manifest", "cbor"}) {
        std::filesystem::create_directories(root / dir);
    }
    const auto members = core::fuzz::manifestMembers();
    std::vector<FirmwareZnt::UpdateData> parts;
    for (const char* name : {"b.bin", "a.bin"}) {
        parts.push_back({"", name, name[0] == 'a' ? 0x100u : 0x0u, members.at(name)});
    }
    auto firmware = FirmwareZnt::createFirmware(parts, core::Version(1, 2, 3), core::FirmwareType::USB, "ZNT640");
    if (!firmware.isOk()) {
        return 1;
    }
    FirmwareZnt& package = firmware.getValue();
    package.addMainRestrictionRange(core::Version(1, 0, 0), true, core::Version(2, 0, 0), false, "too old");
    package.addLoaderRestrictionTo(core::Version(0, 9, 0), true, "");
    if (!package.saveToFile((root / "uznt" / "valid.uznt").string()).isOk() || !writeUtesk(root / "utesk" / "valid.utesk")) {
        return 1;
    }
    // The manifest seed names the fixed members as they are, not in their flash form.
    boost::json::object config = package.getConfig();
    boost::json::array files;
    for (const char* name : {"a.bin", "b.bin"}) {
        files.push_back(boost::json::object{{"hash", FirmwareZnt::getHashForData(members.at(name))},
                                            {"filename", name},
                                            {"address", name[0] == 'a' ? "0x0001_0000" : "0x0"}});
    }
    config["update_files"] = files;
    writeText(root / "manifest" / "config.json", boost::json::serialize(config));
    writeText(root / "cbor" / "manifest.cbor", MANIFEST);
    // The manifest's pairs under a map count of 2^64-1, closed by a break: the count a
    // reader may take for "indefinite".
    writeText(root / "cbor" / "uncounted.cbor",
              std::string("\xBB").append(8, '\xFF').append(MANIFEST, 1).append(1, '\xFF'));
    // 50,000 nested one-element arrays: valid CBOR far deeper than the decoder's bound.
    writeText(root / "cbor" / "nested.cbor", std::string(50000, '\x81') + '\0');
    // 30,000 indefinite-length strings, each the one chunk of the one around it: not
    // CBOR, and a reader that follows the chunks recurses once per level. Each seed
    // stays within the fuzzers' longest input.
    for (const auto& [name, open] : {std::pair{"nested-text.cbor", '\x7F'}, std::pair{"nested-bytes.cbor", '\x5F'}}) {
        writeText(root / "cbor" / name,
                  std::string(30000, open) + static_cast<char>(open & 0xE0) + std::string(30000, '\xFF'));
    }
    return 0;
}

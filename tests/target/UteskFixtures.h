#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/target/ZipFixtures.h"

namespace core::test {

// CBOR written out by hand, for short items only (lengths below 24).
inline std::string cborHead(unsigned major, std::size_t length) {
    return std::string(1, static_cast<char>((major << 5) | length));
}
inline std::string cborText(const std::string& text) {
    return cborHead(3, text.size()) + text;
}
inline std::string cborBytes(const std::string& bytes) {
    return cborHead(2, bytes.size()) + bytes;
}
// Text keys with values already encoded.
inline std::string cborMap(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out = cborHead(5, entries.size());
    for (const auto& [key, value] : entries) {
        out += cborText(key) + value;
    }
    return out;
}

inline std::string zipBytes(const TempDir& dir, const std::vector<ZipEntry>& entries) {
    const std::string path = dir.file("scratch.zip");
    EXPECT_TRUE(writeZip(path, entries));
    return readBytes(path);
}

// A package of the manifest and one payload member.
inline std::string uteskBytes(const TempDir& dir, const std::string& manifest) {
    return zipBytes(dir, {{"manifest.cbor", manifest}, {"payload.bin", "PAYLOAD!"}});
}

inline std::string plvManifest(const std::string& device = "PLV1280", const std::string& version = "1.2.3") {
    return cborMap({{"device", cborText(device)}, {"version", cborText(version)}});
}

} // namespace core::test

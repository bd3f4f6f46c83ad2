#include <gtest/gtest.h>

#include "core/target/FirmwareUtesk.h"
#include "tests/target/UteskFixtures.h"
#include "tests/target/ZipFixtures.h"

namespace core::test {
namespace {

class FirmwareUteskReader : public ::testing::Test {
protected:
    std::string write(const std::string& bytes, const std::string& name = "p.utesk") {
        const std::string path = dir.file(name);
        writeBytes(path, bytes);
        return path;
    }

    TempDir dir;
};

TEST_F(FirmwareUteskReader, ReadsTheManifestAndKeepsEveryByteOfTheFile) {
    // Further keys and members are ignored, and a manifest below a directory is not the one read.
    // The map and the 63 arrays of "notes" are as deep as a manifest may nest; the
    // version comes in indefinite-length chunks.
    // Appended: GCC 12 takes "text" + a temporary string for an overlapping memcpy (-Wrestrict).
    const std::string version = std::string("\x7F").append(cborText("2.1")).append(cborText("0.3")).append("\xFF");
    const std::string manifest = cborMap({{"version", version},
                                          {"device", cborText("PLV1280")},
                                          {"notes", std::string(63, '\x81') + cborText("x")}});
    const std::string path = dir.file("ok.utesk");
    ASSERT_TRUE(writeZip(path, {{"sub/manifest.cbor", cborMap({{"device", cborText("OTHER")}})},
                                {"manifest.cbor", manifest},
                                {"firmware.bin", std::string(1000, '\x5A')}}));
    const auto read = FirmwareUtesk::readFromFile(path);
    ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage() << " " << read.getDetailErrorMessage();
    const FirmwareUtesk& package = read.getValue();
    EXPECT_EQ(package.getDeviceName(), "PLV1280");
    EXPECT_EQ(package.getDisplayName(), "PLV1280");
    EXPECT_EQ(package.getFirmwareVersion(), Version(2, 10, 3));
    const std::string file = readBytes(path);
    EXPECT_EQ(package.getData(), std::vector<uint8_t>(file.begin(), file.end()));

    EXPECT_TRUE(package.validateForDevice("PLV1280").isOk());
    const auto other = package.validateForDevice("plv1280");
    EXPECT_EQ(other.getGeneralErrorMessage(), "Invalid device type!");
    EXPECT_EQ(other.getDetailErrorMessage(), "device type in manifest: PLV1280 expected: plv1280");
}

TEST_F(FirmwareUteskReader, EachStepFailsWithItsOwnMessage) {
    const std::string good = plvManifest();
    const std::string plain = uteskBytes(dir, good);
    struct Case {
        const char* name;
        std::string bytes;
        std::string general;
        std::string detail;
    };
    std::vector<Case> cases = {
        {"not a zip archive", "not a zip archive at all", "Failed to open firmware update.", "libzip error: 19"},
        {"empty file", "", "Failed to read firmware update.", "Firmware file is empty."},
        {"manifest only below a directory", zipBytes(dir, {{"sub/", ""}, {"sub/manifest.cbor", good}}),
         "Invalid firmware update.", "manifest.cbor is missing."},
        {"zero-byte manifest", uteskBytes(dir, ""), "Invalid firmware update.",
         "manifest.cbor is not a valid CBOR map."},
        // Appended: GCC 12 takes "text" + a temporary string for an overlapping memcpy (-Wrestrict).
        {"CBOR array", uteskBytes(dir, std::string("\x82").append(cborText("PLV1280")).append(cborText("1.2.3"))),
         "Invalid firmware update.",
         "manifest.cbor is not a valid CBOR map."},
        {"trailing bytes after the map", uteskBytes(dir, good + std::string(1, '\0')), "Invalid firmware update.",
         "manifest.cbor is not a valid CBOR map."},
        // Well-formed, and deep enough to overflow the stack of a reader without a bound.
        {"50000 nested arrays", uteskBytes(dir, std::string(50000, '\x81') + '\0'), "Invalid firmware update.",
         "manifest.cbor is not a valid CBOR map."},
        // Not CBOR at all, and a reader that follows them recurses once per level.
        {"60000 nested indefinite texts",
         uteskBytes(dir, std::string(60000, '\x7F') + '\x60' + std::string(60000, '\xFF')),
         "Invalid firmware update.", "manifest.cbor is not a valid CBOR map."},
        {"60000 nested indefinite byte strings",
         uteskBytes(dir, cborMap({{"device", std::string(60000, '\x5F') + '\x40' + std::string(60000, '\xFF')}})),
         "Invalid firmware update.", "manifest.cbor is not a valid CBOR map."},
        // The good manifest's pairs under a map count of 2^64-1, closed by a break.
        {"map of 2^64-1 pairs before a break",
         uteskBytes(dir, std::string("\xBB").append(8, '\xFF').append(good, 1).append(1, '\xFF')),
         "Invalid firmware update.", "manifest.cbor is not a valid CBOR map."},
        {"byte-string device",
         uteskBytes(dir, cborMap({{"device", cborBytes("PLV1280")}, {"version", cborText("1.2.3")}})),
         "Invalid firmware update.", "Manifest device is missing or invalid."},
        {"no device", uteskBytes(dir, cborMap({{"version", cborText("1.2.3")}})), "Invalid firmware update.",
         "Manifest device is missing or invalid."},
        {"numeric version", uteskBytes(dir, cborMap({{"device", cborText("PLV1280")}, {"version", "\x01"}})),
         "Invalid firmware update.", "Manifest version is missing or invalid."},
        {"two-part version",
         uteskBytes(dir, cborMap({{"device", cborText("PLV1280")}, {"version", cborText("1.2")}})),
         "Invalid version format!", "parts: 2 expected: 3"},
    };
    // A damaged manifest never yields a package: CRC mismatch, declared sizes that
    // lie or exceed the limit, and a compression method libzip cannot open.
    std::string crc = plain;
    crc[crc.find("PLV1280")] = 'Q';
    cases.push_back({"CRC mismatch", crc, "Invalid firmware update.", "Unable to read manifest.cbor."});
    std::string huge = plain;
    patchCentralField(huge, 24, 0xFFFFFFF0u);
    cases.push_back({"declared near 4 GiB", huge, "Invalid firmware update.", "Unable to read manifest.cbor."});
    std::string over = plain;
    patchCentralField(over, 24, static_cast<uint32_t>(FirmwareUtesk::MAX_MANIFEST_SIZE + 1));
    cases.push_back({"declared one byte over the limit", over, "Invalid firmware update.",
                     "Unable to read manifest.cbor."});
    std::string shorter = plain;
    patchCentralField(shorter, 24, static_cast<uint32_t>(good.size() - 1));
    cases.push_back({"declared one byte short", shorter, "Invalid firmware update.", "Unable to read manifest.cbor."});
    std::string method = plain;
    patchCentralField(method, 10, 1, 2);
    cases.push_back({"unsupported method", method, "Invalid firmware update.", "Unable to open manifest.cbor."});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = FirmwareUtesk::readFromFile(write(c.bytes));
        EXPECT_FALSE(read.hasValue());
        EXPECT_EQ(read.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(read.getDetailErrorMessage(), c.detail);
    }
}

TEST_F(FirmwareUteskReader, SuffixMissingAndUnreadableFiles) {
    const auto upper = FirmwareUtesk::readFromFile(write("x", "p.UTESK"));
    EXPECT_EQ(upper.getGeneralErrorMessage(), "File is not .utesk!");
    EXPECT_EQ(upper.getDetailErrorMessage(), "");
    // The bare suffix passes the test and then names the missing file.
    for (const std::string& path : {std::string(".utesk"), dir.file("missing.utesk")}) {
        SCOPED_TRACE(path);
        const auto missing = FirmwareUtesk::readFromFile(path);
        EXPECT_EQ(missing.getGeneralErrorMessage(), "Failed to open firmware update.");
        EXPECT_EQ(missing.getDetailErrorMessage(), "file: " + path);
    }
    // A file over the package limit is refused before any of it is read.
    const std::string large = write("");
    std::filesystem::resize_file(large, FirmwareUtesk::MAX_PACKAGE_SIZE + 1);
    const auto tooLarge = FirmwareUtesk::readFromFile(large);
    EXPECT_EQ(tooLarge.getGeneralErrorMessage(), "Failed to read firmware update.");
    EXPECT_EQ(tooLarge.getDetailErrorMessage(), "Firmware file is larger than 1073741824 bytes.");
    // A directory of that name is no package either.
    std::filesystem::create_directory(dir.file("d.utesk"));
    EXPECT_FALSE(FirmwareUtesk::readFromFile(dir.file("d.utesk")).isOk());
}

} // namespace
} // namespace core::test

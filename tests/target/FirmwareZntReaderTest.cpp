/*
 * Tests reading a firmware package, a zip archive ending in ".uznt", through FirmwareZnt. The
 * reader checks the suffix, opens the archive and parses config.json, checking its keys in a fixed
 * order. It then reads only the members the manifest names, checking each one's digest, alignment,
 * address and name. Each failure comes back as a Result with a general and a detail message, never
 * as an exception. The fixture writes every package with writeZip into its own temporary
 * directory, starting from validConfig and changing one thing per case. Free tests cover
 * restrictions, plugin checks and version text on packages built straight from a manifest.
 */
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "core/connection/AddressRange.h"
#include "core/target/FirmwareZnt.h"
#include "core/target/ZipReader.h"
#include "tests/target/ZipFixtures.h"

namespace core::test {
namespace {

// Each byte becomes one char, so a failed comparison prints the member as readable text.
std::string toText(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// PART_A is 8 bytes and PART_B 12. Both are multiples of 4, so they pass the reader's alignment
// check, which refuses 6 bytes in MemberAlignmentAndAddressForms.
const std::string PART_A = "ABCDEFGH";
const std::string PART_B = "12345678abcd";
const std::string PART_C = "wxyz";

// Uses the same FirmwareZnt digest function the reader checks with, so no test needs a digest
// constant.
std::string hashOf(const std::string& bytes) {
    return FirmwareZnt::getHashForData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// One update_files entry: the digest of `bytes`, the member name, and the address as hex text.
boost::json::object memberEntry(const std::string& name, const std::string& bytes, const std::string& address) {
    return {{"hash", hashOf(bytes)}, {"filename", name}, {"address", address}};
}

// A valid manifest of the members a.bin at 0x10000 and b.bin at 0x0.
boost::json::object validConfig() {
    // Seven keys. Adding an eighth makes the reader report "found 8 json keys, expected: 7". The
    // plugin text "CMOS_PLEORA" reads back as FirmwareType::CMOS_GIGE.
    return {{"uznt_version", 1},
            {"device", "ZNT640"},
            {"plugin", "CMOS_PLEORA"},
            {"version", "1.2.3"},
            {"main_restrictions", boost::json::array()},
            {"loader_restrictions", boost::json::array()},
            {"update_files", boost::json::array{memberEntry("a.bin", PART_A, "0x00010000"),
                                                memberEntry("b.bin", PART_B, "0x0")}}};
}

// Each call to package writes the same file, p.uznt, so a call replaces the previous package.
class FirmwareZntReader : public ::testing::Test {
protected:
    // Stores `config` as given, so a manifest that is no valid JSON can be packed too. The members
    // a.bin and b.bin come next, and then any extra entries.
    std::string package(const std::string& config, std::vector<ZipEntry> extra = {}) {
        std::vector<ZipEntry> entries = {{"config.json", config}, {"a.bin", PART_A}, {"b.bin", PART_B}};
        entries.insert(entries.end(), extra.begin(), extra.end());
        const std::string path = dir.file("p.uznt");
        // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions
        // returning void.
        EXPECT_TRUE(writeZip(path, entries));
        return path;
    }
    // Serializes the object and packs it like raw text.
    std::string package(const boost::json::object& config, std::vector<ZipEntry> extra = {}) {
        return package(boost::json::serialize(config), std::move(extra));
    }

    // An empty expected detail is compared too, as SuffixIsCaseSensitive needs.
    static void expectError(const Result& result, const std::string& general, const std::string& detail) {
        EXPECT_FALSE(result.isOk());
        EXPECT_EQ(result.getGeneralErrorMessage(), general);
        EXPECT_EQ(result.getDetailErrorMessage(), detail);
    }

    TempDir dir;
};

TEST_F(FirmwareZntReader, ReadsMembersInManifestOrderWithTheirDigests) {
    // Changes only the first entry's digest; the rest of validConfig stays as it is.
    auto config = validConfig();
    // Upper-case digests are accepted and kept as written.
    auto& first = config["update_files"].as_array()[0].as_object();
    std::string upper = hashOf(PART_A);
    // ::toupper over the whole hex text gives the same digest in upper case.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    first["hash"] = upper;
    // Adds a directory entry and a file the manifest does not name. Neither may add a member or
    // fail the read.
    const auto read = FirmwareZnt::readFromFile(package(config, {{"docs/", ""}, {"extra.txt", "ignored"}}));
    // Streams both messages, so a failure shows why the read failed.
    ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage() << " " << read.getDetailErrorMessage();
    const auto& members = read.getValue().getUpdateData();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].filename, "a.bin");
    // The manifest's "0x00010000" is read as the number 0x10000.
    EXPECT_EQ(members[0].address, 0x10000u);
    // The digest is kept as written, not lowered.
    EXPECT_EQ(members[0].hash, upper);
    EXPECT_EQ(toText(members[0].data), PART_A);
    EXPECT_EQ(members[1].filename, "b.bin");
    EXPECT_EQ(members[1].address, 0x0u);
    EXPECT_EQ(toText(members[1].data), PART_B);
    EXPECT_EQ(read.getValue().getDeviceName(), "ZNT640");
    EXPECT_EQ(read.getValue().getFirmwareVersion(), Version(1, 2, 3));
    // The plugin text "CMOS_PLEORA" maps to the type CMOS_GIGE.
    EXPECT_EQ(read.getValue().getFirmwareType(), FirmwareType::CMOS_GIGE);
    EXPECT_TRUE(read.getValue().validateForDevice("ZNT640").isOk());
    // The device name must match exactly: "ZNT640V2" is refused for a package of "ZNT640".
    expectError(read.getValue().validateForDevice("ZNT640V2"), "Invalid device type!",
                "device type in config: ZNT640 expected: ZNT640V2");
}

TEST_F(FirmwareZntReader, SuffixIsCaseSensitive) {
    // "p.UZNT" is refused by the suffix check with an empty detail. The file does not exist, so
    // the suffix is checked before any opening.
    expectError(FirmwareZnt::readFromFile(dir.file("p.UZNT")), "File is not .uznt!", "");
    // ".uznt" alone passes the suffix test and fails only at opening.
    EXPECT_EQ(FirmwareZnt::readFromFile(".uznt").getGeneralErrorMessage(), "Failed to open UZNT file.");
}

// Each case changes one copy of validConfig. Where a change could trip several checks, the
// expected message shows which check runs first.
TEST_F(FirmwareZntReader, ManifestErrorsAreResultsInCheckOrder) {
    struct Case {
        const char* name;
        std::function<void(boost::json::object&)> change;
        std::string general;
        std::string detail;
    };
    // The general message shared by the key count check and the format version check.
    const std::string newer = "Read firmware data error! Please update application to newest version.";
    // "version 2" keeps seven keys, so the count passes and the format version fails with the same
    // general text. "member missing" and "address without prefix" repeat the general text as their
    // detail.
    const std::vector<Case> cases = {
        {"eight keys", [](auto& c) { c["x"] = 1; }, newer, "found 8 json keys, expected: 7"},
        {"version 2", [](auto& c) { c["uznt_version"] = 2; }, newer, "found 7 json keys, expected: 7"},
        {"device missing before bad version",
         [](auto& c) {
             // Erasing one key and adding x keeps the count at seven. The missing device is then
             // reported before the two-part version is parsed.
             c.erase("device");
             c["x"] = 1;
             c["version"] = "1.2";
         },
         "Read firmware error!", "key: device not found"},
        {"four pieces", [](auto& c) { c["version"] = "1.2.3.4"; }, "Invalid version format!", "parts: 4 expected: 3"},
        {"empty piece", [](auto& c) { c["version"] = "1..3"; }, "Invalid version format!", "not valid integer: ''"},
        {"device not string", [](auto& c) { c["device"] = 5; }, "Read firmware error!",
         "key: device not string, is type: int64"},
        {"unknown plugin", [](auto& c) { c["plugin"] = "cmos_pleora"; }, "Read firmware error!",
         "unknown device type: cmos_pleora"},
        {"restrictions not array", [](auto& c) { c["main_restrictions"] = 1; }, "Read firmware error!",
         "key: main_restrictions not array, is type: int64"},
        {"empty members", [](auto& c) { c["update_files"] = boost::json::array(); }, "Read firmware error!",
         "update_files is empty"},
        {"member missing", [](auto& c) { c["update_files"].as_array()[0].as_object()["filename"] = "zz.bin"; },
         "Read firmware error!", "Read firmware error!"},
        {"directory entry is no member",
         [](auto& c) { c["update_files"].as_array()[0].as_object()["filename"] = "docs/"; }, "Read firmware error!",
         "update_files: refused member name 'docs/': names a directory"},
        {"address without prefix",
         [](auto& c) { c["update_files"].as_array()[0].as_object()["address"] = "00010000"; },
         "Read firmware error!", "Read firmware error!"},
        // These used to escape as exceptions of the JSON library.
        {"uznt_version missing",
         [](auto& c) {
             // The count stays at seven, so the failed lookup of uznt_version reports, not the
             // count.
             c.erase("uznt_version");
             c["x"] = 1;
         },
         "Read firmware data error!", "key: uznt_version not found"},
        {"uznt_version text", [](auto& c) { c["uznt_version"] = "1"; }, "Read firmware data error!",
         "key: uznt_version not a 64-bit integer, is type: string"},
        {"uznt_version above int64", [](auto& c) { c["uznt_version"] = std::uint64_t(1) << 63; },
         "Read firmware data error!", "key: uznt_version not a 64-bit integer, is type: uint64"},
        {"update_files missing",
         [](auto& c) {
             // The same for update_files: its lookup fails, not the key count.
             c.erase("update_files");
             c["x"] = 1;
         },
         "Read firmware data error!", "key: update_files not found"},
        {"update_files not array", [](auto& c) { c["update_files"] = "a.bin"; }, "Read firmware data error!",
         "key: update_files not array, is type: string"},
        {"member not object", [](auto& c) { c["update_files"].as_array().push_back(3); },
         "Read firmware data error!", "update_files is not an array of json objects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manifest for each case, so no change carries into the next.
        auto config = validConfig();
        c.change(config);
        expectError(FirmwareZnt::readFromFile(package(config)), c.general, c.detail);
    }
}

TEST_F(FirmwareZntReader, UnparsableManifestsAreResults) {
    // The text is not JSON, a JSON array instead of an object, or empty. Its detail text is not
    // fixed, so only its presence is checked.
    for (const std::string text : {"{not json", "[1, 2]", ""}) {
        SCOPED_TRACE(text);
        const auto read = FirmwareZnt::readFromFile(package(text));
        EXPECT_EQ(read.getGeneralErrorMessage(), "Read firmware data error!");
        EXPECT_FALSE(read.getDetailErrorMessage().empty());
    }
    // An archive without config.json.
    std::vector<ZipEntry> noConfig = {{"a.bin", PART_A}};
    ASSERT_TRUE(writeZip(dir.file("n.uznt"), noConfig));
    expectError(FirmwareZnt::readFromFile(dir.file("n.uznt")), "Read firmware data error!",
                "unable to open file config.json");
}

TEST_F(FirmwareZntReader, AcceptedFormatVersions) {
    // 1, 0 and -1 are all accepted, while 2 is refused in ManifestErrorsAreResultsInCheckOrder.
    for (int version : {1, 0, -1}) {
        SCOPED_TRACE(version);
        auto config = validConfig();
        config["uznt_version"] = version;
        EXPECT_TRUE(FirmwareZnt::readFromFile(package(config)).isOk());
    }
}

TEST_F(FirmwareZntReader, MemberNamedTwiceKeepsItsBytesInBothPlaces) {
    // The reader hands the archive's bytes over instead of copying them; a member
    // listed twice must still arrive whole in each place.
    auto config = validConfig();
    auto& files = config["update_files"].as_array();
    // The third entry names a.bin again, at 0x200000.
    files.push_back(memberEntry("a.bin", PART_A, "0x00200000"));
    const auto read = FirmwareZnt::readFromFile(package(config));
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    const auto& members = read.getValue().getUpdateData();
    // One member per manifest entry, not per archive member.
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(toText(members[0].data), PART_A);
    EXPECT_EQ(toText(members[1].data), PART_B);
    EXPECT_EQ(toText(members[2].data), PART_A);
    EXPECT_EQ(members[2].address, 0x200000u);
}

TEST_F(FirmwareZntReader, EveryUseOfAMemberCountsAgainstThePackageBound) {
    // Zeros deflate to almost nothing: a small file can name a large member often,
    // and the package holds a copy for each use.
    constexpr std::size_t MIB = 1024 * 1024;
    const struct {
        std::size_t size;
        uint32_t uses;
        std::string detail;
    } cases[] = {
        {16 * MIB, 12, ""},
        // 256 MiB of uses and the manifest's own bytes.
        {16 * MIB, 16, "big.bin: 16777216 bytes named 16 times exceed the limit of 67108864 per member and "
                       "268435456 per package"},
        {48 * MIB, 12, "big.bin: 50331648 bytes named 12 times exceed the limit of 67108864 per member and "
                       "268435456 per package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size / MIB) + " MiB named " + std::to_string(c.uses) + " times");
        // Zeros, deflated below, keep the archive file small however large the member.
        const std::string zeros(c.size, '\0');
        const std::string hash = hashOf(zeros);
        auto config = validConfig();
        auto& files = config["update_files"].as_array();
        files.clear();
        for (uint32_t i = 0; i < c.uses; ++i) {
            // Each use gets its own address i × size. For 16 MiB, use 1 is at 0x01000000. The
            // largest, 11 × 48 MiB, still fits in 32 bits.
            const auto address = connection::AddressRange::addressToHexString(i * static_cast<uint32_t>(c.size));
            files.push_back({{"hash", hash}, {"filename", "big.bin"}, {"address", address}});
        }
        const std::string path = dir.file("many.uznt");
        // ZIP_CM_DEFLATE: the member is compressed in the archive.
        ASSERT_TRUE(writeZip(path, {{"config.json", boost::json::serialize(config)}, {"big.bin", zeros}},
                             ZIP_CM_DEFLATE));
        const auto read = FirmwareZnt::readFromFile(path);
        if (!c.detail.empty()) {
            // The limit is reported as a failure to open a member in the archive.
            expectError(read, "Failed to open file in zip archive.", c.detail);
            continue;
        }
        ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage() << " " << read.getDetailErrorMessage();
        const auto& members = read.getValue().getUpdateData();
        ASSERT_EQ(members.size(), c.uses);
        for (uint32_t i = 0; i < c.uses; ++i) {
            EXPECT_EQ(members[i].address, i * c.size);
            // std::equal over both full ranges also compares the lengths.
            EXPECT_TRUE(std::equal(members[i].data.begin(), members[i].data.end(), zeros.begin(), zeros.end()));
        }
    }
}

TEST_F(FirmwareZntReader, NameWithANulIsRefusedBeforeAnyMemberIsRead) {
    // Up to its NUL the name is that of an unnamed member whose CRC fails: reading it
    // would report the CRC instead.
    const std::string name("big.bin\0a", 9);
    auto config = validConfig();
    config["update_files"].as_array()[1].as_object()["filename"] = name;
    // Adds a real member big.bin, the name up to the NUL.
    std::string bytes = readBytes(package(config, {{"big.bin", "BIGBIGBI"}}));
    // Changes the first byte of big.bin's data in the archive, so reading that member would fail
    // its CRC.
    const std::size_t at = bytes.find("BIGBIGBI");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    const std::string path = dir.file("nul.uznt");
    writeBytes(path, bytes);
    // In the detail the NUL is shown as the two characters \0.
    const std::string detail = "update_files: refused member name 'big.bin\\0a': holds a NUL character";
    expectError(FirmwareZnt::readFromFile(path), "Read firmware error!", detail);
    // readZipMembers gives the same refusal, so the name is checked before big.bin's bytes are
    // read.
    expectError(FirmwareZnt::readZipMembers(path), "Read firmware error!", detail);

    auto archive = ZipReader::open(path, "open");
    ASSERT_TRUE(archive.isOk());
    // ZipReader's find matches the full name with its NUL to no member. The name up to the NUL
    // does match.
    EXPECT_FALSE(archive.getValue().find(name).has_value());
    EXPECT_TRUE(archive.getValue().find("big.bin").has_value());
}

TEST_F(FirmwareZntReader, MembersTheManifestDoesNotNameAreNeverRead) {
    // An unnamed member that would fail if it were read, placed first so that the
    // archive's first central record is its own.
    const std::string config = boost::json::serialize(validConfig());
    const std::string plain = dir.file("unnamed.zip");
    // junk.bin goes first, so its central record is the archive's first.
    ASSERT_TRUE(writeZip(plain, {{"junk.bin", "JUNKJUNK"}, {"config.json", config}, {"a.bin", PART_A},
                                 {"b.bin", PART_B}}));
    std::string oversized = readBytes(plain);
    // Offset 24 of a central record is its uncompressed size in the zip format. junk.bin now
    // declares about 4 GiB.
    patchCentralField(oversized, 24, 0xFFFFFFF0u);
    std::string garbled = readBytes(plain);
    // Corrupts junk.bin's data instead, for a CRC mismatch.
    const std::size_t at = garbled.find("JUNKJUNK");
    ASSERT_NE(at, std::string::npos);
    garbled[at] = 'X';
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"declared far above the member and package limits", oversized}, {"CRC mismatch", garbled}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir.file("unnamed.uznt");
        writeBytes(path, bytes);
        const auto read = FirmwareZnt::readFromFile(path);
        ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage() << " " << read.getDetailErrorMessage();
        // Both broken forms read as a package of the two named members.
        EXPECT_EQ(read.getValue().getUpdateData().size(), 2u);
        const auto members = FirmwareZnt::readZipMembers(path);
        ASSERT_TRUE(members.isOk());
        EXPECT_FALSE(members.getValue().contains("junk.bin"));
        // Three entries, none of them junk.bin.
        EXPECT_EQ(members.getValue().size(), 3u);
    }
}

TEST_F(FirmwareZntReader, OneBadDigestAmongThreeLeavesNoPackage) {
    auto config = validConfig();
    auto& files = config["update_files"].as_array();
    files.push_back(memberEntry("c.bin", PART_C, "0x100000"));
    // b.bin's manifest digest is that of other bytes.
    files[1].as_object()["hash"] = hashOf("other bytes");
    const auto read = FirmwareZnt::readFromFile(package(config, {{"c.bin", PART_C}}));
    // Only the general text comes back, repeated as detail, and no value is set.
    expectError(read, "Read firmware error!", "Read firmware error!");
    EXPECT_FALSE(read.hasValue());

    // The member's own check names both digests.
    const auto members = FirmwareZnt::readZipMembers(package(config, {{"c.bin", PART_C}}));
    ASSERT_TRUE(members.isOk());
    const auto one = FirmwareZnt::getUpdateDataFromJsonValue(files[1], members.getValue());
    // A single entry checked alone names the expected and the actual digest.
    EXPECT_EQ(one.getDetailErrorMessage(), "hashes do not match between b.bin and config, expected: " +
                                               hashOf("other bytes") + ", got: " + hashOf(PART_B));
}

TEST_F(FirmwareZntReader, MemberAlignmentAndAddressForms) {
    const std::map<std::string, std::vector<uint8_t>, std::less<>> members = {
        {"six", {1, 2, 3, 4, 5, 6}}, {"four", {1, 2, 3, 4}}};
    const boost::json::value six = {{"hash", FirmwareZnt::getHashForData(members.at("six"))},
                                    {"filename", "six"},
                                    {"address", "0x0"}};
    // 6 bytes is no multiple of 4.
    expectError(FirmwareZnt::getUpdateDataFromJsonValue(six, members), "Read firmware data error!",
                "invalid alignment: 6 must be 4 multiple");
    boost::json::value four = {{"hash", FirmwareZnt::getHashForData(members.at("four"))},
                               {"filename", "four"},
                               {"address", "0x0001_0000"}};
    const auto read = FirmwareZnt::getUpdateDataFromJsonValue(four, members);
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(read.getValue().address, 0x10000u);
}

TEST(FirmwareZntVersion, TextForms) {
    // A leading space and trailing letters in a piece are accepted: " 1.2x.3" reads as 1.2.3.
    const auto lenient = FirmwareZnt::versionFromJsonString(" 1.2x.3");
    ASSERT_TRUE(lenient.isOk());
    EXPECT_EQ(lenient.getValue(), Version(1, 2, 3));
    // A piece with no leading digits is refused, and so is one too large, quoted whole.
    EXPECT_EQ(FirmwareZnt::versionFromJsonString("1.a.3").getDetailErrorMessage(), "not valid integer: 'a'");
    EXPECT_EQ(FirmwareZnt::versionFromJsonString("1.99999999999999999999.3").getDetailErrorMessage(),
              "not valid integer: '99999999999999999999'");
}

boost::json::object condition(const char* kind, const char* version) {
    // One bound of a restriction, such as {"inclusive": "1.0.0"}.
    return {{kind, version}};
}

FirmwareZnt packageWithType(const char* plugin) {
    auto config = validConfig();
    config["plugin"] = plugin;
    // Built straight from a manifest without members. The empty-manifest test shows this
    // constructor does no checks.
    return FirmwareZnt({}, config);
}

TEST(FirmwareZntRestrictions, CoveringRulesAndFirstWins) {
    const FirmwareZnt firmware = packageWithType("CMOS_PLEORA");
    // Covers [1.0.0, 2.0.0): 1.0.0 and 1.9.9 are blocked, while 2.0.0 and 0.9.9 are not.
    const boost::json::array range = {
        {{"from", condition("inclusive", "1.0.0")}, {"to", condition("exclusive", "2.0.0")}, {"error", "E"}}};
    for (const auto& [version, blocked] : std::vector<std::pair<Version, bool>>{
             {{1, 0, 0}, true}, {{1, 9, 9}, true}, {{2, 0, 0}, false}, {{0, 9, 9}, false}}) {
        SCOPED_TRACE(version.toString());
        const VoidResult result = firmware.validateForVersion(version, range);
        EXPECT_EQ(result.isOk(), !blocked);
        if (blocked) {
            EXPECT_EQ(result.getGeneralErrorMessage(), "E");
        }
    }
    // Null bounds cover every version. Of two covering rules, the first one's error is returned.
    const boost::json::array open = {{{"from", nullptr}, {"to", nullptr}, {"error", "first"}},
                                     {{"from", nullptr}, {"to", nullptr}, {"error", "second"}}};
    EXPECT_EQ(firmware.validateForVersion({0, 0, 0}, open).getGeneralErrorMessage(), "first");
    // The first covering rule decides even when its error is empty. The version passes, and
    // "second" is never reached.
    const boost::json::array emptyFirst = {{{"from", nullptr}, {"to", nullptr}, {"error", ""}},
                                           {{"from", nullptr}, {"to", nullptr}, {"error", "second"}}};
    EXPECT_TRUE(firmware.validateForVersion({7, 7, 7}, emptyFirst).isOk());
    // A non-text error used to escape as an exception.
    const boost::json::array badError = {{{"from", nullptr}, {"to", nullptr}, {"error", 5}}};
    const VoidResult bad = firmware.validateForVersion({1, 0, 0}, badError);
    EXPECT_EQ(bad.getGeneralErrorMessage(), "Read firmware data error!");
    EXPECT_EQ(bad.getDetailErrorMessage(), "restriction error not string, is type: int64");
}

TEST(FirmwareZntRestrictions, InvalidRestrictionsAreRefused) {
    // Checked in order: the rule's type, its key count, error, to, then each bound's type, kind
    // and version text.
    const std::vector<std::tuple<boost::json::value, std::string, std::string>> cases = {
        {5, "Invalid restriction!", "restriction not object, type: int64"},
        {{{"from", nullptr}, {"to", nullptr}}, "Invalid restriction!", "found 2 json keys, expected: 3"},
        {{{"from", nullptr}, {"to", nullptr}, {"x", ""}}, "Invalid restriction!", "missing error message"},
        {{{"from", nullptr}, {"x", nullptr}, {"error", ""}}, "Invalid restriction!", "missing condition: to"},
        {{{"from", 1}, {"to", nullptr}, {"error", ""}}, "Invalid condition!", "condition not object, type: int64"},
        {{{"from", {{"inclusive", "1.0.0"}, {"exclusive", "1.0.0"}}}, {"to", nullptr}, {"error", ""}},
         "Invalid condition!", "condition must be inclusive or exclusive"},
        {{{"from", {{"inclusive", 1}}}, {"to", nullptr}, {"error", ""}}, "Invalid condition!",
         "condition version not string, type: int64"},
        {{{"from", {{"inclusive", "1.0"}}}, {"to", nullptr}, {"error", ""}}, "Invalid version format!",
         "parts: 2 expected: 3"},
    };
    for (const auto& [restriction, general, detail] : cases) {
        SCOPED_TRACE(boost::json::serialize(restriction));
        const VoidResult result = FirmwareZnt::validateRestriction(restriction);
        EXPECT_EQ(result.getGeneralErrorMessage(), general);
        EXPECT_EQ(result.getDetailErrorMessage(), detail);
    }
}

TEST(FirmwareZntPlugins, AcceptedPluginsPerType) {
    const FirmwareZnt cmos = packageWithType("CMOS_PLEORA");
    // A package of type CMOS_PLEORA accepts these three plugins and refuses the five below.
    for (auto plugin : {Plugin::HLX, Plugin::GIGE, Plugin::CMOS}) {
        EXPECT_TRUE(cmos.validateForPlugin(plugin).isOk()) << plugin;
    }
    for (auto plugin : {Plugin::ONVIF, Plugin::HDMI, Plugin::CVBS, Plugin::QOMB, Plugin::USB}) {
        EXPECT_EQ(cmos.validateForPlugin(plugin).getGeneralErrorMessage(), "Wrong plugin type") << plugin;
    }
    const FirmwareZnt usb = packageWithType("USB");
    EXPECT_TRUE(usb.validateForPlugin(Plugin::ONVIF).isOk());
    EXPECT_TRUE(usb.validateForPlugin(Plugin::USB).isOk());
    // The type "ALL" accepts QOMB too.
    EXPECT_TRUE(packageWithType("ALL").validateForPlugin(Plugin::QOMB).isOk());
    EXPECT_EQ(usb.getDisplayName(), "USB");

    auto config = validConfig();
    config["plugin"] = "USB";
    config["main_restrictions"] = boost::json::array{{{"from", nullptr}, {"to", nullptr}, {"error", "old"}}};
    const FirmwareZnt blocked({}, config);
    // The plugin is checked before the restrictions. HLX fails on the plugin although the main
    // restriction covers every version.
    EXPECT_EQ(blocked.validateForCore({0, 0, 0}, {1, 0, 0}, Plugin::HLX).getGeneralErrorMessage(),
              "Wrong plugin type");
    // With an accepted plugin, the main restriction's error comes back.
    EXPECT_EQ(blocked.validateForCore({0, 0, 0}, {1, 0, 0}, Plugin::USB).getGeneralErrorMessage(), "old");
}

TEST(FirmwareZntPlugins, GettersThrowOnAHandBuiltPackageLackingKeys) {
    // An empty manifest passes the constructor, but each getter then throws, as the lookups return
    // empty optionals.
    const FirmwareZnt empty({}, boost::json::object());
    EXPECT_THROW(empty.getDeviceName(), std::bad_optional_access);
    EXPECT_THROW(empty.getFirmwareVersion(), std::bad_optional_access);
    EXPECT_THROW(empty.getFirmwareType(), std::bad_optional_access);
    EXPECT_THROW(empty.getDisplayName(), std::bad_optional_access);
}

TEST_F(FirmwareZntReader, HostileArchivesFailCleanlyWithoutTouchingTheDisk) {
    // Nothing is ever extracted: the temporary directory stays empty.
    TempDir tmp("-tmpdir");
    const char* oldTmp = std::getenv("TMPDIR");
    // The old value, copied before setenv can change what getenv returned.
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);

    const std::string config = boost::json::serialize(validConfig());
    struct Case {
        const char* name;
        std::string bytes;
        std::string general;
        std::string detailStart;
    };
    std::vector<Case> cases;
    // A parent step, an absolute name, and parent steps within a file path and a folder path.
    for (const std::string name : {"../x", "/abs", "a/../../x", "a/../../d/"}) {
        const std::string path = dir.file("h.zip");
        EXPECT_TRUE(writeZip(path, {{"config.json", config}, {name, "evil"}}));
        cases.push_back({"unsafe name", readBytes(path), "Failed to open file in zip archive.",
                         "refused member name '" + name + "'"});
    }
    const std::string plain = dir.file("plain.zip");
    EXPECT_TRUE(writeZip(plain, {{"config.json", config}, {"a.bin", PART_A}, {"b.bin", PART_B}}));
    std::string huge = readBytes(plain);
    // config.json, the first central record, now declares a size near 4 GiB.
    patchCentralField(huge, 24, 0xFFFFFFF0u);
    cases.push_back({"member declared near 4 GiB", huge, "Failed to open file in zip archive.", "config.json: "});
    std::string crc = readBytes(plain);
    const std::size_t at = crc.find(PART_A);
    ASSERT_NE(at, std::string::npos);
    // Corrupts a.bin's first byte, so its CRC fails.
    crc[at] = 'Z';
    cases.push_back({"CRC mismatch", crc, "Failed to open file in zip archive.", "a.bin: "});
    std::string truncated = readBytes(plain);
    // Half an archive loses its central directory, so opening fails inside libzip.
    truncated.resize(truncated.size() / 2);
    cases.push_back({"truncated", truncated, "Failed to open UZNT file.", "libzip error: "});
    cases.push_back({"empty file", "", "Failed to open UZNT file.", "libzip error: "});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("hostile.uznt");
        writeBytes(path, c.bytes);
        const auto read = FirmwareZnt::readFromFile(path);
        EXPECT_EQ(read.getGeneralErrorMessage(), c.general);
        // Only the start of the detail is fixed: the rest comes from the failing member or from
        // libzip.
        EXPECT_TRUE(read.getDetailErrorMessage().starts_with(c.detailStart)) << read.getDetailErrorMessage();
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    // Puts TMPDIR back as it was, or removes it where it was unset.
    if (oldTmp) {
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

} // namespace
} // namespace core::test

#include <stdexcept>

#include <gtest/gtest.h>

#include "core/target/FirmwareZnt.h"
#include "core/target/ZipReader.h"
#include "tests/rkilib/TestFiles.h"
#include "tests/target/ZipFixtures.h"

namespace core::test {
namespace {

using UpdateData = FirmwareZnt::UpdateData;

UpdateData part(const std::string& name, uint32_t address, std::vector<uint8_t> data) {
    return UpdateData{"ignored", name, address, std::move(data)};
}

FirmwareZnt build(std::vector<UpdateData> members) {
    auto created = FirmwareZnt::createFirmware(std::move(members), {1, 2, 3}, FirmwareType::CMOS_GIGE, "ZNT640");
    EXPECT_TRUE(created.isOk()) << created.getDetailErrorMessage();
    return created.getValue();
}

TEST(FirmwareZntWriter, FlashFormPaddingAndDigest) {
    const FirmwareZnt firmware = build({part("a.bin", 0, {1, 2, 3, 4, 5})});
    const auto& member = firmware.getUpdateData().at(0);
    EXPECT_EQ(member.data, (std::vector<uint8_t>{0x20, 0xC0, 0x40, 0x80, 0xFF, 0xFF, 0xFF, 0xA0}));
    EXPECT_EQ(member.hash, FirmwareZnt::getHashForData(member.data));
    EXPECT_EQ(member.hash.find_first_of("ABCDEF"), std::string::npos);
}

TEST(FirmwareZntWriter, MembersSortedByAddressWithEightDigitAddresses) {
    const FirmwareZnt firmware = build({part("high", 0x10000, {1, 2, 3, 4}), part("low", 0, {5, 6, 7, 8})});
    ASSERT_EQ(firmware.getUpdateData().size(), 2u);
    EXPECT_EQ(firmware.getUpdateData()[0].filename, "low");
    const auto& files = firmware.getConfig().at("update_files").as_array();
    EXPECT_EQ(files[0].at("filename").as_string(), "low");
    EXPECT_EQ(files[1].at("address").as_string(), "0x00010000");
    EXPECT_TRUE(boost::json::serialize(firmware.getConfig())
                    .starts_with(R"({"uznt_version":1,"device":"ZNT640","plugin":"CMOS_PLEORA","version":"1.2.3",)"));
}

TEST(FirmwareZntWriter, OverlapsAndEmptyMembersAreRefused) {
    const std::vector<uint8_t> eight(8, 0xAB);
    EXPECT_TRUE(FirmwareZnt::createFirmware({part("a", 0, eight), part("b", 8, {1})}, {1, 0, 0}, FirmwareType::ALL, "X")
                    .isOk());
    const struct {
        std::vector<UpdateData> members;
        std::string detail;
    } cases[] = {
        {{part("b", 4, {1}), part("a", 0, eight)}, "updateData overlaps between a and b"},
        {{part("a", 0, eight), part("same", 0, {1})}, "updateData overlaps between a and same"},
        // Near the top of the address space the test must not wrap.
        {{part("top", 0xFFFFFFFC, eight), part("after", 0xFFFFFFFE, {1})}, "updateData overlaps between top and after"},
        {{part("a", 0, eight), part("empty", 16, {})}, "data in empty! part is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        const auto result = FirmwareZnt::createFirmware(c.members, {1, 0, 0}, FirmwareType::ALL, "X");
        EXPECT_EQ(result.getGeneralErrorMessage(), "Creating update data file failed.");
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
    }
}

TEST(FirmwareZntWriter, JicRangesAreBoundedBeforeAllocating) {
    TempDir dir;
    std::string bytes(159 + 16, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i);
    }
    const std::string exact = dir.file("exact.jic");
    writeBytes(exact, bytes);
    const auto read = FirmwareZnt::createRawUpdateDataFromJic(exact, 0, 16);
    ASSERT_TRUE(read.isOk());
    ASSERT_EQ(read.getValue().size(), 16u);
    EXPECT_EQ(read.getValue().front(), 159);
    EXPECT_EQ(read.getValue().back(), 174);
    EXPECT_TRUE(FirmwareZnt::createRawUpdateDataFromJic(exact, 5, 5).getValue().empty());

    const std::string shortFile = dir.file("short.jic");
    writeBytes(shortFile, bytes.substr(0, bytes.size() - 1));
    const struct {
        std::string path;
        uint32_t start;
        uint32_t end;
        std::string detail;
    } cases[] = {
        {shortFile, 0, 16, "Not enough data in input file!"},
        // 64-bit bounds: no wrap to a small size, nothing allocated.
        {exact, 0, 0xFFFFFFFFu, "Not enough data in input file!"},
        {exact, 0xFFFFFF00u, 0xFFFFFFFFu, "Not enough data in input file!"},
        {exact, 8, 4, "Start address is bigger than end address."},
        {dir.file("x.JIC"), 0, 1, "Data is not .jic file format."},
        {"jic", 0, 1, "Data is not .jic file format."},
        {dir.file("missing.jic"), 0, 1, "File " + dir.file("missing.jic") + " is not accessible for read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.detail);
        const auto result = FirmwareZnt::createRawUpdateDataFromJic(c.path, c.start, c.end);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Creating update data file failed.");
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
    }
}

TEST(FirmwareZntWriter, MapFiles) {
    TempDir dir;
    const std::string header = "BLOCK\tSTART ADDRESS\tEND ADDRESS\n";
    const std::string row = "main\t0x00000000\t0x0000FFFF\n";
    const struct {
        const char* name;
        std::string text;
        std::optional<connection::AddressRange> range;
    } cases[] = {
        {"accepted", header + "\n" + row, connection::AddressRange{0, 0xFFFF}},
        {"tabs around header", "\t" + header.substr(0, header.size() - 1) + "\t\n" + row + "other line\n",
         connection::AddressRange{0, 0xFFFF}},
        {"end below start", header + "main\t0x00000100\t0x00000010\n", connection::AddressRange{0x100, 0x100}},
        {"lower-case digits", header + "main\t0x0000ffff\t0x0000FFFF\n", std::nullopt},
        {"second row", header + row + row, std::nullopt},
        {"header trailing blank", "BLOCK\tSTART ADDRESS\tEND ADDRESS \n" + row, std::nullopt},
        {"CRLF", "BLOCK\tSTART ADDRESS\tEND ADDRESS\r\nmain\t0x00000000\t0x0000FFFF\r\n", std::nullopt},
        {"no row", header, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("m.map");
        writeBytes(path, c.text);
        EXPECT_EQ(FirmwareZnt::getAddressRangeFromMapFile(path), c.range);
    }
    EXPECT_EQ(FirmwareZnt::getAddressRangeFromMapFile(dir.file("none.map")), std::nullopt);
}

TEST(FirmwareZntWriter, RestrictionBuilders) {
    FirmwareZnt inclusive = build({part("a", 0, {1, 2, 3, 4})});
    inclusive.addMainRestrictionFrom({2, 0, 0}, true, "E");
    EXPECT_EQ(inclusive.validateForMainVersion({2, 0, 0}).getGeneralErrorMessage(), "E");
    EXPECT_TRUE(inclusive.validateForMainVersion({1, 9, 9}).isOk());

    FirmwareZnt exclusive = build({part("a", 0, {1, 2, 3, 4})});
    exclusive.addMainRestrictionFrom({2, 0, 0}, false, "E");
    EXPECT_TRUE(exclusive.validateForMainVersion({2, 0, 0}).isOk());
    EXPECT_EQ(exclusive.validateForMainVersion({2, 0, 1}).getGeneralErrorMessage(), "E");

    exclusive.addLoaderRestrictionRange({1, 0, 0}, true, {1, 5, 0}, false, "L");
    exclusive.addLoaderRestrictionTo({0, 5, 0}, true, "old");
    EXPECT_EQ(exclusive.validateForLoaderVersion({1, 4, 9}).getGeneralErrorMessage(), "L");
    EXPECT_TRUE(exclusive.validateForLoaderVersion({1, 5, 0}).isOk());
    EXPECT_EQ(exclusive.validateForLoaderVersion({0, 5, 0}).getGeneralErrorMessage(), "old");
    EXPECT_EQ(boost::json::serialize(exclusive.getConfig().at("loader_restrictions").as_array()[0]),
              R"({"from":{"inclusive":"1.0.0"},"to":{"exclusive":"1.5.0"},"error":"L"})");

    // Kept as they are: programming errors of a caller, not reachable from Python.
    FirmwareZnt bare({}, boost::json::object());
    EXPECT_ANY_THROW(bare.addMainRestrictionFrom({1, 0, 0}, true, "E"));
    EXPECT_THROW(FirmwareZnt::createJsonConfig(static_cast<FirmwareType::Item>(9), {1, 0, 0}, {}, "X"),
                 std::out_of_range);
}

TEST(FirmwareZntWriter, SavedPackageReadsBackTheSame) {
    TempDir dir;
    FirmwareZnt firmware = build({part("b.bin", 0x20000, {9, 8, 7, 6, 5}), part("a.bin", 0x100, {1, 2, 3})});
    firmware.addMainRestrictionTo({1, 0, 0}, false, "too old");
    const std::string path = dir.file("out.uznt");
    ASSERT_TRUE(firmware.saveToFile(path).isOk());
    const auto read = FirmwareZnt::readFromFile(path);
    ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage() << " " << read.getDetailErrorMessage();
    EXPECT_EQ(read.getValue().getUpdateData(), firmware.getUpdateData());
    EXPECT_EQ(read.getValue().getConfig(), firmware.getConfig());
    EXPECT_EQ(read.getValue().validateForMainVersion({0, 9, 9}).getGeneralErrorMessage(), "too old");

    // A name with a directory part is stored as given and now reads back.
    FirmwareZnt nested = build({part("fw/main.bin", 0, {1, 2, 3, 4})});
    ASSERT_TRUE(nested.saveToFile(path).isOk());
    EXPECT_TRUE(FirmwareZnt::readFromFile(path).isOk());
}

TEST(FirmwareZntWriter, MembersThatCannotBeAddedKeepWhatWasAdded) {
    TempDir dir;
    FirmwareZnt firmware = build({part("a.bin", 0, {1, 2, 3, 4})});
    const struct {
        const char* name;
        std::string filename;
        std::string detail;
    } cases[] = {
        {"same name twice", "a.bin", ""},
        // libzip would store it as "c.bin", another name than the manifest gives.
        {"name with a NUL", std::string("c.bin\0x", 7), "Failed to add file to zip: member name holds a NUL character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto members = firmware.getUpdateData();
        members.push_back(part(c.filename, 16, {5, 6, 7, 8}));
        FirmwareZnt changed = firmware;
        changed.setUpdateData(members);
        const std::string path = dir.file("refused.uznt");
        const VoidResult saved = changed.saveToFile(path);
        EXPECT_EQ(saved.getGeneralErrorMessage(), "Creating update data file failed.");
        EXPECT_TRUE(saved.getDetailErrorMessage().starts_with("Failed to add file to zip: "))
            << saved.getDetailErrorMessage();
        if (!c.detail.empty()) {
            EXPECT_EQ(saved.getDetailErrorMessage(), c.detail);
        }
        const auto stored = FirmwareZnt::readZipMembers(path);
        ASSERT_TRUE(stored.isOk());
        EXPECT_EQ(stored.getValue().size(), 2u);
        EXPECT_EQ(stored.getValue().at("a.bin"), firmware.getUpdateData()[0].data);
        const auto archive = ZipReader::open(path, "open");
        ASSERT_TRUE(archive.isOk());
        EXPECT_EQ(archive.getValue().entryCount(), 2u);
    }
}

TEST(FirmwareZntWriter, FailedCloseIsReported) {
    TempDir dir;
    const FirmwareZnt firmware = build({part("a.bin", 0, std::vector<uint8_t>(64 * 1024, 0x5A))});
    const std::string path = dir.file("full.uznt");
    VoidResult saved = VoidResult::createOk();
    {
        rkilib::test::FileSizeLimit limit(64);
        saved = firmware.saveToFile(path);
    }
    EXPECT_EQ(saved.getGeneralErrorMessage(), "Creating update data file failed.");
    EXPECT_TRUE(saved.getDetailErrorMessage().starts_with("Failed to write zip file: ")) << saved.getDetailErrorMessage();
    EXPECT_FALSE(FirmwareZnt::readFromFile(path).isOk());

    const VoidResult noDir = firmware.saveToFile(dir.file("missing/dir/x.uznt"));
    EXPECT_EQ(noDir.getGeneralErrorMessage(), "Creating update data file failed.");
}

} // namespace
} // namespace core::test

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <tuple>
#include <variant>

#include <gtest/gtest.h>

#include "core/Format.h"
#include "core/target/FileReplacement.h"
#include "core/target/FirmwareZnt.h"
#include "tests/rkilib/TestFiles.h"
#include "tests/target/ZipFixtures.h"

namespace core::test {
namespace {

using UpdateData = FirmwareZnt::UpdateData;

// nobody's uid and gid: another user than root, who runs the suites in CI.
constexpr uid_t OTHER = 65534;

enum class Owner { Caller, Other };
// Who saves: this process's user, or one other than root.
enum class Saver { Caller, Unprivileged };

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

TEST(FirmwareZntWriter, MemberNamesSaveOnlyWhenTheyReadBack) {
    TempDir dir;
    const std::string n65535(65535, 'n');
    const std::string shownLong = std::string(64, 'n') + "... (";
    const struct {
        const char* name;
        std::string filename;
        // Empty for a name that saves and reads back.
        std::string refusal;
        // The manifest of such a name is no JSON the reader parses.
        bool notJson = false;
    } cases[] = {
        {"parent", "../x.bin", "refused member name '../x.bin': has a '..' component"},
        {"parent inside", "a/../../x.bin", "refused member name 'a/../../x.bin': has a '..' component"},
        {"parent between backslashes", "a\\..\\x.bin", "refused member name 'a\\..\\x.bin': has a '..' component"},
        {"absolute", "/abs.bin", "refused member name '/abs.bin': is absolute"},
        {"absolute with a backslash", "\\abs.bin", "refused member name '\\abs.bin': is absolute"},
        {"empty", "", "refused member name '': is empty"},
        {"directory", "dir/", "refused member name 'dir/': names a directory"},
        {"NUL", std::string("c.bin\0x", 7), "refused member name 'c.bin\\0x': holds a NUL character"},
        {"control character", "a\x01.bin", "refused member name 'a\\x01.bin': holds a control character"},
        {"not UTF-8", "\xff.bin", "refused member name '\\xff.bin': is not UTF-8", true},
        // libzip stores these two, but no JSON reader takes them.
        {"overlong UTF-8", "\xc0\xaf.bin", "refused member name '\\xc0\\xaf.bin': is not UTF-8", true},
        {"UTF-16 surrogate", "\xed\xa0\x80.bin", "refused member name '\\xed\\xa0\\x80.bin': is not UTF-8", true},
        {"65,536 bytes", n65535 + "n",
         "refused member name '" + shownLong + "65536 bytes)': is 65536 bytes long, more than the 65535 an archive holds"},
        // 70,000 mod 65,536 is what a 16-bit length field would keep.
        {"70,000 bytes", std::string(70000, 'n'),
         "refused member name '" + shownLong + "70000 bytes)': is 70000 bytes long, more than the 65535 an archive holds"},
        {"65,536 bytes ending in a two-byte character", std::string(65534, 'n') + "\xc3\xbc",
         "refused member name '" + shownLong + "65536 bytes)': is 65536 bytes long, more than the 65535 an archive holds"},
        {"folder part", "sub/fw.bin", ""},
        {"65,535 bytes", n65535, ""},
        {"65,535 bytes ending in a two-byte character", std::string(65533, 'n') + "\xc3\xbc", ""},
        {"non-ASCII", "f\xc3\xbcr/\xe6\x97\xa5.bin", ""},
        {"dots within components", "a..b/.x/./fw.bin", ""},
        {"backslash within", "a\\b.bin", ""},
        {"tab, line feed and carriage return", "a\tb\nc\r.bin", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FirmwareZnt firmware = build({part("a.bin", 0, {1, 2, 3, 4}), part(c.filename, 16, {5, 6, 7, 8})});
        const std::string path = dir.file("names.uznt");
        std::filesystem::remove(path);
        const VoidResult saved = firmware.saveToFile(path);
        if (c.refusal.empty()) {
            ASSERT_TRUE(saved.isOk()) << saved.getDetailErrorMessage();
            const auto read = FirmwareZnt::readFromFile(path);
            ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage() << " " << read.getDetailErrorMessage();
            EXPECT_EQ(read.getValue().getUpdateData(), firmware.getUpdateData());
            continue;
        }
        EXPECT_EQ(saved.getGeneralErrorMessage(), "Creating update data file failed.");
        EXPECT_EQ(saved.getDetailErrorMessage(), "Failed to add file to zip: " + c.refusal);
        EXPECT_FALSE(std::filesystem::exists(path));

        // The reader refuses a package that names it, in the same words.
        ASSERT_TRUE(writeZip(path, {{"config.json", boost::json::serialize(firmware.getConfig())},
                                    {"a.bin", std::string(firmware.getUpdateData()[0].data.begin(),
                                                          firmware.getUpdateData()[0].data.end())}}));
        const auto read = FirmwareZnt::readFromFile(path);
        if (c.notJson) {
            EXPECT_EQ(read.getGeneralErrorMessage(), "Read firmware data error!");
            EXPECT_TRUE(read.getDetailErrorMessage().starts_with("config.json is not valid JSON: "))
                << read.getDetailErrorMessage();
        } else {
            EXPECT_EQ(read.getGeneralErrorMessage(), "Read firmware error!");
            EXPECT_EQ(read.getDetailErrorMessage(), "update_files: " + c.refusal);
        }
    }
}

// Every file below the folder with its bytes, each folder and each link with its text.
std::map<std::string, std::string> folderContents(const std::filesystem::path& root) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Lexically: relative() would name a link by the file it ends at.
        // A pipe is named only: opening it would wait for a writer.
        contents[entry.path().lexically_relative(root).string()] =
            entry.is_symlink()        ? "(link to " + std::filesystem::read_symlink(entry.path()).string() + ")"
            : entry.is_directory()    ? "(folder)"
            : entry.is_regular_file() ? readBytes(entry.path().string())
                                      : "(special file)";
    }
    return contents;
}

TEST(FirmwareZntWriter, FailedSaveLeavesTheFolderAsItWas) {
    const FirmwareZnt good = build({part("a.bin", 0, {1, 2, 3, 4})});
    const auto withMembers = [&](const std::vector<std::string>& names) {
        FirmwareZnt changed = good;
        auto members = good.getUpdateData();
        for (const auto& name : names) {
            members.push_back(part(name, static_cast<uint32_t>(16 * members.size()), {5, 6, 7, 8}));
        }
        changed.setUpdateData(members);
        return changed;
    };
    const auto withMember = [&](const std::string& name) { return withMembers({name}); };
    const std::string longName(100, 'n');
    enum class Target { Absent, OldPackage, Folder, InMissingFolder };
    const struct {
        const char* name;
        FirmwareZnt firmware;
        Target target;
        std::string detail;
        rlim_t sizeLimit = RLIM_INFINITY;
    } cases[] = {
        {"name with a NUL", withMember(std::string("c.bin\0x", 7)), Target::OldPackage,
         "Failed to add file to zip: refused member name 'c.bin\\0x': holds a NUL character"},
        {"name with a NUL, new path", withMember(std::string("c.bin\0x", 7)), Target::Absent,
         "Failed to add file to zip: refused member name 'c.bin\\0x': holds a NUL character"},
        {"same name twice", withMember("a.bin"), Target::OldPackage,
         "Failed to add file to zip: refused member name 'a.bin': is given twice"},
        {"same name twice, new path", withMember("a.bin"), Target::Absent,
         "Failed to add file to zip: refused member name 'a.bin': is given twice"},
        {"same name twice, not next to each other", withMembers({"b.bin", "c.bin", "b.bin"}), Target::OldPackage,
         "Failed to add file to zip: refused member name 'b.bin': is given twice"},
        // Shown as every refused name is: escaped, and of a long name its start and length.
        {"name with a tab twice", withMembers({"b\tc.bin", "b\tc.bin"}), Target::OldPackage,
         "Failed to add file to zip: refused member name 'b\\x09c.bin': is given twice"},
        {"long name twice", withMembers({longName, longName}), Target::OldPackage,
         "Failed to add file to zip: refused member name '" + std::string(64, 'n') +
             "... (100 bytes)': is given twice"},
        {"member named config.json", withMember("config.json"), Target::OldPackage,
         "Failed to add file to zip: refused member name 'config.json': is the manifest's name"},
        {"member named config.json, new path", withMember("config.json"), Target::Absent,
         "Failed to add file to zip: refused member name 'config.json': is the manifest's name"},
        // The file beside the target is cut short while it is written.
        {"file size limit", good, Target::OldPackage, "Failed to write zip file: {}: File too large", 64},
        {"file size limit, new path", good, Target::Absent, "Failed to write zip file: {}: File too large", 64},
        {"target is a folder", good, Target::Folder, "Failed to create zip file: {}: Is a directory"},
        {"folder missing", good, Target::InMissingFolder,
         "Failed to create zip file: {}: No such file or directory"},
    };
    const FirmwareZnt old = build({part("old.bin", 0, {9, 9, 9, 9})});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file(c.target == Target::InMissingFolder ? "missing/fw.uznt" : "fw.uznt");
        if (c.target == Target::OldPackage) {
            ASSERT_TRUE(old.saveToFile(path).isOk());
        } else if (c.target == Target::Folder) {
            std::filesystem::create_directory(path);
        }
        const auto before = folderContents(dir.path());
        VoidResult saved = VoidResult::createOk();
        {
            std::optional<rkilib::test::FileSizeLimit> limit;
            if (c.sizeLimit != RLIM_INFINITY) {
                limit.emplace(c.sizeLimit);
            }
            saved = c.firmware.saveToFile(path);
        }
        EXPECT_EQ(saved.getGeneralErrorMessage(), "Creating update data file failed.");
        EXPECT_EQ(saved.getDetailErrorMessage(), utils::format(c.detail, path));
        EXPECT_EQ(folderContents(dir.path()), before);
    }
}

// Drops this child process to OTHER for good, supplementary groups included.
bool becomeOtherUser() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(OTHER) == 0 && ::setuid(OTHER) == 0;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// What `run` returns in a child process, run as OTHER where `saver` is unprivileged and
// this process is root's.
std::string inChild(Saver saver, const std::function<std::string()>& run) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        const bool become = saver == Saver::Unprivileged && ::geteuid() == 0;
        const std::string text =
            !become || becomeOtherUser() ? run() : std::string("setuid: ") + std::strerror(errno);
        ::_exit(writeAll(out[1], text.data(), text.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    if (pid > 0) {
        ::waitpid(pid, nullptr, 0);
    }
    return pid < 0 ? std::string("fork: ") + std::strerror(errno) : text;
}

// What `run` returns when a user other than root runs it: root runs it in a child of
// OTHER's, anyone else in this process.
std::string asUnprivilegedUser(const std::function<std::string()>& run) {
    return ::geteuid() != 0 ? run() : inChild(Saver::Unprivileged, run);
}

// The detail of `firmware`'s save to `path` by `saver`; empty where it went through.
std::string saveAs(Saver saver, const FirmwareZnt& firmware, const std::string& path) {
    const auto save = [&] { return firmware.saveToFile(path).getDetailErrorMessage(); };
    return saver == Saver::Caller ? save() : asUnprivilegedUser(save);
}

// The folder "pkgs" in `dir`, the saver's own; empty where it cannot be.
std::string saversFolder(const TempDir& dir, Saver saver) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const std::string folder = dir.file("pkgs");
    std::filesystem::create_directory(folder);
    if (saver == Saver::Unprivileged && ::geteuid() == 0 && ::chown(folder.c_str(), OTHER, OTHER) != 0) {
        ADD_FAILURE() << "chown " << folder << ": " << std::strerror(errno);
        return "";
    }
    return folder;
}

// The process's umask while a test runs: 022 keeps a new file's 0644 apart from 0666.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

struct ReplacedModeCase {
    const char* name;
    // Of the package replaced, and who owns it.
    mode_t mode;
    Owner owner;
    mode_t expected;
    // The replaced package's group is another user's: kept with a mode that is kept.
    bool othersGroup = false;
};

void PrintTo(const ReplacedModeCase& c, std::ostream* out) {
    *out << c.name;
}

class FirmwareZntWriterReplacedMode : public ::testing::TestWithParam<std::tuple<ReplacedModeCase, Saver>> {};

// Another user's mode on the caller's package would let that user rewrite it.
TEST_P(FirmwareZntWriterReplacedMode, KeepsOnlyTheModeOfTheCallersOwnFile) {
    namespace fs = std::filesystem;
    const auto& [c, saver] = GetParam();
    const bool root = ::geteuid() == 0;
    if (saver == Saver::Unprivileged && !root) {
        GTEST_SKIP() << "the caller is unprivileged already";
    }
    if ((c.owner == Owner::Other || c.othersGroup) && !root) {
        GTEST_SKIP() << "only root gives a file to another user or group";
    }
    // An unprivileged saver is OTHER, and its other user root.
    const bool asOther = saver == Saver::Unprivileged;
    const uid_t another = asOther ? 0 : OTHER;
    const Umask mask(022);
    TempDir dir;
    const std::string folder = saversFolder(dir, saver);
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/fw.uznt";
    const FirmwareZnt first = build({part("first.bin", 0, {1, 2, 3, 4})});
    const FirmwareZnt second = build({part("second.bin", 0, {5, 6, 7, 8})});
    ASSERT_EQ(saveAs(saver, first, path), "");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
    struct stat made {};
    ASSERT_EQ(::lstat(path.c_str(), &made), 0);

    if (c.owner == Owner::Other || c.othersGroup) {
        const uid_t owner = c.owner == Owner::Other ? another : static_cast<uid_t>(-1);
        ASSERT_EQ(::chown(path.c_str(), owner, another), 0) << std::strerror(errno);
    }
    fs::permissions(path, fs::perms(c.mode));
    ASSERT_EQ(saveAs(saver, second, path), "");
    struct stat replaced {};
    ASSERT_EQ(::lstat(path.c_str(), &replaced), 0);
    // OTHER is in no other group: its new file stays in its own, without the bits meant
    // for the other.
    const bool groupKept = c.othersGroup && !asOther;
    EXPECT_EQ(replaced.st_mode & 07777, c.othersGroup && asOther ? c.expected & ~S_IRWXG : c.expected);
    EXPECT_EQ(replaced.st_uid, asOther ? OTHER : ::geteuid());
    EXPECT_EQ(replaced.st_gid, groupKept ? another : made.st_gid);
    const auto read = FirmwareZnt::readFromFile(path);
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    EXPECT_EQ(read.getValue().getUpdateData(), second.getUpdateData());
    EXPECT_EQ(folderContents(folder).size(), 1u);
}

const ReplacedModeCase REPLACED_MODE_CASES[] = {
    {"CallersFile", 0640, Owner::Caller, 0640},
    // The caller's own choice, even where a new file would get less.
    {"CallersFileAnyoneMayWrite", 0666, Owner::Caller, 0666},
    // The group's bits are meant for the file's group.
    {"CallersFileOfAnotherGroup", 0660, Owner::Caller, 0660, true},
    // A new file's mode, the caller's file now.
    {"AnotherUsersFileAnyoneMayWrite", 0666, Owner::Other, 0644},
    {"AnotherUsersPrivateFile", 0600, Owner::Other, 0644},
};

INSTANTIATE_TEST_SUITE_P(Rows, FirmwareZntWriterReplacedMode,
                         ::testing::Combine(::testing::ValuesIn(REPLACED_MODE_CASES),
                                            ::testing::Values(Saver::Caller, Saver::Unprivileged)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Saver::Unprivileged ? "AsAnUnprivilegedUser" : "");
                         });

TEST(FirmwareZntWriter, SaveThroughLinksReplacesTheFileTheyEndAt) {
    namespace fs = std::filesystem;
    const FirmwareZnt old = build({part("old.bin", 0, {9, 9, 9, 9})});
    const FirmwareZnt saved = build({part("new.bin", 0, {1, 2, 3, 4})});
    // link0 -> link1 -> ... -> v2.uznt, `count` links in all.
    const auto chain = [](int count) {
        std::vector<std::pair<std::string, std::string>> links;
        for (int i = 0; i < count; ++i) {
            links.emplace_back("link" + std::to_string(i), i + 1 < count ? "link" + std::to_string(i + 1) : "v2.uznt");
        }
        return links;
    };
    const struct {
        const char* name;
        // Links as (where, text), made after v2.uznt and the folders "pkgs" and "links".
        std::vector<std::pair<std::string, std::string>> links;
        std::string savedAt;
        // The file the package ends up in; empty when the save fails.
        std::string endsIn;
        // For a failed save, the detail after "Failed to ", the saved path put for {}.
        std::string detail = {};
    } cases[] = {
        {"link beside its file", {{"latest.uznt", "v2.uznt"}}, "latest.uznt", "v2.uznt"},
        {"absolute link text", {{"latest.uznt", "(root)/v2.uznt"}}, "latest.uznt", "v2.uznt"},
        {"text from the link's own folder", {{"links/latest.uznt", "../v2.uznt"}}, "links/latest.uznt", "v2.uznt"},
        {"chain across folders",
         {{"latest.uznt", "links/stable.uznt"}, {"links/stable.uznt", "../pkgs/current.uznt"},
          {"pkgs/current.uznt", "../v2.uznt"}},
         "latest.uznt",
         "v2.uznt"},
        // ".." after a linked folder is the parent of the folder it links to.
        {"a link to a folder on the way", {{"pkgs/to-links", "../links"}, {"links/latest.uznt", "../v2.uznt"}},
         "pkgs/to-links/latest.uznt", "v2.uznt"},
        // As writing through the link would, the file it names is made.
        {"dangling link", {{"latest.uznt", "pkgs/v3.uznt"}}, "latest.uznt", "pkgs/v3.uznt"},
        {"dangling link into a missing folder", {{"latest.uznt", "missing/v3.uznt"}}, "latest.uznt", "",
         "create zip file: {}: No such file or directory"},
        {"link to itself", {{"latest.uznt", "latest.uznt"}}, "latest.uznt", "",
         "create zip file: {}: Too many levels of symbolic links"},
        {"two links in a loop", {{"latest.uznt", "links/back.uznt"}, {"links/back.uznt", "../latest.uznt"}},
         "latest.uznt", "", "create zip file: {}: Too many levels of symbolic links"},
        // As many as the kernel follows in one lookup, and one more.
        {"forty links in a row", chain(40), "link0", "v2.uznt"},
        {"forty-one links in a row", chain(41), "link0", "", "create zip file: {}: Too many levels of symbolic links"},
        // Named by the saved path, not by the folder the link ends at.
        {"link to a folder", {{"latest.uznt", "pkgs"}}, "latest.uznt", "", "create zip file: {}: Is a directory"},
        {"link text ending in a slash", {{"latest.uznt", "v2.uznt/"}}, "latest.uznt", "",
         "create zip file: {}: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
        ASSERT_TRUE(old.saveToFile(at("v2.uznt")).isOk());
        fs::permissions(at("v2.uznt"), fs::perms(0640));
        fs::create_directory(at("pkgs"));
        fs::create_directory(at("links"));
        for (const auto& [where, text] : c.links) {
            const std::string target = text.starts_with("(root)/") ? at(text.substr(7)) : text;
            fs::create_symlink(target, at(where));
        }
        auto expected = folderContents(dir.path());
        const std::string path = at(c.savedAt);
        const VoidResult result = saved.saveToFile(path);
        auto after = folderContents(dir.path());
        if (c.endsIn.empty()) {
            EXPECT_EQ(result.getGeneralErrorMessage(), "Creating update data file failed.");
            EXPECT_EQ(result.getDetailErrorMessage(), utils::format("Failed to " + c.detail, path));
            EXPECT_EQ(after, expected);
            continue;
        }
        ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
        // The links stay as they were, and only the file they end at changed.
        const auto read = FirmwareZnt::readFromFile(at(c.endsIn));
        ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
        EXPECT_EQ(read.getValue().getUpdateData(), saved.getUpdateData());
        after.erase(c.endsIn);
        expected.erase(c.endsIn);
        EXPECT_EQ(after, expected);
        if (c.endsIn == "v2.uznt") {
            EXPECT_EQ(fs::status(at(c.endsIn)).permissions(), fs::perms(0640));
        }
    }
}

// Links in a sticky folder that anyone may write to, as /tmp is: the save follows a link
// there only as the kernel's link protection would, whatever the machine's setting.

struct LinkMade {
    std::string where;
    std::string text;
    Owner owner;
};

struct SharedFolderCase {
    const char* name;
    // Of the folder "shared", made beside v2.uznt and the folder "pkgs".
    mode_t mode;
    Owner folderOwner;
    std::vector<LinkMade> links;
    std::string savedAt;
    bool refused;
};

// A row shows as its name, not as its bytes.
void PrintTo(const SharedFolderCase& c, std::ostream* out) {
    *out << c.name;
}

class FirmwareZntWriterSharedFolder : public ::testing::TestWithParam<SharedFolderCase> {};

TEST_P(FirmwareZntWriterSharedFolder, FollowsOnlyTheLinksTheKernelWouldFollow) {
    namespace fs = std::filesystem;
    const auto& c = GetParam();
    const bool needsOther = c.folderOwner == Owner::Other ||
                            std::any_of(c.links.begin(), c.links.end(),
                                        [](const LinkMade& link) { return link.owner == Owner::Other; });
    if (needsOther && ::geteuid() != 0) {
        GTEST_SKIP() << "only root gives a file to another user";
    }
    const FirmwareZnt old = build({part("old.bin", 0, {9, 9, 9, 9})});
    const FirmwareZnt saved = build({part("new.bin", 0, {1, 2, 3, 4})});
    TempDir dir;
    const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    ASSERT_TRUE(old.saveToFile(at("v2.uznt")).isOk());
    fs::create_directory(at("pkgs"));
    fs::create_directory(at("shared"));
    // Owner first: a change of owner may clear mode bits.
    if (c.folderOwner == Owner::Other) {
        ASSERT_EQ(::chown(at("shared").c_str(), OTHER, OTHER), 0) << std::strerror(errno);
    }
    fs::permissions(at("shared"), fs::perms(c.mode));
    for (const auto& link : c.links) {
        fs::create_symlink(link.text, at(link.where));
        if (link.owner == Owner::Other) {
            ASSERT_EQ(::lchown(at(link.where).c_str(), OTHER, OTHER), 0) << std::strerror(errno);
        }
    }
    auto expected = folderContents(dir.path());
    const std::string path = at(c.savedAt);
    const VoidResult result = saved.saveToFile(path);
    auto after = folderContents(dir.path());
    if (c.refused) {
        EXPECT_EQ(result.getGeneralErrorMessage(), "Creating update data file failed.");
        EXPECT_EQ(result.getDetailErrorMessage(), "Failed to create zip file: " + path + ": Permission denied");
        // v2.uznt byte for byte, and no file beside it or where a dangling link points.
        EXPECT_EQ(after, expected);
        return;
    }
    ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
    const auto read = FirmwareZnt::readFromFile(at("v2.uznt"));
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    EXPECT_EQ(read.getValue().getUpdateData(), saved.getUpdateData());
    after.erase("v2.uznt");
    expected.erase("v2.uznt");
    EXPECT_EQ(after, expected);
}

const SharedFolderCase SHARED_FOLDER_CASES[] = {
    {"AnotherUsersLink", 01777, Owner::Caller, {{"shared/latest.uznt", "../v2.uznt", Owner::Other}},
     "shared/latest.uznt", true},
    {"AnotherUsersDanglingLink", 01777, Owner::Caller, {{"shared/latest.uznt", "../v3.uznt", Owner::Other}},
     "shared/latest.uznt", true},
    {"AnotherUsersLinkAsALaterHop", 01777, Owner::Caller,
     {{"latest.uznt", "shared/stable.uznt", Owner::Caller}, {"shared/stable.uznt", "../v2.uznt", Owner::Other}},
     "latest.uznt", true},
    // The folder holding the link is the one the link to it ends at, not "pkgs".
    {"AnotherUsersLinkReachedThroughALinkToItsFolder", 01777, Owner::Caller,
     {{"pkgs/to-shared", "../shared", Owner::Caller}, {"shared/latest.uznt", "../v2.uznt", Owner::Other}},
     "pkgs/to-shared/latest.uznt", true},
    {"AnotherUsersLinkInAFolderNotSticky", 0777, Owner::Caller, {{"shared/latest.uznt", "../v2.uznt", Owner::Other}},
     "shared/latest.uznt", false},
    // Group write is not anyone's.
    {"AnotherUsersLinkInAStickyFolderOthersCannotWrite", 01775, Owner::Caller,
     {{"shared/latest.uznt", "../v2.uznt", Owner::Other}}, "shared/latest.uznt", false},
    {"LinkOfTheFoldersOwner", 01777, Owner::Other, {{"shared/latest.uznt", "../v2.uznt", Owner::Other}},
     "shared/latest.uznt", false},
    // The one row a user other than root runs too.
    {"CallersOwnLink", 01777, Owner::Caller, {{"shared/latest.uznt", "../v2.uznt", Owner::Caller}},
     "shared/latest.uznt", false},
    {"CallersLinkInAnotherUsersFolder", 01777, Owner::Other, {{"shared/latest.uznt", "../v2.uznt", Owner::Caller}},
     "shared/latest.uznt", false},
    // A link to a folder is a link as any other, wherever it stands in the path.
    {"AnotherUsersLinkToAFolderOnTheWay", 01777, Owner::Caller, {{"shared/D", "../pkgs", Owner::Other}},
     "shared/D/new.uznt", true},
    {"AnotherUsersLinkToTheFolderOfAFile", 01777, Owner::Caller, {{"shared/D", "..", Owner::Other}},
     "shared/D/v2.uznt", true},
    {"CallersLinkThroughAnotherUsersLinkToAFolder", 01777, Owner::Caller,
     {{"shared/D", "../pkgs", Owner::Other}, {"latest.uznt", "shared/D/new.uznt", Owner::Caller}}, "latest.uznt",
     true},
    // ".." is taken from the folder the link reaches, so the link is met first.
    {"ParentOfAnotherUsersLinkToAFolder", 01777, Owner::Caller, {{"shared/D", "../pkgs", Owner::Other}},
     "shared/D/../new.uznt", true},
    // The parent of "pkgs", where v2.uznt is; "shared/v2.uznt" does not exist.
    {"ParentOfTheCallersLinkToAFolder", 01777, Owner::Caller, {{"shared/D", "../pkgs", Owner::Caller}},
     "shared/D/../v2.uznt", false},
};

INSTANTIATE_TEST_SUITE_P(Rows, FirmwareZntWriterSharedFolder, ::testing::ValuesIn(SHARED_FOLDER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareZntWriter, PathsThatCannotNameAFileAreRefused) {
    TempDir dir;
    const FirmwareZnt old = build({part("old.bin", 0, {9, 9, 9, 9})});
    const FirmwareZnt saved = build({part("new.bin", 0, {1, 2, 3, 4})});
    const std::string folder = dir.path().string();
    ASSERT_TRUE(old.saveToFile(folder + "/v2.uznt").isOk());
    std::filesystem::create_directory(folder + "/pkgs");
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0644), 0) << std::strerror(errno);
    const struct {
        const char* name;
        std::string path;
        // After "Failed to create zip file: " and the path.
        std::string reason;
    } cases[] = {
        {"ending in a slash", folder + "/pkgs/", ": Is a directory"},
        {"ending in a dot", folder + "/pkgs/.", ": Is a directory"},
        {"ending in two dots", folder + "/pkgs/..", ": Is a directory"},
        {"the root folder", "/", ": Is a directory"},
        {"a slash after a file", folder + "/v2.uznt/", ": Not a directory"},
        {"a file as a folder", folder + "/v2.uznt/new.uznt", ": Not a directory"},
        // Neither read as a package would be (a reader would wait for a writer) nor replaced.
        {"a named pipe", folder + "/pipe", ": Not a regular file"},
        {"a name longer than a folder holds", folder + "/" + std::string(256, 'n'), ": File name too long"},
        // The system would see the path up to the NUL only.
        {"a NUL inside", folder + std::string("/a\0b.uznt", 9), ": the path holds a NUL character"},
    };
    const auto before = folderContents(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VoidResult result = saved.saveToFile(c.path);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Creating update data file failed.");
        EXPECT_EQ(result.getDetailErrorMessage(), "Failed to create zip file: " + c.path + c.reason);
        EXPECT_EQ(folderContents(dir.path()), before);
    }
    const VoidResult empty = saved.saveToFile("");
    EXPECT_EQ(empty.getGeneralErrorMessage(), "Creating update data file failed.");
    EXPECT_EQ(empty.getDetailErrorMessage(), "Failed to create zip file: the path is empty");
}

// Root passes by any folder's mode; the kernel decides for everyone else.
TEST(FirmwareZntWriter, FoldersTheCallerMayNotSearchOrWriteAreRefused) {
    namespace fs = std::filesystem;
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const FirmwareZnt old = build({part("old.bin", 0, {9, 9, 9, 9})});
    const FirmwareZnt saved = build({part("new.bin", 0, {1, 2, 3, 4})});
    const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    for (const char* folder : {"open", "closed", "readonly"}) {
        fs::create_directory(at(folder));
    }
    ASSERT_TRUE(old.saveToFile(at("readonly/v2.uznt")).isOk());
    fs::permissions(at("readonly/v2.uznt"), fs::perms(0666));
    if (::geteuid() == 0) {
        for (const char* name : {"open", "closed", "readonly", "readonly/v2.uznt"}) {
            ASSERT_EQ(::chown(at(name).c_str(), OTHER, OTHER), 0) << std::strerror(errno);
        }
    }
    fs::permissions(at("open"), fs::perms(0755));
    fs::permissions(at("closed"), fs::perms(0600));
    fs::permissions(at("readonly"), fs::perms(0555));
    const struct {
        const char* name;
        std::string savedAt;
        // Empty for a save that goes through.
        std::string reason;
    } cases[] = {
        {"a folder of the caller's", "open/new.uznt", ""},
        {"a folder the caller may not search", "closed/new.uznt", "Permission denied"},
        {"a new file in a folder the caller may not write", "readonly/new.uznt", "Permission denied"},
        {"a file the caller may write in a folder it may not", "readonly/v2.uznt", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = at(c.savedAt);
        const auto before = folderContents(dir.path());
        const std::string detail =
            asUnprivilegedUser([&] { return saved.saveToFile(path).getDetailErrorMessage(); });
        if (c.reason.empty()) {
            EXPECT_EQ(detail, "");
            EXPECT_TRUE(FirmwareZnt::readFromFile(path).isOk());
            continue;
        }
        EXPECT_EQ(detail, "Failed to create zip file: " + path + ": " + c.reason);
        fs::permissions(at("closed"), fs::perms(0700));
        EXPECT_EQ(folderContents(dir.path()), before);
        fs::permissions(at("closed"), fs::perms(0600));
    }
    // Writable again, so the folder can go.
    fs::permissions(at("closed"), fs::perms(0700));
    fs::permissions(at("readonly"), fs::perms(0755));
}

// Calls of the save's that a child process may have the kernel refuse, standing for a
// file system or a kernel that lacks what the call asks for.
enum class Refused {
    // open with O_TMPFILE
    UnnamedFile,
    // open with O_CREAT | O_EXCL
    NamedFile,
    // linkat with AT_EMPTY_PATH
    EmptyPathLink,
    // linkat with AT_SYMLINK_FOLLOW, as of a /proc/self/fd link
    ProcLink,
    Sync,
    Rename,
};

struct Refusal {
    Refused call;
    int error;
};

// Has the kernel answer this process's `refusals` with their errors from now on, for
// good (a seccomp filter): so only in a child. False, with errno set, where it cannot.
// The architecture is not checked: the filter only fails calls of the test's own.
bool refuseCalls(const std::vector<Refusal>& refusals) {
    std::vector<sock_filter> program;
    // The low half of a 64-bit argument.
    const auto argument = [](int index) {
        return static_cast<uint32_t>(offsetof(seccomp_data, args) + index * sizeof(uint64_t) +
                                     (std::endian::native == std::endian::big ? 4 : 0));
    };
    // Call `number` with `mask` of argument `index` all set fails with `error`.
    const auto refuse = [&](long number, int index, uint32_t mask, int error) {
        const sock_filter block[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 4),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(index)),
            BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, mask, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
        };
        program.insert(program.end(), std::begin(block), std::end(block));
    };
    for (const auto& [call, error] : refusals) {
        switch (call) {
        case Refused::UnnamedFile:
            refuse(SYS_openat, 2, O_TMPFILE, error);
            break;
        case Refused::NamedFile:
            refuse(SYS_openat, 2, O_CREAT | O_EXCL, error);
            break;
        case Refused::EmptyPathLink:
            refuse(SYS_linkat, 4, AT_EMPTY_PATH, error);
            break;
        case Refused::ProcLink:
            refuse(SYS_linkat, 4, AT_SYMLINK_FOLLOW, error);
            break;
        case Refused::Sync:
            refuse(SYS_fsync, 0, 0, error);
            break;
        case Refused::Rename:
            refuse(SYS_renameat2, 0, 0, error);
#ifdef SYS_renameat
            refuse(SYS_renameat, 0, 0, error);
#endif
            break;
        }
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

constexpr std::string_view CANNOT_REFUSE = "cannot refuse calls here: ";

// The file is made unnamed, named once whole, and renamed at once; where a step is not
// there it is made under a name; where a step fails the folder is as it was.
TEST(FirmwareZntWriter, EveryWayOfMakingTheNewFileSavesOrLeavesTheFolderAsItWas) {
    namespace fs = std::filesystem;
    const FirmwareZnt old = build({part("old.bin", 0, {9, 9, 9, 9})});
    const FirmwareZnt saved = build({part("new.bin", 0, {1, 2, 3, 4})});
    const struct {
        const char* name;
        std::vector<Refusal> refused;
        // For a failed save, the detail after "Failed to ", the saved path put for {}.
        std::string detail = {};
    } cases[] = {
        // Never a named file while it is written.
        {"unnamed, linked with AT_EMPTY_PATH", {{Refused::NamedFile, EPERM}}},
        // As most kernels answer a caller without CAP_DAC_READ_SEARCH.
        {"unnamed, linked through /proc", {{Refused::EmptyPathLink, ENOENT}, {Refused::NamedFile, EPERM}}},
        // No /proc: written again, under a name.
        {"unnamed, linked neither way", {{Refused::EmptyPathLink, ENOENT}, {Refused::ProcLink, ENOENT}}},
        {"a file system without unnamed files", {{Refused::UnnamedFile, EOPNOTSUPP}}},
        {"a kernel without unnamed files", {{Refused::UnnamedFile, EISDIR}}},
        {"unnamed, its link refused", {{Refused::EmptyPathLink, EDQUOT}}, "write zip file: {}: Disk quota exceeded"},
        {"unnamed, its link through /proc refused",
         {{Refused::EmptyPathLink, ENOENT}, {Refused::ProcLink, EMLINK}},
         "write zip file: {}: Too many links"},
        {"unnamed, not synced", {{Refused::Sync, EIO}}, "write zip file: {}: Input/output error"},
        // The file was named already: that name goes again.
        {"unnamed, its rename refused", {{Refused::Rename, EIO}}, "write zip file: {}: Input/output error"},
        {"named, its rename refused",
         {{Refused::UnnamedFile, EOPNOTSUPP}, {Refused::Rename, EIO}},
         "write zip file: {}: Input/output error"},
        {"named, refused too",
         {{Refused::UnnamedFile, EOPNOTSUPP}, {Refused::NamedFile, EACCES}},
         "create zip file: {}: Permission denied"},
    };
    const Umask mask(022);
    for (const Saver saver : {Saver::Caller, Saver::Unprivileged}) {
        if (saver == Saver::Unprivileged && ::geteuid() != 0) {
            continue;
        }
        const bool asOther = saver == Saver::Unprivileged;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (asOther ? ", as an unprivileged user" : ""));
            TempDir dir;
            const std::string folder = saversFolder(dir, saver);
            ASSERT_FALSE(folder.empty());
            const std::string replaced = folder + "/v2.uznt";
            const std::string added = folder + "/v3.uznt";
            ASSERT_EQ(saveAs(saver, old, replaced), "");
            fs::permissions(replaced, fs::perms(0640));
            const auto before = folderContents(folder);
            for (const std::string& path : {replaced, added}) {
                const std::string detail = inChild(saver, [&] {
                    return refuseCalls(c.refused) ? saved.saveToFile(path).getDetailErrorMessage()
                                                  : std::string(CANNOT_REFUSE) + std::strerror(errno);
                });
                if (detail.starts_with(CANNOT_REFUSE)) {
                    GTEST_SKIP() << detail;
                }
                EXPECT_EQ(detail, c.detail.empty() ? "" : utils::format("Failed to " + c.detail, path));
            }
            if (!c.detail.empty()) {
                EXPECT_EQ(folderContents(folder), before);
                continue;
            }
            // The replaced file's mode where the saver owns it, and a new file's.
            for (const auto& [path, mode] : {std::pair{replaced, 0640}, std::pair{added, 0644}}) {
                struct stat made {};
                ASSERT_EQ(::lstat(path.c_str(), &made), 0) << path;
                EXPECT_EQ(made.st_mode & 07777, static_cast<mode_t>(mode)) << path;
                EXPECT_EQ(made.st_uid, asOther ? OTHER : ::geteuid()) << path;
                const auto read = FirmwareZnt::readFromFile(path);
                ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
                EXPECT_EQ(read.getValue().getUpdateData(), saved.getUpdateData());
            }
            EXPECT_EQ(folderContents(folder).size(), 2u);
        }
    }
}

// A folder of its own under `base`, removed at the end.
class FolderUnder {
public:
    FolderUnder(const std::filesystem::path& base, const std::string& name)
        : m_path(base / ("teskpy-" + std::to_string(::getpid()) + "-" + name)) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        std::filesystem::create_directory(m_path, m_error);
    }
    ~FolderUnder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    FolderUnder(const FolderUnder&) = delete;
    FolderUnder& operator=(const FolderUnder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Why it could not be made, if so.
    const std::error_code& error() const { return m_error; }

private:
    std::filesystem::path m_path;
    std::error_code m_error;
};

// Pseudo-random: no file system makes such bytes smaller.
std::vector<uint8_t> noise(std::size_t size) {
    std::vector<uint8_t> bytes(size);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i + sizeof state <= size; i += sizeof state) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(&bytes[i], &state, sizeof state);
    }
    return bytes;
}

// The whole file, read at once: a large one byte by byte would take long.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(file ? static_cast<std::size_t>(file.tellg()) : 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Kills `pid` once one of its descriptors shows as `shown` says; false where it ended first.
bool killOnceItHolds(pid_t pid, const std::function<bool(const std::string&)>& shown) {
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    for (;;) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(descriptors, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code gone;
            const auto text = std::filesystem::read_symlink(it->path(), gone);
            if (!gone && shown(text.string())) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                return true;
            }
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return false;
        }
    }
}

struct KilledSaveCase {
    const char* name;
    // The folder's file system: that of the folder for temporary files where null.
    const char* under;
    Saver saver;
    // Unnamed files are there; without them the save makes its file under a name.
    bool unnamed;
};

void PrintTo(const KilledSaveCase& c, std::ostream* out) {
    *out << c.name;
}

class FirmwareZntWriterKilledSave : public ::testing::TestWithParam<KilledSaveCase> {
protected:
    // Tens of MiB, so a save takes long enough to be killed in the middle.
    static constexpr std::size_t SIZE = 32u << 20;
    static constexpr int AIMED_KILLS = 3;
    // A save may end before it is seen holding its file: on a busy machine, say.
    static constexpr int TRIES_PER_AIMED_KILL = 5;
    static constexpr int SPREAD_KILLS = 6;

    enum class Beside { Nothing, TheWholeNewFile, APartOfIt };

    // A save of m_new in a child process. Straight to the file's replacement: for a
    // package this large libzip would take most of the time.
    pid_t startSave(const std::string& path) const {
        const auto& c = GetParam();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const bool ready = (c.saver == Saver::Caller || ::geteuid() != 0 || becomeOtherUser()) &&
                               (c.unnamed || refuseCalls({{Refused::UnnamedFile, EOPNOTSUPP}}));
            if (!ready) {
                ::_exit(2);
            }
            const auto reached = FileReplacement::reach(path);
            const auto* replacement = std::get_if<FileReplacement>(&reached);
            ::_exit(replacement != nullptr && !replacement->replaceWith(m_new) ? 0 : 1);
        }
        return pid;
    }

    // The package old or new, whole, and beside it no more than `beside` allows; then
    // the folder as it was before the save.
    void checkAndReset(const std::filesystem::path& path, Beside beside) {
        const auto package = fileBytes(path);
        if (package != m_old && package != m_new) {
            m_faults.insert(utils::format("a package of {} bytes, neither old nor new", package.size()));
        }
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
            if (entry.path() == path) {
                continue;
            }
            const std::string name = entry.path().filename().string();
            const auto bytes = fileBytes(entry.path());
            const bool whole = bytes == m_new;
            const bool part = bytes.size() <= m_new.size() && std::equal(bytes.begin(), bytes.end(), m_new.begin());
            ++m_leftovers[whole ? "whole" : "partial"];
            if (!name.starts_with(".save-") || !name.ends_with(".tmp") || beside == Beside::Nothing ||
                (beside == Beside::TheWholeNewFile && !whole) || (beside == Beside::APartOfIt && !part)) {
                m_faults.insert(utils::format("{} bytes{} beside the package", bytes.size(), whole ? ", whole," : ""));
            }
            std::filesystem::remove(entry.path());
        }
        writeBytes(path.string(), std::string(m_old.begin(), m_old.end()));
    }

    const std::vector<uint8_t> m_old = noise(4096);
    const std::vector<uint8_t> m_new = noise(SIZE);
    std::set<std::string> m_faults;
    std::map<std::string, int> m_leftovers;
};

TEST_P(FirmwareZntWriterKilledSave, LeavesTheOldPackageOrTheNewOneWhole) {
    namespace fs = std::filesystem;
    const auto& c = GetParam();
    if (c.saver == Saver::Unprivileged && ::geteuid() != 0) {
        GTEST_SKIP() << "the caller is unprivileged already";
    }
    const FolderUnder folder(c.under != nullptr ? fs::path(c.under) : fs::temp_directory_path(), c.name);
    if (folder.error()) {
        GTEST_SKIP() << folder.path() << ": " << folder.error().message();
    }
    // A small tmpfs, as a container's /dev/shm, may lack the room.
    struct statvfs space {};
    if (::statvfs(folder.path().c_str(), &space) == 0 && space.f_bavail * space.f_frsize < 2 * SIZE) {
        GTEST_SKIP() << "less than " << 2 * SIZE << " bytes free in " << folder.path();
    }
    if (c.unnamed) {
        const int probe = ::open(folder.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (probe < 0) {
            GTEST_SKIP() << "no unnamed files in " << folder.path() << ": " << std::strerror(errno);
        }
        ::close(probe);
    }
    if (c.saver == Saver::Unprivileged) {
        ASSERT_EQ(::chown(folder.path().c_str(), OTHER, OTHER), 0) << std::strerror(errno);
    }
    const fs::path path = folder.path() / "pkg.uznt";
    writeBytes(path.string(), std::string(m_old.begin(), m_old.end()));
    // As the kernel shows the save's new file among its descriptors.
    const std::string shownIn = fs::canonical(folder.path()).string() + (c.unnamed ? "/#" : "/.save-");
    const auto isNewFile = [&](const std::string& text) {
        return text.starts_with(shownIn) && text.ends_with(c.unnamed ? " (deleted)" : ".tmp");
    };
    const Beside whenAimed = c.unnamed ? Beside::Nothing : Beside::APartOfIt;

    // One save not killed, to know how long one takes.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = startSave(path.string());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const auto duration = std::chrono::steady_clock::now() - start;
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "the save's process cannot be set up here";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(fileBytes(path) == m_new);
    checkAndReset(path, Beside::Nothing);

    // Killed while it holds the new file: in the write, or in the sync after.
    for (int kill = 0; kill < AIMED_KILLS; ++kill) {
        bool aimed = false;
        for (int attempt = 0; attempt < TRIES_PER_AIMED_KILL && !aimed; ++attempt) {
            aimed = killOnceItHolds(startSave(path.string()), isNewFile);
            checkAndReset(path, aimed ? whenAimed : Beside::Nothing);
        }
        if (!aimed) {
            ADD_FAILURE() << "the save never showed its new file in " << shownIn << "...";
            break;
        }
    }
    // Killed anywhere: between the link and the rename the whole file has its temporary name.
    for (int kill = 1; kill <= SPREAD_KILLS; ++kill) {
        const pid_t pid = startSave(path.string());
        std::this_thread::sleep_for(duration * kill / (SPREAD_KILLS + 1));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        checkAndReset(path, c.unnamed ? Beside::TheWholeNewFile : Beside::APartOfIt);
    }
    EXPECT_EQ(m_faults, std::set<std::string>{});
    for (const auto& [kind, count] : m_leftovers) {
        RecordProperty("left beside: " + kind, count);
    }
}

const KilledSaveCase KILLED_SAVE_CASES[] = {
    {"UnnamedFiles", nullptr, Saver::Caller, true},
    {"UnnamedFilesOnTmpfs", "/dev/shm", Saver::Caller, true},
    // Named through another way where the kernel refuses AT_EMPTY_PATH to such a user.
    {"UnnamedFilesAsAnUnprivilegedUser", nullptr, Saver::Unprivileged, true},
    // The documented limit: a partial file may stay beside the package.
    {"NoUnnamedFiles", nullptr, Saver::Caller, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, FirmwareZntWriterKilledSave, ::testing::ValuesIn(KILLED_SAVE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A process of OTHER's that repeats `step` until it is ended, which its destructor does.
// It runs only once a step went through, so a test races a racer that does its part.
class OtherUsersRacer {
public:
    // `step` returns whether it changed anything; errno tells why not.
    explicit OtherUsersRacer(const std::function<bool()>& step) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            m_failure = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            int error = becomeOtherUser() ? 0 : errno;
            if (error == 0 && !step()) {
                error = errno != 0 ? errno : EIO;
            }
            writeAll(ready[1], &error, sizeof error);
            ::close(ready[1]);
            while (error == 0) {
                step();
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        int error = 0;
        if (m_pid < 0) {
            m_failure = std::string("fork: ") + std::strerror(errno);
        } else if (::read(ready[0], &error, sizeof error) != sizeof error) {
            m_failure = "the racer ended before its first step";
        } else if (error != 0) {
            m_failure = std::string("uid 65534 cannot race here: ") + std::strerror(error);
        }
        ::close(ready[0]);
    }
    ~OtherUsersRacer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    OtherUsersRacer(const OtherUsersRacer&) = delete;
    OtherUsersRacer& operator=(const OtherUsersRacer&) = delete;

    // Empty while it races.
    const std::string& failure() const { return m_failure; }

private:
    pid_t m_pid = -1;
    std::string m_failure;
};

// Swaps two names of a folder in one step, or in three where the system cannot.
bool exchange(const std::string& first, const std::string& second) {
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    if (errno != EINVAL) {
        return false;
    }
    const std::string aside = first + ".aside";
    return ::rename(first.c_str(), aside.c_str()) == 0 && ::rename(second.c_str(), first.c_str()) == 0 &&
           ::rename(aside.c_str(), second.c_str()) == 0;
}

// uid 65534 changes names under root's saves in a sticky folder anyone may write to, as
// /tmp is: what the save looked up and what it writes must never part.
class FirmwareZntWriterRace : public ::testing::Test {
protected:
    static constexpr int SAVES = 400;

    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root races another user";
        }
        m_mask.emplace(022);
        namespace fs = std::filesystem;
        fs::permissions(m_dir.path(), fs::perms(0755));
        fs::create_directory(at("shared"));
        fs::permissions(at("shared"), fs::perms(01777));
        fs::create_directory(at("roots"));
        ASSERT_TRUE(m_old.saveToFile(at("roots/pkg.uznt")).isOk());
    }

    std::string at(const std::string& name) const { return (m_dir.path() / name).string(); }

    // Saves `path` over and over; every failure must be one of `reasons`, and `landed`
    // checks each save that went through.
    int saveRepeatedly(const std::string& path, const std::set<std::string>& reasons,
                       const std::function<void()>& landed = {}) {
        std::set<std::string> unexpected;
        int saves = 0;
        for (int i = 0; i < SAVES; ++i) {
            const VoidResult result = m_saved.saveToFile(path);
            if (result.isOk()) {
                ++saves;
                if (landed) {
                    landed();
                }
                continue;
            }
            const std::string& detail = result.getDetailErrorMessage();
            const std::string reason = detail.substr(detail.rfind(": ") + 2);
            ++m_outcomes[reason];
            if (result.getGeneralErrorMessage() != "Creating update data file failed." ||
                !detail.starts_with("Failed to create zip file: " + path + ": ") || !reasons.contains(reason)) {
                unexpected.insert(result.getGeneralErrorMessage() + " " + detail);
            }
        }
        for (const auto& failure : unexpected) {
            ADD_FAILURE() << "unexpected failure: " << failure;
        }
        // How the race went, for the record: no count is certain.
        RecordProperty("saves", saves);
        for (const auto& [reason, count] : m_outcomes) {
            RecordProperty("failed: " + reason, count);
        }
        return saves;
    }

    // The saved package as root's own, with the mode a new file gets.
    void expectRootsPackage(const std::string& path, std::set<std::string>& faults) const {
        struct stat file {};
        if (::lstat(path.c_str(), &file) != 0) {
            faults.insert(std::string("no package: ") + std::strerror(errno));
        } else if (!S_ISREG(file.st_mode) || file.st_uid != 0 || (file.st_mode & 07777) != 0644) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", file.st_mode & 07777);
            faults.insert(utils::format("a package of uid {} with mode {}", file.st_uid, mode));
        } else if (const auto read = FirmwareZnt::readFromFile(path);
                   !read.isOk() || read.getValue().getUpdateData() != m_saved.getUpdateData()) {
            faults.insert("a package that does not read back as saved");
        }
    }

    TempDir m_dir;
    std::optional<Umask> m_mask;
    std::map<std::string, int> m_outcomes;
    const FirmwareZnt m_old = build({part("old.bin", 0, {9, 9, 9, 9})});
    const FirmwareZnt m_saved = build({part("new.bin", 0, {1, 2, 3, 4})});
};

TEST_F(FirmwareZntWriterRace, AFolderSwappedWithALinkToRootsFolderNeverSteersASave) {
    namespace fs = std::filesystem;
    // uid 65534's own folder R and its link to root's folder, swapped back and forth.
    fs::create_directory(at("shared/R"));
    ASSERT_EQ(::chown(at("shared/R").c_str(), OTHER, OTHER), 0) << std::strerror(errno);
    fs::create_symlink("../roots", at("shared/Rlink"));
    ASSERT_EQ(::lchown(at("shared/Rlink").c_str(), OTHER, OTHER), 0) << std::strerror(errno);
    const auto roots = folderContents(at("roots"));
    std::optional<OtherUsersRacer> racer;
    racer.emplace([&] { return exchange(at("shared/R"), at("shared/Rlink")); });
    if (!racer->failure().empty()) {
        GTEST_SKIP() << racer->failure();
    }
    const int saves = saveRepeatedly(at("shared/R/pkg.uznt"), {"Permission denied", "No such file or directory"});
    racer.reset();

    EXPECT_EQ(folderContents(at("roots")), roots);
    // uid 65534's folder, under either name: root's package or nothing, no file beside it.
    const std::string own = fs::is_symlink(at("shared/R")) ? at("shared/Rlink") : at("shared/R");
    std::set<std::string> faults;
    if (saves > 0) {
        expectRootsPackage(own + "/pkg.uznt", faults);
    }
    EXPECT_EQ(faults, std::set<std::string>{});
    EXPECT_EQ(folderContents(own).size(), saves > 0 ? 1u : 0u);
}

TEST_F(FirmwareZntWriterRace, AFileSwappedWithALinkToRootsFileNeverSteersASave) {
    // uid 65534 puts its own file (mode 0666), then its link to root's package, at the saved name.
    const std::string bytes = readBytes(at("roots/pkg.uznt"));
    const auto roots = folderContents(at("roots"));
    const std::string linkText = at("roots/pkg.uznt");
    const std::string path = at("shared/pkg.uznt");
    std::optional<OtherUsersRacer> racer;
    racer.emplace([&] {
        const std::string link = at("shared/racer-link");
        const std::string file = at("shared/racer-file");
        bool moved = false;
        if (::symlink(linkText.c_str(), link.c_str()) == 0) {
            moved = ::rename(link.c_str(), path.c_str()) == 0;
            ::unlink(link.c_str());
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            const bool whole = writeAll(fd, bytes.data(), bytes.size()) && ::fchmod(fd, 0666) == 0;
            ::close(fd);
            moved = (whole && ::rename(file.c_str(), path.c_str()) == 0) || moved;
            ::unlink(file.c_str());
        }
        return moved;
    });
    if (!racer->failure().empty()) {
        GTEST_SKIP() << racer->failure();
    }
    // The racer cannot rename over root's file in the sticky folder, so each package
    // stays put until it has been looked at and removed.
    std::set<std::string> faults;
    saveRepeatedly(path, {"Permission denied"}, [&] {
        expectRootsPackage(path, faults);
        ::unlink(path.c_str());
    });
    racer.reset();

    EXPECT_EQ(faults, std::set<std::string>{});
    EXPECT_EQ(folderContents(at("roots")), roots);
    // Nothing of root's is left in the shared folder: no package, no file beside it.
    for (const auto& entry : std::filesystem::directory_iterator(at("shared"))) {
        struct stat file {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &file), 0);
        EXPECT_EQ(file.st_uid, OTHER) << entry.path();
    }
}

} // namespace
} // namespace core::test

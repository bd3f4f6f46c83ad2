// What a replacement does to who may open the file, and when it is on the disk: each
// save runs in a child process whose calls of interest stop until this process, which
// watches them, lets them run or fails them.
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/target/FileReplacement.h"
#include "core/target/FirmwareZnt.h"
#include "tests/rkilib/TestFiles.h"

namespace core::test {
namespace {

using rkilib::test::readBytes;
using rkilib::test::writeBytes;

// nobody's uid and gid; and a third user for when nobody saves.
constexpr uid_t NOBODY = 65534;
constexpr uid_t STRANGER = 65533;

enum class Saver { Caller, Nobody };

// How the new file is made: the calls of each way the others are refused.
enum class Way {
    Unnamed,
    // As most kernels answer a caller without CAP_DAC_READ_SEARCH.
    UnnamedLinkedThroughProc,
    // A file system without unnamed files.
    Named,
    // Unnamed, linked neither way (no /proc), so written again under a name.
    NamedAfterUnnamed,
};

const char* wayName(Way way) {
    switch (way) {
    case Way::Unnamed:
        return "Unnamed";
    case Way::UnnamedLinkedThroughProc:
        return "UnnamedLinkedThroughProc";
    case Way::Named:
        return "Named";
    case Way::NamedAfterUnnamed:
        return "NamedAfterUnnamed";
    }
    return "";
}

// Drops this child process to `uid` (and the group of the same number) for good.
bool becomeUser(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}

// A call the watched process is about to make.
struct Call {
    long number;
    std::array<uint64_t, 6> args;
    pid_t pid;

    int arg(int index) const { return static_cast<int>(args[index]); }
    // The file that descriptor argument `index` names, seen from here.
    std::optional<struct stat> file(int index) const {
        struct stat found {};
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(arg(index));
        return ::stat(link.c_str(), &found) == 0 ? std::optional(found) : std::nullopt;
    }
    bool onFolder() const {
        const auto found = file(0);
        return found && S_ISDIR(found->st_mode);
    }
};

// 0 lets the call run; an errno fails it with that.
using Watcher = std::function<int(const Call&)>;

// Every call of the replacement's that a test looks at or refuses.
const std::vector<long> WATCHED_CALLS = {
    SYS_openat, SYS_linkat, SYS_write, SYS_fchown, SYS_fchmod, SYS_fsetxattr,
    SYS_fremovexattr, SYS_getxattr, SYS_fsync, SYS_syncfs, SYS_renameat2,
#ifdef SYS_renameat
    SYS_renameat,
#endif
};

bool isRename(const Call& call) {
#ifdef SYS_renameat
    if (call.number == SYS_renameat) {
        return true;
    }
#endif
    return call.number == SYS_renameat2;
}

// The refusals that make the replacement take `way`.
int refusedFor(Way way, const Call& call) {
    const bool emptyPathLink = call.number == SYS_linkat && (call.arg(4) & AT_EMPTY_PATH) != 0;
    const bool procLink = call.number == SYS_linkat && (call.arg(4) & AT_SYMLINK_FOLLOW) != 0;
    switch (way) {
    case Way::Unnamed:
        return 0;
    case Way::UnnamedLinkedThroughProc:
        return emptyPathLink ? ENOENT : 0;
    case Way::Named:
        return call.number == SYS_openat && (call.arg(2) & O_TMPFILE) == O_TMPFILE ? EOPNOTSUPP : 0;
    case Way::NamedAfterUnnamed:
        return emptyPathLink || procLink ? ENOENT : 0;
    }
    return 0;
}

// The folder's opening for reading, as against a lookup's O_PATH and an unnamed file.
bool opensAFolderToRead(const Call& call) {
    return call.number == SYS_openat && (call.arg(2) & (O_PATH | O_TMPFILE)) == O_DIRECTORY;
}

constexpr std::string_view CANNOT_WATCH = "cannot watch calls here: ";

// A filter that stops `calls` until the listener it hands out answers: the listener's
// descriptor, or -1 with errno set.
int stopCalls(const std::vector<long>& calls) {
    std::vector<sock_filter> program = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const long call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
}

// One byte, with room for a descriptor beside it.
struct DescriptorMessage {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    DescriptorMessage() {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = space;
        message.msg_controllen = sizeof space;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// Sends one byte, with `fd` where it is one.
bool sendDescriptor(int socket, int fd) {
    DescriptorMessage sent;
    if (fd >= 0) {
        cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    } else {
        sent.message.msg_control = nullptr;
        sent.message.msg_controllen = 0;
    }
    return ::sendmsg(socket, &sent.message, MSG_NOSIGNAL) == 1;
}

// The descriptor that came with one byte, or -1.
int receiveDescriptor(int socket) {
    DescriptorMessage received;
    if (::recvmsg(socket, &received.message, MSG_CMSG_CLOEXEC) != 1) {
        return -1;
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&received.message);
    int fd = -1;
    if (header != nullptr && header->cmsg_type == SCM_RIGHTS) {
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    }
    return fd;
}

// Answers the calls that come through `listener` with `watch`, until `socket` ends;
// returns what came through the socket after its first byte.
std::string answerCalls(int listener, int socket, const Watcher& watch) {
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        return std::string(CANNOT_WATCH) + std::strerror(errno);
    }
    std::vector<char> request(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> response(std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    std::string text;
    pollfd ready[] = {{listener, POLLIN, 0}, {socket, POLLIN, 0}};
    for (;;) {
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return text + "poll: " + std::strerror(errno);
        }
        if ((ready[0].revents & POLLIN) != 0) {
            std::fill(request.begin(), request.end(), 0);
            auto* stopped = reinterpret_cast<seccomp_notif*>(request.data());
            // ENOENT: the caller was gone before its call was taken.
            if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, stopped) == 0) {
                Call call{stopped->data.nr, {}, static_cast<pid_t>(stopped->pid)};
                std::copy(std::begin(stopped->data.args), std::end(stopped->data.args), call.args.begin());
                const int error = watch(call);
                std::fill(response.begin(), response.end(), 0);
                auto* answer = reinterpret_cast<seccomp_notif_resp*>(response.data());
                answer->id = stopped->id;
                answer->error = -error;
                answer->flags = error == 0 ? SECCOMP_USER_NOTIF_FLAG_CONTINUE : 0;
                ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, answer);
            }
            continue;
        }
        // Hung up once the child is gone; its text may still be on the way.
        if ((ready[0].revents & (POLLHUP | POLLERR)) != 0) {
            ready[0].fd = -1;
        }
        if ((ready[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t got = ::read(socket, buffer, sizeof buffer);
            if (got > 0) {
                text.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                return text;
            }
        }
    }
}

// What `run` returns in a child process, run as nobody where `saver` says and this
// process is root's, with WATCHED_CALLS stopped and handed to `watch` here.
std::string watched(Saver saver, const Watcher& watch, const std::function<std::string()>& run) {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        return std::string("socketpair: ") + std::strerror(errno);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(sockets[0]);
        std::string text;
        int listener = -1;
        if (saver == Saver::Nobody && ::geteuid() == 0 && !becomeUser(NOBODY)) {
            text = std::string("setuid: ") + std::strerror(errno);
        } else if ((listener = stopCalls(WATCHED_CALLS)) < 0) {
            text = std::string(CANNOT_WATCH) + std::strerror(errno);
        }
        if (sendDescriptor(sockets[1], listener) && listener >= 0) {
            ::close(listener);
            text = run();
        }
        // send, not write: the watcher looks at each write.
        for (std::string_view rest = text; !rest.empty();) {
            const ssize_t sent = ::send(sockets[1], rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
        ::_exit(0);
    }
    ::close(sockets[1]);
    std::string text;
    if (pid < 0) {
        text = std::string("fork: ") + std::strerror(errno);
    } else if (const int listener = receiveDescriptor(sockets[0]); listener < 0) {
        char buffer[4096];
        for (ssize_t got = 0; (got = ::read(sockets[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    } else {
        text = answerCalls(listener, sockets[0], watch);
        ::close(listener);
    }
    ::close(sockets[0]);
    if (pid > 0) {
        ::waitpid(pid, nullptr, 0);
    }
    return text;
}

// The replacement of `path` with `bytes`: empty where it went through, else the stage
// ("open", "write", "sync") and the reason.
std::string replace(const std::string& path, const std::vector<uint8_t>& bytes) {
    const auto reached = FileReplacement::reach(path);
    if (const auto* failure = std::get_if<FileReplacement::Failure>(&reached)) {
        return "open: " + failure->reason;
    }
    const auto failure = std::get<FileReplacement>(reached).replaceWith(bytes);
    if (!failure) {
        return "";
    }
    const char* stage = failure->stage == FileReplacement::Stage::Open    ? "open: "
                        : failure->stage == FileReplacement::Stage::Write ? "write: "
                                                                          : "sync: ";
    return stage + failure->reason;
}

// A folder of the saver's own under `base`, open to all for searching and listing,
// removed at the end.
class SaveFolder {
public:
    SaveFolder(const std::filesystem::path& base, Saver saver) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("teskpy-save-") + std::to_string(::getpid()) + "-" + test->name();
        for (char& c : name) {
            c = c == '/' ? '-' : c;
        }
        m_path = base / name;
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
        if (!std::filesystem::create_directory(m_path, error)) {
            m_failure = m_path.string() + ": " + error.message();
        } else if (::chmod(m_path.c_str(), 0755) != 0 ||
                   (saver == Saver::Nobody && ::geteuid() == 0 && ::chown(m_path.c_str(), NOBODY, NOBODY) != 0)) {
            m_failure = m_path.string() + ": " + std::strerror(errno);
        }
    }
    ~SaveFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    std::string at(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }
    // Why it could not be made; empty where it was.
    const std::string& failure() const { return m_failure; }
    // The names in it, "." and ".." aside.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
            found.push_back(entry.path().filename().string());
        }
        return found;
    }

private:
    std::filesystem::path m_path;
    std::string m_failure;
};

// ACL entries as the system stores them (see acl(5)).
struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id = NO_ID;

    static constexpr uint32_t NO_ID = 0xFFFFFFFF;
    bool operator==(const AclEntry&) const = default;
};

constexpr uint16_t ACL_USER_OBJ = 0x01;
constexpr uint16_t ACL_USER = 0x02;
constexpr uint16_t ACL_GROUP_OBJ = 0x04;
constexpr uint16_t ACL_MASK = 0x10;
constexpr uint16_t ACL_OTHER = 0x20;
constexpr const char* ACCESS_ACL = "system.posix_acl_access";
constexpr const char* DEFAULT_ACL = "system.posix_acl_default";

void PrintTo(const AclEntry& entry, std::ostream* out) {
    *out << "{tag " << entry.tag << ", perm " << entry.perm << ", id " << entry.id << "}";
}

// The xattr's bytes: version 2, then each entry, little-endian.
std::vector<uint8_t> aclBytes(const std::vector<AclEntry>& entries) {
    std::vector<uint8_t> bytes = {2, 0, 0, 0};
    for (const auto& entry : entries) {
        for (const uint32_t value : {uint32_t{entry.tag} | uint32_t{entry.perm} << 16, entry.id}) {
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<uint8_t>(value >> shift));
            }
        }
    }
    return bytes;
}

// The file's ACL `name` as entries; none where it has none; nullopt where it cannot be read.
std::optional<std::vector<AclEntry>> aclOf(const std::string& path, const char* name = ACCESS_ACL) {
    std::vector<uint8_t> bytes(65536);
    const ssize_t size = ::lgetxattr(path.c_str(), name, bytes.data(), bytes.size());
    if (size < 0) {
        return errno == ENODATA ? std::optional(std::vector<AclEntry>{}) : std::nullopt;
    }
    // The little-endian number of `count` bytes at `at`.
    const auto number = [&](std::size_t at, int count) {
        uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i) {
            value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
        }
        return value;
    };
    std::vector<AclEntry> entries;
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8) {
        entries.push_back({static_cast<uint16_t>(number(at, 2)), static_cast<uint16_t>(number(at + 2, 2)),
                           number(at + 4, 4)});
    }
    return entries;
}

// 0, or why the ACL could not be set.
int setAcl(const std::string& path, const std::vector<AclEntry>& entries, const char* name = ACCESS_ACL) {
    const auto bytes = aclBytes(entries);
    return ::lsetxattr(path.c_str(), name, bytes.data(), bytes.size(), 0) == 0 ? 0 : errno;
}

mode_t modeOf(const std::string& path) {
    struct stat found {};
    return ::lstat(path.c_str(), &found) == 0 ? found.st_mode & 07777 : 0;
}

// Why the folder's file system takes no ACLs; empty where it takes them.
std::string aclRefusal(const std::string& folder) {
    const std::string probe = folder + "/acl-probe";
    writeBytes(probe, {});
    const int error = setAcl(probe, {{ACL_USER_OBJ, 6}, {ACL_USER, 6, NOBODY}, {ACL_GROUP_OBJ, 0}, {ACL_MASK, 6},
                                     {ACL_OTHER, 0}});
    std::filesystem::remove(probe);
    return error == 0 ? "" : "no ACLs in " + folder + ": " + std::strerror(error);
}

std::vector<uint8_t> filled(std::size_t size, uint8_t value) {
    return std::vector<uint8_t>(size, value);
}

// Whether `uid` may open `path` for reading or for writing, tried in a child.
bool mayOpen(uid_t uid, const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!becomeUser(uid)) {
            ::_exit(2);
        }
        for (const int access : {O_RDONLY, O_WRONLY}) {
            const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                ::_exit(0);
            }
        }
        ::_exit(1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct AclCase {
    const char* name;
    // Of the replaced file: its mode, then its ACL where one is given.
    mode_t mode;
    std::vector<AclEntry> acl;
    // The folder's default ACL names the other user.
    bool folderDefault = false;
    // The replaced file's group is one the saver may not give its files.
    bool othersGroup = false;
    // A call of the save's that fails, and how.
    long refusedCall = 0;
    int refusedError = 0;
    // Of the new file; where the group is not kept, its entry gives nothing.
    mode_t expectedMode = 0;
    std::vector<AclEntry> expectedAcl = {};
};

// The rows, with `another` the user named in the ACLs.
std::vector<AclCase> aclCases(uint32_t another) {
    const std::vector<AclEntry> namedUser = {
        {ACL_USER_OBJ, 6}, {ACL_USER, 6, another}, {ACL_GROUP_OBJ, 0}, {ACL_MASK, 6}, {ACL_OTHER, 0}};
    const std::vector<AclEntry> groupBelowMask = {
        {ACL_USER_OBJ, 6}, {ACL_USER, 6, another}, {ACL_GROUP_OBJ, 4}, {ACL_MASK, 6}, {ACL_OTHER, 4}};
    // A new file's, made owner-only in a folder whose default ACL names `another`.
    const std::vector<AclEntry> inherited = {
        {ACL_USER_OBJ, 6}, {ACL_USER, 6, another}, {ACL_GROUP_OBJ, 5}, {ACL_MASK, 0}, {ACL_OTHER, 0}};
    return {
        // chmod 600; setfacl -m u:another:rw,g::-,m::rw: ls shows -rw-rw----+.
        {"a user named, the group denied", 0600, namedUser, false, false, 0, 0, 0660, namedUser},
        {"the group's entry below the mask", 0600, groupBelowMask, false, false, 0, 0, 0664, groupBelowMask},
        {"the group's entry, of a group the saver may not give", 0600, groupBelowMask, false, true, 0, 0, 0664,
         groupBelowMask},
        // Where it is not copied the group gets what its entry gave, never the mask's bits.
        {"not copied, the group denied", 0600, namedUser, false, false, SYS_fsetxattr, EOPNOTSUPP, 0600},
        {"not copied, the group's entry below the mask", 0600, groupBelowMask, false, false, SYS_fsetxattr, EDQUOT,
         0644},
        // As without /proc: what the group's entry gives is not known.
        {"not read", 0600, groupBelowMask, false, false, SYS_getxattr, ENOENT, 0604},
        // What the folder's default ACL gives a new file goes: the old file had none.
        {"none, in a folder with a default ACL", 0640, {}, true, false, 0, 0, 0640},
        // Where it cannot go, its entries stay without the mask's bits.
        {"none, in a folder with a default ACL, not removed", 0640, {}, true, false, SYS_fremovexattr, EIO, 0600,
         inherited},
    };
}

// Gives the folder a default ACL that lets `another` read and write each new file.
int setFolderDefault(const SaveFolder& folder, uint32_t another) {
    return setAcl(folder.path().string(),
                  {{ACL_USER_OBJ, 7}, {ACL_USER, 6, another}, {ACL_GROUP_OBJ, 5}, {ACL_MASK, 7}, {ACL_OTHER, 5}},
                  DEFAULT_ACL);
}

std::filesystem::path under(const char* base) {
    return base != nullptr ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
}

class FileReplacementAcl : public ::testing::TestWithParam<std::tuple<Way, const char*, Saver>> {};

// The caller's own file keeps its access ACL, as a truncating write keeps it.
TEST_P(FileReplacementAcl, KeepsTheAccessAclOfTheCallersOwnFile) {
    const auto& [way, base, saver] = GetParam();
    const bool root = ::geteuid() == 0;
    if (saver == Saver::Nobody && !root) {
        GTEST_SKIP() << "the caller is unprivileged already";
    }
    const bool asNobody = saver == Saver::Nobody;
    const uid_t another = asNobody ? 0 : NOBODY;
    const SaveFolder folder(under(base), saver);
    if (!folder.failure().empty()) {
        GTEST_SKIP() << folder.failure();
    }
    if (const std::string refusal = aclRefusal(folder.path().string()); !refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    const std::string path = folder.at("pkg.uznt");
    const auto saved = filled(4096, 0x5A);
    for (const auto& c : aclCases(another)) {
        SCOPED_TRACE(c.name);
        if (c.othersGroup && !root) {
            continue;
        }
        ::lremovexattr(folder.path().c_str(), DEFAULT_ACL);
        std::filesystem::remove(path);
        writeBytes(path, filled(64, 0x11));
        const uid_t owner = asNobody ? NOBODY : ::geteuid();
        const gid_t group = c.othersGroup ? another : asNobody ? NOBODY : static_cast<gid_t>(-1);
        ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (!c.acl.empty()) {
            ASSERT_EQ(setAcl(path, c.acl), 0);
        }
        if (c.folderDefault) {
            ASSERT_EQ(setFolderDefault(folder, another), 0);
        }

        const std::string result = watched(
            saver,
            [&](const Call& call) {
                const int error = refusedFor(way, call);
                return error != 0 || call.number != c.refusedCall ? error : c.refusedError;
            },
            [&] { return replace(path, saved); });
        if (result.starts_with(CANNOT_WATCH)) {
            GTEST_SKIP() << result;
        }
        ASSERT_EQ(result, "");
        EXPECT_EQ(readBytes(path), saved);
        EXPECT_EQ(modeOf(path), c.expectedMode);
        auto expected = c.expectedAcl;
        for (auto& entry : expected) {
            if (c.othersGroup && asNobody && entry.tag == ACL_GROUP_OBJ) {
                entry.perm = 0;
            }
        }
        EXPECT_EQ(aclOf(path), expected);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"pkg.uznt"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileReplacementAcl,
    ::testing::Combine(::testing::Values(Way::Unnamed, Way::UnnamedLinkedThroughProc, Way::Named,
                                         Way::NamedAfterUnnamed),
                       ::testing::Values(nullptr, "/dev/shm"), ::testing::Values(Saver::Caller, Saver::Nobody)),
    [](const auto& info) {
        return std::string(wayName(std::get<0>(info.param))) + (std::get<1>(info.param) != nullptr ? "OnTmpfs" : "") +
               (std::get<2>(info.param) == Saver::Nobody ? "AsNobody" : "");
    });

struct TemporaryCase {
    const char* name;
    // Of the replaced file; none where 0.
    mode_t mode;
    // Its ACL lets the other user read and write it.
    bool namesTheOther = false;
    // The folder's default ACL does.
    bool folderDefault = false;
    // The other user may open the finished package.
    bool packageOpens = false;
};

// A temporary in the folder as the other user found it at one of the save's calls.
struct Sighting {
    bool opened;
    bool whole;
    mode_t mode;
};

class FileReplacementTemporary : public ::testing::TestWithParam<std::tuple<Way, Saver>> {};

// Another user who may list the folder tries to open each temporary at each of the
// save's calls: never before it is whole where the replaced file's mode is kept, and
// a new file's never with more than the package's mode.
TEST_P(FileReplacementTemporary, NoOneElseOpensItBeforeItIsWhole) {
    const auto& [way, saver] = GetParam();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root tries as another user";
    }
    const bool asNobody = saver == Saver::Nobody;
    const uid_t other = asNobody ? STRANGER : NOBODY;
    const TemporaryCase cases[] = {
        {"a private file", 0600},
        {"a private file whose ACL names the other user", 0600, true, false, true},
        {"a file anyone may read", 0644, false, false, true},
        {"a private file in a folder whose default ACL names the other user", 0600, false, true},
        // 0666 less the umask from the start: the package lets them read it too.
        {"a new file", 0, false, false, true},
    };
    const SaveFolder folder(std::filesystem::temp_directory_path(), saver);
    if (!folder.failure().empty()) {
        GTEST_SKIP() << folder.failure();
    }
    const bool acls = aclRefusal(folder.path().string()).empty();
    const std::string path = folder.at("pkg.uznt");
    const auto saved = filled(256 << 10, 0xC3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.namesTheOther || c.folderDefault) && !acls) {
            continue;
        }
        ::lremovexattr(folder.path().c_str(), DEFAULT_ACL);
        std::filesystem::remove(path);
        if (c.mode != 0) {
            writeBytes(path, filled(64, 0x11));
            ASSERT_EQ(::chown(path.c_str(), asNobody ? NOBODY : 0, asNobody ? NOBODY : 0), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        if (c.namesTheOther) {
            ASSERT_EQ(setAcl(path, {{ACL_USER_OBJ, 6}, {ACL_USER, 6, other}, {ACL_GROUP_OBJ, 0}, {ACL_MASK, 6},
                                    {ACL_OTHER, 0}}),
                      0);
        }
        if (c.folderDefault) {
            ASSERT_EQ(setFolderDefault(folder, other), 0);
        }
        std::vector<Sighting> sightings;
        const std::string result = watched(
            saver,
            [&](const Call& call) {
                for (const auto& name : folder.names()) {
                    if (name.starts_with(".save-")) {
                        const std::string temporary = folder.at(name);
                        sightings.push_back({mayOpen(other, temporary), readBytes(temporary) == saved,
                                             modeOf(temporary)});
                    }
                }
                return refusedFor(way, call);
            },
            [&] {
                // So a new file's mode lets the other user read the package.
                ::umask(022);
                return replace(path, saved);
            });
        if (result.starts_with(CANNOT_WATCH)) {
            GTEST_SKIP() << result;
        }
        ASSERT_EQ(result, "");
        EXPECT_EQ(readBytes(path), saved);
        const bool packageOpens = mayOpen(other, path);
        EXPECT_EQ(packageOpens, c.packageOpens);
        ASSERT_FALSE(sightings.empty());
        int openedWhole = 0;
        for (const auto& seen : sightings) {
            if (c.mode == 0) {
                EXPECT_EQ(seen.mode, modeOf(path));
            } else {
                EXPECT_FALSE(seen.opened && !seen.whole) << "opened before it was whole";
            }
            openedWhole += seen.opened && seen.whole;
        }
        // Not shut for good: let in once whole where the package lets them in.
        EXPECT_EQ(openedWhole > 0, c.packageOpens);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FileReplacementTemporary,
                         ::testing::Combine(::testing::Values(Way::Unnamed, Way::Named, Way::NamedAfterUnnamed),
                                            ::testing::Values(Saver::Caller, Saver::Nobody)),
                         [](const auto& info) {
                             return std::string(wayName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) == Saver::Nobody ? "AsNobody" : "");
                         });

// The calls of the save's that make it last, in order: the file's sync, the folder's
// opening for reading, the rename, and what syncs the folder after it.
class SyncTrace {
public:
    SyncTrace(const SaveFolder& folder, const std::string& path, std::vector<uint8_t> saved)
        : m_folder(folder), m_path(path), m_saved(std::move(saved)) {}

    void note(const Call& call) {
        // Each sync after the rename, of this folder or its file system.
        const auto renamed = [&] { return readBytes(m_path) == m_saved ? "" : " before the rename"; };
        if (call.number == SYS_fsync && call.onFolder()) {
            struct stat folder {};
            const auto synced = call.file(0);
            const bool same = ::stat(m_folder.path().c_str(), &folder) == 0 && synced->st_ino == folder.st_ino &&
                              synced->st_dev == folder.st_dev;
            m_calls.push_back(std::string(same ? "fsync(folder)" : "fsync(another folder)") + renamed());
        } else if (call.number == SYS_fsync) {
            m_calls.emplace_back("fsync(file)");
        } else if (call.number == SYS_syncfs) {
            m_calls.push_back(std::string("syncfs") + renamed());
        } else if (opensAFolderToRead(call)) {
            m_calls.emplace_back("open(folder)");
        } else if (isRename(call)) {
            m_calls.emplace_back("rename");
        }
    }
    const std::vector<std::string>& calls() const { return m_calls; }

private:
    const SaveFolder& m_folder;
    std::string m_path;
    std::vector<uint8_t> m_saved;
    std::vector<std::string> m_calls;
};

struct SyncCase {
    const char* name;
    // Fails the folder's opening for reading, its fsync, or the file system's sync.
    int openError = 0;
    int syncError = 0;
    int syncfsError = 0;
    std::string result;
    std::vector<std::string> calls;
};

class FileReplacementFolderSync : public ::testing::TestWithParam<Way> {};

// A save that said OK outlasts a power cut: the folder is synced after the rename.
TEST_P(FileReplacementFolderSync, SyncsTheFolderAfterTheRename) {
    const Way way = GetParam();
    const std::vector<std::string> synced = {"fsync(file)", "open(folder)", "rename", "fsync(folder)"};
    const std::vector<std::string> fileSystemSynced = {"fsync(file)", "open(folder)", "rename", "syncfs"};
    const SyncCase cases[] = {
        {"synced", 0, 0, 0, "", synced},
        {"a folder its file system cannot sync", 0, EINVAL, 0, "", synced},
        // The new file has the name: the failure says the folder is not synced.
        {"the folder's sync fails", 0, EIO, 0, "sync: Input/output error", synced},
        // A folder the caller may write but not read.
        {"the folder not readable", EACCES, 0, 0, "", fileSystemSynced},
        {"the folder not readable, its file system's sync fails", EACCES, 0, EIO, "sync: Input/output error",
         fileSystemSynced},
        // Before the rename: the old file stays.
        {"the folder not opened", EMFILE, 0, 0, "write: Too many open files", {"fsync(file)", "open(folder)"}},
    };
    const SaveFolder folder(std::filesystem::temp_directory_path(), Saver::Caller);
    if (!folder.failure().empty()) {
        GTEST_SKIP() << folder.failure();
    }
    const std::string path = folder.at("pkg.uznt");
    const auto old = filled(64, 0x11);
    const auto saved = filled(4096, 0x5A);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, old);
        SyncTrace trace(folder, path, saved);
        const std::string result = watched(
            Saver::Caller,
            [&](const Call& call) {
                trace.note(call);
                if (const int error = refusedFor(way, call); error != 0) {
                    return error;
                }
                if (opensAFolderToRead(call)) {
                    return c.openError;
                }
                if (call.number == SYS_fsync && call.onFolder()) {
                    return c.syncError;
                }
                return call.number == SYS_syncfs ? c.syncfsError : 0;
            },
            [&] { return replace(path, saved); });
        if (result.starts_with(CANNOT_WATCH)) {
            GTEST_SKIP() << result;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(trace.calls(), c.calls);
        EXPECT_EQ(readBytes(path), c.result.starts_with("write: ") ? old : saved);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"pkg.uznt"});
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FileReplacementFolderSync, ::testing::Values(Way::Unnamed, Way::Named),
                         [](const auto& info) { return std::string(wayName(info.param)); });

TEST(FileReplacementFolderSync, ASaveSaysItsFolderWasNotSynced) {
    const SaveFolder folder(std::filesystem::temp_directory_path(), Saver::Caller);
    ASSERT_EQ(folder.failure(), "");
    const std::string path = folder.at("fw.uznt");
    auto firmware = FirmwareZnt::createFirmware({{"ignored", "a.bin", 0, {1, 2, 3, 4}}}, {1, 2, 3},
                                                FirmwareType::CMOS_GIGE, "ZNT640");
    ASSERT_TRUE(firmware.isOk());
    const std::string result = watched(
        Saver::Caller, [](const Call& call) { return call.number == SYS_fsync && call.onFolder() ? EIO : 0; },
        [&] {
            const VoidResult saved = firmware.getValue().saveToFile(path);
            return saved.getGeneralErrorMessage() + "\n" + saved.getDetailErrorMessage();
        });
    if (result.starts_with(CANNOT_WATCH)) {
        GTEST_SKIP() << result;
    }
    EXPECT_EQ(result, "Creating update data file failed.\nWrote zip file but failed to sync its folder: " + path +
                          ": Input/output error");
    EXPECT_TRUE(FirmwareZnt::readFromFile(path).isOk());
}

} // namespace
} // namespace core::test

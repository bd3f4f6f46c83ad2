#include "core/target/FileReplacement.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <system_error>
#include <vector>

namespace core {

namespace {

using Failure = FileReplacement::Failure;
using Stage = FileReplacement::Stage;

// As many links as the kernel follows in one lookup.
constexpr int MAX_LINKS = 40;
// Names of the new file tried before giving up; one taken already is rare.
constexpr int TEMPORARY_ATTEMPTS = 100;
// A file's access ACL as the system stores it: a 4-byte version, then 8-byte entries of
// a 16-bit tag, 16-bit permissions and a 32-bit id, little-endian.
constexpr const char* ACCESS_ACL = "system.posix_acl_access";
constexpr std::size_t ACL_HEADER_SIZE = 4;
constexpr std::size_t ACL_ENTRY_SIZE = 8;
// The tag of the entry for the file's group.
constexpr uint16_t ACL_GROUP_OBJ = 0x04;

std::string systemText(int error) {
    return std::generic_category().message(error);
}

Failure failure(Stage stage, int error) {
    return {stage, systemText(error)};
}

// The names of `text` in order. A trailing "/" asks for a folder, as "/." does.
void prependNames(std::string_view text, std::deque<std::string>& names) {
    std::vector<std::string> found;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start) {
            found.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    if (!text.empty() && text.back() == '/') {
        found.emplace_back(".");
    }
    names.insert(names.begin(), found.begin(), found.end());
}

FileDescriptor openFolder(const char* path) {
    return FileDescriptor(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The kernel's link protection for a link of `owner` in `folder`: 0, or why not.
int linkRefusal(int folder, uid_t owner) {
    struct stat holder {};
    if (::fstat(folder, &holder) != 0) {
        return errno;
    }
    const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    return shared && owner != ::geteuid() && owner != holder.st_uid ? EACCES : 0;
}

// The text of the link `link` names, read from the link itself and not by its name
// again; 0 or why not.
int readLink(int link, std::string& text) {
    char buffer[PATH_MAX];
    const ssize_t size = ::readlinkat(link, "", buffer, sizeof buffer);
    if (size < 0) {
        return errno;
    }
    if (static_cast<std::size_t>(size) == sizeof buffer) {
        return ENAMETOOLONG;
    }
    // The kernel finds nothing behind an empty link.
    if (size == 0) {
        return ENOENT;
    }
    text.assign(buffer, static_cast<std::size_t>(size));
    return 0;
}

// Unguessable, so no other user makes it first; O_EXCL, and a link that never replaces,
// keep a guess harmless anyway.
std::string temporaryName() {
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char random[12] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<uint64_t>(::getpid()) << 40);
        for (auto& byte : random) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string name = ".save-";
    for (const unsigned char byte : random) {
        name += DIGITS[byte % (sizeof DIGITS - 1)];
    }
    return name + ".tmp";
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// Tries fresh names until `take` takes one; false, with errno set, where it fails for
// another reason than a name taken already, or for that one too often.
bool takeTemporaryName(std::string& name, const std::function<bool(const std::string&)>& take) {
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        name = temporaryName();
        if (take(name)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// The process's own link in /proc to its descriptor `fd`, which leads to the file.
std::string ownLink(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Names the unnamed file `file` `name` in `folder`; false, with errno set, where it cannot.
bool linkUnnamed(int file, int folder, const std::string& name) {
    if (::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
        return true;
    }
    // Without CAP_DAC_READ_SEARCH most kernels refuse that with ENOENT; the process's own
    // link to the file in /proc is followed for anyone.
    if (errno != ENOENT) {
        return false;
    }
    return ::linkat(AT_FDCWD, ownLink(file).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// What a save keeps of the file it replaces, where that is the caller's own.
struct Kept {
    mode_t mode;
    gid_t group;
    // Empty where the file has none.
    std::vector<uint8_t> acl;
    // The ACL could not be read: the group's entry may give less than the mode shows.
    bool aclUnknown = false;
};

// Another user's mode on the caller's new file would let that user rewrite it.
std::optional<Kept> keptOf(int folder, const std::string& name) {
    FileDescriptor old(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat found {};
    if (!old.isOpen() || ::fstat(old.get(), &found) != 0 || !S_ISREG(found.st_mode) || found.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    Kept kept{found.st_mode & 0777, found.st_gid, std::vector<uint8_t>(XATTR_SIZE_MAX)};
    // An O_PATH descriptor has no attributes to read; its link in /proc leads to the file.
    const ssize_t size = ::getxattr(ownLink(old.get()).c_str(), ACCESS_ACL, kept.acl.data(), kept.acl.size());
    kept.aclUnknown = size < 0 && errno != ENODATA && errno != EOPNOTSUPP;
    kept.acl.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return kept;
}

// Where the ACL's entry for the file's group starts; the ACL's size where it has none.
std::size_t groupEntryAt(const std::vector<uint8_t>& acl) {
    for (std::size_t at = ACL_HEADER_SIZE; at + ACL_ENTRY_SIZE <= acl.size(); at += ACL_ENTRY_SIZE) {
        if ((acl[at] | acl[at + 1] << 8) == ACL_GROUP_OBJ) {
            return at;
        }
    }
    return acl.size();
}

// The permissions the ACL's entry for the file's group gives (its mask may give less).
mode_t groupEntryPermissions(const std::vector<uint8_t>& acl) {
    const std::size_t at = groupEntryAt(acl);
    return at < acl.size() ? acl[at + 2] & 07 : 0;
}

// Gives the whole new file the replaced one's group, mode and access ACL: 0, or why not.
int widen(int file, Kept kept) {
    // The group's bits and entry were meant for the old file's group.
    struct stat made {};
    const bool groupKept = ::fstat(file, &made) == 0 &&
                           (made.st_gid == kept.group || ::fchown(file, static_cast<uid_t>(-1), kept.group) == 0);
    if (!kept.acl.empty()) {
        if (const std::size_t at = groupEntryAt(kept.acl); !groupKept && at < kept.acl.size()) {
            kept.acl[at + 2] = 0;
            kept.acl[at + 3] = 0;
        }
        // Sets the mode bits too.
        if (::fsetxattr(file, ACCESS_ACL, kept.acl.data(), kept.acl.size(), 0) == 0) {
            return 0;
        }
    }
    // Without its ACL the group gets what the ACL gave it, never the mask.
    mode_t group = kept.acl.empty() ? kept.mode & S_IRWXG : (groupEntryPermissions(kept.acl) << 3) & kept.mode;
    if (!groupKept || kept.aclUnknown) {
        group = 0;
    }
    // The entries the folder's default ACL gave the new file would widen with its mask.
    if (::fremovexattr(file, ACCESS_ACL) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
        group = 0;
    }
    return ::fchmod(file, (kept.mode & ~S_IRWXG) | group) == 0 ? 0 : errno;
}

// Writes `bytes`, gives the file the mode kept, and syncs it: 0, or why not. Widened only
// once whole, so no one opens a part; synced before it is named, so that after a crash
// the final name holds the old file or the new one.
int fill(int file, const std::optional<Kept>& kept, std::span<const uint8_t> bytes) {
    if (!writeAll(file, bytes)) {
        return errno;
    }
    if (kept) {
        if (const int error = widen(file, *kept); error != 0) {
            return error;
        }
    }
    return ::fsync(file) == 0 ? 0 : errno;
}

Failure discard(int folder, FileDescriptor& file, const std::string& temporary, int error) {
    file.close();
    ::unlinkat(folder, temporary.c_str(), 0);
    return failure(Stage::Write, error);
}

// Closes the whole file, named `temporary`, renames it over `name` and syncs the folder:
// a close may report a delayed write error, so it comes first.
std::optional<Failure> renameOver(int folder, FileDescriptor& file, const std::string& temporary,
                                  const std::string& name) {
    // Opened for reading only to be synced: an O_PATH descriptor cannot be.
    FileDescriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder the caller may write but not read: its whole file system is synced instead.
    FileDescriptor anchor;
    if (!listing.isOpen()) {
        if (errno != EACCES) {
            return discard(folder, file, temporary, errno);
        }
        anchor = FileDescriptor(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
        if (!anchor.isOpen()) {
            return discard(folder, file, temporary, errno);
        }
    }
    if (!file.close() || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        return discard(folder, file, temporary, errno);
    }
    // Until the folder is synced a power cut may bring the old file back. EINVAL: a file
    // system that cannot sync a folder.
    const int synced = listing.isOpen() ? ::fsync(listing.get()) : ::syncfs(anchor.get());
    if (synced != 0 && errno != EINVAL) {
        return failure(Stage::Sync, errno);
    }
    return std::nullopt;
}

} // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    close();
}

bool FileDescriptor::close() {
    if (m_fd < 0) {
        return true;
    }
    // Linux frees the descriptor even when close fails, so it is never retried.
    return ::close(std::exchange(m_fd, -1)) == 0;
}

std::variant<FileReplacement, Failure> FileReplacement::reach(std::string_view path) {
    if (path.empty()) {
        return Failure{Stage::Open, "the path is empty"};
    }
    if (path.find('\0') != std::string_view::npos) {
        return Failure{Stage::Open, "the path holds a NUL character"};
    }
    std::deque<std::string> names;
    prependNames(path, names);
    FileDescriptor folder = openFolder(path.front() == '/' ? "/" : ".");
    if (!folder.isOpen()) {
        return failure(Stage::Open, errno);
    }
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        if (last && (name == "." || name == "..")) {
            return failure(Stage::Open, EISDIR);
        }
        // Never followed by the kernel: each link is looked at here first.
        FileDescriptor entry(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.isOpen()) {
            if (last && errno == ENOENT) {
                return FileReplacement(std::move(folder), name);
            }
            return failure(Stage::Open, errno);
        }
        struct stat found {};
        if (::fstat(entry.get(), &found) != 0) {
            return failure(Stage::Open, errno);
        }
        if (S_ISLNK(found.st_mode)) {
            if (++links > MAX_LINKS) {
                return failure(Stage::Open, ELOOP);
            }
            std::string text;
            if (const int error = linkRefusal(folder.get(), found.st_uid); error != 0) {
                return failure(Stage::Open, error);
            }
            if (const int error = readLink(entry.get(), text); error != 0) {
                return failure(Stage::Open, error);
            }
            if (text.front() == '/') {
                folder = openFolder("/");
                if (!folder.isOpen()) {
                    return failure(Stage::Open, errno);
                }
            }
            prependNames(text, names);
            continue;
        }
        if (S_ISDIR(found.st_mode)) {
            if (last) {
                return failure(Stage::Open, EISDIR);
            }
            folder = std::move(entry);
            continue;
        }
        if (!last) {
            return failure(Stage::Open, ENOTDIR);
        }
        // A pipe, a socket or a device is neither a package nor to be replaced by one.
        if (!S_ISREG(found.st_mode)) {
            return Failure{Stage::Open, "Not a regular file"};
        }
        return FileReplacement(std::move(folder), name);
    }
    // Not reached: a link's text always leaves a name to look up.
    return failure(Stage::Open, ENOENT);
}

std::optional<Failure> FileReplacement::replaceWith(std::span<const uint8_t> bytes) const {
    const std::optional<Kept> kept = keptOf(m_folder.get(), m_name);
    const int folder = m_folder.get();
    // Owner-only until whole where the mode is kept. Otherwise 0666, so the umask (or the
    // folder's default ACL) applies as to any new file: whom that lets open the file may
    // read the package as well.
    const mode_t creation = kept ? 0600 : 0666;
    std::string temporary;
    // Unnamed until whole and synced: a save killed before leaves nothing in the folder.
    FileDescriptor file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, creation));
    if (file.isOpen()) {
        if (const int error = fill(file.get(), kept, bytes); error != 0) {
            return failure(Stage::Write, error);
        }
        const auto link = [&](const std::string& name) { return linkUnnamed(file.get(), folder, name); };
        if (takeTemporaryName(temporary, link)) {
            return renameOver(folder, file, temporary, m_name);
        }
        if (errno != ENOENT) {
            return failure(Stage::Write, errno);
        }
        // Neither way of naming it works (no /proc): written again under a name.
        file.close();
    } else if (errno != EOPNOTSUPP && errno != EISDIR) {
        return failure(Stage::Open, errno);
    }
    // Named from the start where there are no unnamed files (EISDIR: a kernel that knows
    // no O_TMPFILE): a save killed while it writes leaves the file behind.
    if (!takeTemporaryName(temporary, [&](const std::string& name) {
            file = FileDescriptor(
                ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, creation));
            return file.isOpen();
        })) {
        return failure(Stage::Open, errno);
    }
    if (const int error = fill(file.get(), kept, bytes); error != 0) {
        return discard(folder, file, temporary, error);
    }
    return renameOver(folder, file, temporary, m_name);
}

} // namespace core

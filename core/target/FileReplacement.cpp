#include "core/target/FileReplacement.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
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
    const std::string own = "/proc/self/fd/" + std::to_string(file);
    return ::linkat(AT_FDCWD, own.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the new file its mode, writes `bytes` and syncs them: 0, or why not. Synced
// before it is named: after a crash the final name holds the old file or the new one.
int fill(int file, const struct stat* kept, std::span<const uint8_t> bytes) {
    if (kept != nullptr) {
        mode_t mode = kept->st_mode & 0777;
        // The group's bits were meant for the old file's group.
        struct stat made {};
        if (::fstat(file, &made) != 0 ||
            (made.st_gid != kept->st_gid && ::fchown(file, static_cast<uid_t>(-1), kept->st_gid) != 0)) {
            mode &= ~static_cast<mode_t>(S_IRWXG);
        }
        if (::fchmod(file, mode) != 0) {
            return errno;
        }
    }
    return writeAll(file, bytes) && ::fsync(file) == 0 ? 0 : errno;
}

Failure discard(int folder, FileDescriptor& file, const std::string& temporary, int error) {
    file.close();
    ::unlinkat(folder, temporary.c_str(), 0);
    return failure(Stage::Write, error);
}

// Closes the whole file, named `temporary`, and renames it over `name`: a close may
// report a delayed write error, so it comes first.
std::optional<Failure> renameOver(int folder, FileDescriptor& file, const std::string& temporary,
                                  const std::string& name) {
    if (!file.close() || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        return discard(folder, file, temporary, errno);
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
    // Another user's mode on the caller's new file would let that user rewrite it.
    struct stat old {};
    const bool keep = ::fstatat(m_folder.get(), m_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(old.st_mode) && old.st_uid == ::geteuid();
    const struct stat* kept = keep ? &old : nullptr;
    const int folder = m_folder.get();
    std::string temporary;
    // Unnamed until whole and synced: a save killed before leaves nothing in the folder.
    // 0666 so the umask (or the folder's default ACL) applies as to any new file.
    FileDescriptor file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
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
                ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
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

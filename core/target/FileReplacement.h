#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace core {

// A file descriptor, closed when it goes; -1 holds none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes now; false, with errno set, where the close reports an error (as a
    // delayed write error of a network file system).
    bool close();

private:
    int m_fd = -1;
};

// The file a save at a path replaces, all or nothing. The path is looked up once, one
// name at a time from the folder already reached, and everything after is done in the
// folder so reached: a name changed meanwhile cannot steer the save elsewhere.
//
// Links are followed as the kernel follows them with its link protection on
// (fs.protected_symlinks), whatever the machine's setting: a link in a sticky folder
// that anyone may write to (as /tmp) is followed only when it is the caller's
// (geteuid) or the folder's owner's. Relative link texts go on from the link's folder,
// ".." from the folder reached, so after a link to a folder it is that folder's parent;
// at most 40 links in all. Folders are searched with the caller's permissions.
//
// Not thread-safe per object; distinct objects are independent.
class FileReplacement {
public:
    enum class Stage {
        // Reaching the name or making the new file: nothing was written.
        Open,
        // Writing, naming or renaming that file; it is gone again.
        Write,
        // Syncing the folder after the rename: the new file has the name, but a power
        // cut may still bring the old one back.
        Sync,
    };
    struct Failure {
        Stage stage;
        // The system's text (strerror), or one of the lookup's own.
        std::string reason;
    };

    // The folder that holds the last name of `path`, and that name. The name must be
    // absent or a regular file; a link there is followed. A path that is empty, holds
    // a NUL or ends in "/", "." or ".." names no file.
    static std::variant<FileReplacement, Failure> reach(std::string_view path);

    // Writes `bytes` to a new file in the folder and gives it a name only once whole and
    // synced: made unnamed (O_TMPFILE), it is linked under a temporary name (".save-*.tmp")
    // and at once renamed over the name, and the folder is synced (where its file system
    // cannot sync a folder, EINVAL, it is not; where the caller may not read it, its whole
    // file system is). A save killed before the link leaves nothing; one killed between
    // link and rename leaves the whole file under its temporary name.
    // Where the file system has no unnamed files, or the file can be linked neither with
    // AT_EMPTY_PATH nor through /proc/self/fd (no /proc), it is written under the
    // temporary name from the start (again), and a killed save may leave it there in part.
    // On failure the name is as it was and the new file is gone, but for Stage::Sync.
    // The new file keeps the mode, group and access ACL of the file it replaces only where
    // the caller owns that file, and gets them only once whole: until then it is the
    // owner's alone. Where the ACL cannot be copied (or read, without /proc) the group gets
    // no more than the ACL's entry for it gave. Otherwise the file gets a new file's mode
    // (0666 less the umask, or as the folder's default ACL says) from the start.
    std::optional<Failure> replaceWith(std::span<const uint8_t> bytes) const;

    const std::string& name() const { return m_name; }

private:
    FileReplacement(FileDescriptor folder, std::string name) : m_folder(std::move(folder)), m_name(std::move(name)) {}

    // Opened O_PATH: it names the folder, it grants nothing.
    FileDescriptor m_folder;
    std::string m_name;
};

} // namespace core

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace rkilib {

// A file opened for reading at absolute offsets (pread: no seeks). Two windows keep the
// bytes around the last small reads, because a container is read at its start (header,
// record heads) and at its end (footer, record tails) in turn: a small read inside a window
// costs no system call. A read of at least a window goes straight into the caller's memory.
// Not thread-safe.
class WindowedFile {
public:
    static constexpr uint32_t WINDOW = 8192;

    WindowedFile() = default;
    ~WindowedFile();
    WindowedFile(const WindowedFile&) = delete;
    WindowedFile& operator=(const WindowedFile&) = delete;

    // False when the path cannot be opened, is a directory, or its size cannot be taken.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // The size when opened, in bytes.
    uint64_t size() const { return m_size; }

    // Copies up to size bytes at offset into destination and returns how many it copied:
    // fewer at the end of the file or on a read error, leaving the rest of destination as it was.
    uint32_t readAt(uint64_t offset, uint8_t* destination, uint32_t size);

private:
    struct Window {
        uint64_t start = 0;
        uint32_t length = 0; // 0: holds nothing
    };

    uint32_t readFile(uint64_t offset, uint8_t* destination, uint32_t size) const;
    uint8_t* bytesOf(std::size_t window) const { return m_bytes.get() + window * WINDOW; }

    int m_fd = -1;
    uint64_t m_size = 0;
    std::unique_ptr<uint8_t[]> m_bytes; // both windows, allocated on the first small read
    std::array<Window, 2> m_windows{};
    std::size_t m_lastUsed = 0;
};

} // namespace rkilib

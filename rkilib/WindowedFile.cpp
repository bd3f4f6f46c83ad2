#include "rkilib/WindowedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rkilib {

WindowedFile::~WindowedFile() {
    close();
}

bool WindowedFile::open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        return false;
    }
    // Only a regular file's size is in its status; a device tells it by seeking to its end.
    const off_t end = S_ISREG(status.st_mode) ? status.st_size : ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<uint64_t>(end);
    return true;
}

void WindowedFile::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_size = 0;
    m_windows = {};
    m_lastUsed = 0;
}

uint32_t WindowedFile::readFile(uint64_t offset, uint8_t* destination, uint32_t size) const {
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, destination + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t WindowedFile::readAt(uint64_t offset, uint8_t* destination, uint32_t size) {
    if (m_fd < 0 || size == 0) {
        return 0;
    }
    for (std::size_t i = 0; i < m_windows.size(); ++i) {
        const Window& window = m_windows[i];
        if (offset >= window.start && offset - window.start <= window.length &&
            size <= window.length - (offset - window.start)) {
            std::memcpy(destination, bytesOf(i) + (offset - window.start), size);
            m_lastUsed = i;
            return size;
        }
    }
    // Large reads, and reads past the size seen at opening, are not worth keeping.
    if (size >= WINDOW || offset > m_size || size > m_size - offset) {
        return readFile(offset, destination, size);
    }
    if (!m_bytes) {
        m_bytes.reset(new uint8_t[m_windows.size() * WINDOW]);
    }
    const std::size_t slot = 1 - m_lastUsed;
    // A window near the end ends with the file, so that it also holds what comes before the read.
    const uint64_t start = std::min(offset, m_size > WINDOW ? m_size - WINDOW : 0);
    Window& window = m_windows[slot];
    window.start = start;
    window.length = readFile(start, bytesOf(slot), WINDOW);
    m_lastUsed = slot;
    const uint64_t skip = offset - start;
    if (skip >= window.length) {
        return 0;
    }
    const auto copied = static_cast<uint32_t>(std::min<uint64_t>(size, window.length - skip));
    std::memcpy(destination, bytesOf(slot) + skip, copied);
    return copied;
}

} // namespace rkilib

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace rkilib::fuzz {

// The loaders take paths, and some read the format from the extension: each input goes
// to a file of its own (mkstemps: two targets or jobs in one folder never share one) that
// is removed when the call is done.
class InputFile {
public:
    InputFile(const uint8_t* data, std::size_t size, const char* extension) {
        const char* folder = std::getenv("TMPDIR");
        m_path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/teskpy-fuzz-XXXXXX" +
                 extension;
        const int fd = ::mkstemps(m_path.data(), static_cast<int>(std::char_traits<char>::length(extension)));
        if (fd < 0) {
            // Fuzzing on without the input would try nothing and look clean.
            std::perror(m_path.c_str());
            std::abort();
        }
        for (std::size_t written = 0; written < size;) {
            const ssize_t count = ::write(fd, data + written, size - written);
            if (count < 0) {
                std::perror(m_path.c_str());
                ::unlink(m_path.c_str());
                std::abort();
            }
            written += static_cast<std::size_t>(count);
        }
        ::close(fd);
    }
    ~InputFile() { ::unlink(m_path.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace rkilib::fuzz

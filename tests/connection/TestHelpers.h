#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/Result.h"

namespace testutil {

// "A3 80 0C" -> {0xA3, 0x80, 0x0C}
inline std::vector<uint8_t> hexBytes(const std::string& text) {
    std::istringstream stream(text);
    std::vector<uint8_t> bytes;
    std::string token;
    while (stream >> token) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    }
    return bytes;
}

// An OK result has empty messages and no info.
inline void expectError(const core::Result& result, const std::string& general, const std::string& detail,
                        const core::ResultSpecificInfo* info) {
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getSpecificInfo(), info);
}

// The descriptors this process has open below the soft limit (at most 4096).
inline std::set<int> openDescriptors() {
    rlimit files{};
    const int limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? int(std::min<rlim_t>(files.rlim_cur, 4096)) : 1024;
    std::set<int> open;
    for (int fd = 0; fd < limit; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) {
            open.insert(fd);
        }
    }
    return open;
}

// The file of closeAllAndOpenOwnFiles under `number`.
inline std::string ownFilePath(const std::string& folder, int number) {
    return folder + "/own-" + std::to_string(number);
}

// What a daemon does after its fork, for the child of a test: it closes everything it
// inherited from 3 up and opens files of its own in `folder`, one under each of `numbers`
// (the free numbers below them get /dev/null, so that each file takes its number), and
// writes "inherited " to each. False when one did not get its number.
inline bool closeAllAndOpenOwnFiles(const std::vector<int>& numbers, const std::string& folder) {
    ::close_range(3, ~0U, 0);
    for (int number = 3; number <= *std::max_element(numbers.begin(), numbers.end()); ++number) {
        const bool own = std::find(numbers.begin(), numbers.end(), number) != numbers.end();
        const int fd = own ? ::open(ownFilePath(folder, number).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)
                           : ::open("/dev/null", O_RDWR);
        if (fd != number || (own && ::write(fd, "inherited ", 10) != 10)) {
            return false;
        }
    }
    return true;
}

// Whether each file of closeAllAndOpenOwnFiles is still open under its number; writes
// "dropped" to each, so that each file then holds "inherited dropped".
inline bool ownFilesKept(const std::vector<int>& numbers, const std::string& folder) {
    for (const int number : numbers) {
        struct stat open {};
        struct stat named {};
        if (::fstat(number, &open) != 0 || ::stat(ownFilePath(folder, number).c_str(), &named) != 0 ||
            open.st_ino != named.st_ino || ::write(number, "dropped", 7) != 7) {
            return false;
        }
    }
    return true;
}

// What a file of closeAllAndOpenOwnFiles holds.
inline std::string ownFileText(const std::string& folder, int number) {
    std::ifstream file(ownFilePath(folder, number));
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace testutil

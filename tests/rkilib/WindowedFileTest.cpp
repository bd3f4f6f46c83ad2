/*
 * Tests WindowedFile through readAt, size, open, close and isOpen. Each read's bytes are checked
 * against a generated pattern, and its copied count against what the file holds from that offset.
 * The cases cover fixed and random read sequences, reopening another file, a file truncated after
 * opening, a closed file, failed opens, and a device. The helpers prefill destinations with 0xCC
 * so that bytes a read left untouched can be seen.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "TestFiles.h"
#include "rkilib/WindowedFile.h"

using rkilib::WindowedFile;
using rkilib::test::TempDir;
using rkilib::test::writeBytes;

namespace {

constexpr uint32_t W = WindowedFile::WINDOW;

// Varies every byte with its offset. For example, i=1 gives 131 and i=2 gives 262, which truncates
// to 6. Bytes read from a wrong offset therefore tend to differ from the expected ones.
std::vector<uint8_t> pattern(std::size_t size) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 131 + i / 257);
    }
    return bytes;
}

// The bytes a read gives, with 0xCC where it left the destination alone.
std::vector<uint8_t> readOf(WindowedFile& file, uint64_t offset, uint32_t size, uint32_t* copied = nullptr) {
    // Filled with the same 0xCC as expectedOf uses, so a short read compares equal only if it left
    // the tail alone.
    std::vector<uint8_t> out(size, 0xCC);
    const uint32_t n = file.readAt(offset, out.data(), size);
    if (copied != nullptr) {
        *copied = n;
    }
    return out;
}

// Copies only bytes inside the file and leaves the rest as 0xCC. For example, offset end-5 with
// size 10 gives five file bytes, then five 0xCC.
std::vector<uint8_t> expectedOf(const std::vector<uint8_t>& bytes, uint64_t offset, uint32_t size) {
    std::vector<uint8_t> out(size, 0xCC);
    for (uint64_t i = 0; i < size && offset + i < bytes.size(); ++i) {
        out[i] = bytes[offset + i];
    }
    return out;
}

} // namespace

TEST(WindowedFile, ReadsGiveTheFileBytesWhicheverWindowServesThem) {
    TempDir dir;
    // At 3*W+123 bytes, the file ends partway into its fourth window.
    const auto bytes = pattern(3 * W + 123);
    writeBytes(dir.file("f"), bytes);
    WindowedFile file;
    ASSERT_TRUE(file.open(dir.file("f")));
    EXPECT_EQ(file.size(), bytes.size());
    struct Read {
        const char* name;
        uint64_t offset;
        uint32_t size;
    };
    const uint64_t end = bytes.size();
    // In this order, so that windows are filled, hit, straddled and replaced.
    const Read reads[] = {
        {"start", 0, 3},
        {"inside the first window", 3, 300},
        {"near the end: a window ending with the file", end - 64, 64},
        {"before that read, in the same window", end - W, 200},
        {"the first window again", 100, 4000},
        {"straddling the first window's end", W - 10, 20},
        {"the window just replaced", W - 10, 20},
        {"a whole window, read directly", 5, W},
        {"larger than a window", W / 2, 2 * W + 7},
        {"last byte", end - 1, 1},
        {"running past the end", end - 5, 10},
        {"at the end", end, 4},
        {"far beyond the end", end + 10 * W, 4},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.name);
        uint32_t copied = 0;
        EXPECT_EQ(readOf(file, read.offset, read.size, &copied), expectedOf(bytes, read.offset, read.size));
        // A read at or past the end copies 0. Otherwise it copies the smaller of the request and
        // the bytes left, so end-5 with size 10 gives 5.
        EXPECT_EQ(copied, read.offset >= end ? 0 : std::min<uint64_t>(read.size, end - read.offset));
    }
    // Arbitrary sequences must never be served stale or misplaced bytes.
    std::mt19937 random(41);
    // The fixed seed makes a failure repeat. Every tenth read may be up to 3*W long, longer than a
    // window, and offsets reach end+15 so some reads start past the end.
    for (int i = 0; i < 2000; ++i) {
        const uint64_t offset = random() % (end + 16);
        const auto size = static_cast<uint32_t>(random() % (i % 10 == 0 ? 3 * W : 600));
        ASSERT_EQ(readOf(file, offset, size), expectedOf(bytes, offset, size)) << offset << "+" << size;
    }
}

TEST(WindowedFile, SmallFilesAndFailures) {
    TempDir dir;
    const auto bytes = pattern(10);
    writeBytes(dir.file("small"), bytes);
    WindowedFile file;
    ASSERT_TRUE(file.open(dir.file("small")));
    EXPECT_EQ(readOf(file, 2, 5), expectedOf(bytes, 2, 5));
    // Runs past the 10-byte end, so only bytes 8 and 9 are copied and three 0xCC remain.
    EXPECT_EQ(readOf(file, 8, 5), expectedOf(bytes, 8, 5));

    // Reopening forgets the old file's windows.
    const auto other = pattern(W + 1);
    // The file holds the reversed bytes, so the expectation below is built from the same reversed
    // copy.
    writeBytes(dir.file("other"), std::vector<uint8_t>(other.rbegin(), other.rend()));
    ASSERT_TRUE(file.open(dir.file("other")));
    EXPECT_EQ(readOf(file, 2, 5), expectedOf(std::vector<uint8_t>(other.rbegin(), other.rend()), 2, 5));

    // A file cut short after opening: past its new end a read copies nothing.
    const auto big = pattern(4 * W);
    writeBytes(dir.file("cut"), big);
    ASSERT_TRUE(file.open(dir.file("cut")));
    // Truncated to W after open, while the file's size was still taken as 4*W.
    std::filesystem::resize_file(dir.file("cut"), W);
    // The read lies wholly past the new end, so the destination stays all 0xCC.
    EXPECT_EQ(readOf(file, 2 * W, 100), std::vector<uint8_t>(100, 0xCC));
    // This read straddles the new end: 50 file bytes, then 50 untouched bytes.
    EXPECT_EQ(readOf(file, W - 50, 100), expectedOf(std::vector<uint8_t>(big.begin(), big.begin() + W), W - 50, 100));

    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.size(), 0u);
    // A closed file copies nothing.
    EXPECT_EQ(readOf(file, 0, 4), std::vector<uint8_t>(4, 0xCC));
    EXPECT_FALSE(file.open(dir.file("missing")));
    // Opening the folder itself must fail as well.
    EXPECT_FALSE(file.open(dir.path().string()));
    EXPECT_FALSE(file.isOpen());
    // A device has no size in its status; it is taken by seeking to its end.
    ASSERT_TRUE(file.open("/dev/null"));
    EXPECT_EQ(file.size(), 0u);
}

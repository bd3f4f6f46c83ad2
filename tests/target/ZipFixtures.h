#pragma once

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace core::test {

struct ZipEntry {
    std::string name;
    std::string bytes;
};

// Writes an archive of the entries, stored uncompressed by default so tests can
// patch bytes.
inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries,
                     zip_int32_t method = ZIP_CM_STORE) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        return false;
    }
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        if (entry.name.ends_with('/')) {
            index = zip_dir_add(archive, entry.name.c_str(), 0);
        } else {
            zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, 0);
            if (index < 0) {
                zip_source_free(source);
            }
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0);
        // A fixed time keeps two archives of the same entries byte for byte alike.
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 1'600'000'000, 0);
    }
    return zip_close(archive) == 0;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Patches a little-endian field of the first central directory record; the size
// fields sit at 20 (compressed) and 24 (uncompressed), the method at 10 (2 bytes).
inline void patchCentralField(std::string& bytes, std::size_t offset, uint32_t value, int width = 4) {
    const std::size_t record = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(record, std::string::npos);
    for (int i = 0; i < width; ++i) {
        bytes[record + offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A fresh directory below the build's temporary directory, removed afterwards.
class TempDir {
public:
    explicit TempDir(const std::string& suffix = "") {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_path = std::filesystem::temp_directory_path() /
                 ("teskpy-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name + suffix);
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace core::test

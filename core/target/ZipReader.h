#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ValueResult.h"

struct zip;

namespace core {

// Read-only access to a zip archive for the firmware package readers: entries by
// index or exact name, each read in full into memory. Nothing is written to disk.
// One thread at a time.
class ZipReader {
public:
    struct Entry {
        uint64_t index = 0;
        std::string name;
        // Uncompressed size as the archive declares it; bound it before reading.
        uint64_t size = 0;
    };

    // The outcome of reading one entry. `opened` tells a member that could not be
    // opened from one that failed while being read.
    struct EntryData {
        std::vector<uint8_t> data;
        std::string failure;
        bool opened = false;
        bool isOk() const { return failure.empty(); }
    };

    // A failure is `general` with the detail "libzip error: {code}".
    static ValueResult<ZipReader> open(const std::string& path, const std::string& general);
    // Over bytes the caller keeps alive and unchanged while the reader lives.
    static ValueResult<ZipReader> open(std::span<const uint8_t> bytes, const std::string& general);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    uint64_t entryCount() const;
    // Nothing when the archive cannot describe the entry; errorText() says why.
    std::optional<Entry> entry(uint64_t index) const;
    // The first entry of exactly this name, when there is one; never one for a name
    // that holds a NUL.
    std::optional<Entry> find(std::string_view name) const;
    // Exactly `size` bytes, and the entry must end there: a short read, a longer
    // entry or a CRC mismatch fails, and no partial data is returned.
    EntryData read(uint64_t index, uint64_t size) const;

    std::string errorText() const;

private:
    struct Discard {
        void operator()(struct zip* archive) const;
    };
    explicit ZipReader(struct zip* archive);

    std::unique_ptr<struct zip, Discard> m_archive;
};

} // namespace core

/*
 * Wraps libzip for read-only access to one archive. open builds a ZipReader either from a file
 * path or from a byte buffer the caller owns, and the reader's unique_ptr discards the archive
 * when the reader dies, so nothing is ever written back. entry and find turn libzip's stat records
 * into Entry values, and read pulls one entry's bytes into a vector of exactly the declared size.
 * An error from open becomes a ValueResult carrying the raw libzip code, while later failures come
 * back as libzip's own error text for the archive or the entry.
 */
#include "core/target/ZipReader.h"

#include <zip.h>

#include "core/Format.h"

namespace core {

namespace {

// Closes the entry handle on every return path of read, including the early failure ones.
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The caller's general message is kept as is; only the detail carries libzip's numeric code.
ValueResult<ZipReader> openError(const std::string& general, int code) {
    return ValueResult<ZipReader>::createError(general, utils::format("libzip error: {}", code));
}

} // namespace

// zip_discard frees the archive without writing anything, which fits a reader that never modifies
// it.
void ZipReader::Discard::operator()(zip_t* archive) const {
    zip_discard(archive);
}

ZipReader::ZipReader(zip_t* archive) : m_archive(archive) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ValueResult<ZipReader> ZipReader::open(const std::string& path, const std::string& general) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        return openError(general, error);
    }
    return ZipReader(archive);
}

ValueResult<ZipReader> ZipReader::open(std::span<const uint8_t> bytes, const std::string& general) {
    zip_error_t error;
    zip_error_init(&error);
    // The last-but-one argument of 0 tells libzip not to free the bytes, so they remain the
    // caller's to keep alive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return openError(general, code);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        // The source stays ours until an archive takes it.
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return openError(general, code);
    }
    // The error record is finalised on every path, not just the failing ones.
    zip_error_fini(&error);
    return ZipReader(archive);
}

uint64_t ZipReader::entryCount() const {
    const zip_int64_t count = zip_get_num_entries(m_archive.get(), 0);
    // A negative count from libzip reads as an empty archive, so a loop from 0 to entryCount()
    // simply does nothing.
    return count < 0 ? 0 : static_cast<uint64_t>(count);
}

std::optional<ZipReader::Entry> ZipReader::entry(uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Both the name and the size must be valid in the stat record, because Entry needs both; the
    // name is copied into a std::string.
    if (zip_stat_index(m_archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
        !(stat.valid & ZIP_STAT_SIZE) || stat.name == nullptr) {
        return std::nullopt;
    }
    return Entry{index, stat.name, stat.size};
}

std::optional<ZipReader::Entry> ZipReader::find(std::string_view name) const {
    // libzip would match the name only up to its first NUL, that is another entry.
    if (name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // The std::string copy supplies the terminating NUL, and flags 0 ask for an exact match.
    const zip_int64_t index = zip_name_locate(m_archive.get(), std::string(name).c_str(), 0);
    if (index < 0) {
        return std::nullopt;
    }
    return entry(static_cast<uint64_t>(index));
}

ZipReader::EntryData ZipReader::read(uint64_t index, uint64_t size) const {
    EntryData result;
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(m_archive.get(), index, 0));
    // When the entry cannot be opened, opened stays false and the failure text comes from the
    // archive, not from the file.
    if (!file) {
        result.failure = errorText();
        return result;
    }
    result.opened = true;
    std::vector<uint8_t> data(size);
    uint64_t done = 0;
    while (done < size) {
        // zip_fread may return fewer bytes than asked, so the loop continues. An early 0 means the
        // entry is shorter than declared: with size 100, reads of 60 and then 0 report "60 of 100
        // bytes read".
        const zip_int64_t got = zip_fread(file.get(), data.data() + done, size - done);
        if (got < 0) {
            result.failure = zip_file_strerror(file.get());
            return result;
        }
        if (got == 0) {
            result.failure = utils::format("{} of {} bytes read", done, size);
            return result;
        }
        done += static_cast<uint64_t>(got);
    }
    // One more read reaches the end, where the CRC is checked, and finds an entry
    // longer than it declared.
    uint8_t extra = 0;
    const zip_int64_t tail = zip_fread(file.get(), &extra, 1);
    if (tail < 0) {
        result.failure = zip_file_strerror(file.get());
        return result;
    }
    if (tail > 0) {
        result.failure = utils::format("longer than its declared {} bytes", size);
        return result;
    }
    // Data is moved in only after every check passes, so any failure leaves it empty.
    result.data = std::move(data);
    return result;
}

std::string ZipReader::errorText() const {
    return zip_strerror(m_archive.get());
}

} // namespace core

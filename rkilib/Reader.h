#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rkilib/FooterRecord.h"
#include "rkilib/HeaderRecord.h"
#include "rkilib/ImageRecord.h"
#include "rkilib/RecordSkeleton.h"
#include "rkilib/WindowedFile.h"

namespace rkilib {

// Reads a ".rki" container. Opening checks the signature and the header and loads the
// stored footer, or rebuilds it by scanning the image records when it is missing or does
// not verify. Open codes: 0 opened; -1 cannot open; -2 bad signature; -3 bad header
// length or header past the end; -4 header fails verification; -5 stored footer past the end.
// Queries on a reader that is not open give nothing. Not thread-safe: even the queries
// refill the file reader's windows.
class Reader {
public:
    static const std::string FILE_SIGNATURE; // "RKV"

    virtual ~Reader();

    // Empty holders until the input is open.
    const HeaderReader& getHeader() const;
    const FooterReader& getFooter() const;

    // Number of footer entries; 0 when not open.
    virtual uint32_t imagesCount() const;
    // Null when not open, past the end, or when the record fails verification.
    virtual std::unique_ptr<ImageReader> getImage(uint32_t index);
    // Every record that verifies, in footer order; failing ones are left out. Entries that
    // would make the readers together larger than the input are left out as well, so a
    // footer that names one record many times cannot make this allocate without bound.
    virtual std::vector<std::unique_ptr<ImageReader>> getImages();
    // The same for entries first .. first + count - 1, clipped to imagesCount().
    virtual std::vector<std::unique_ptr<ImageReader>> getImages(uint32_t first, uint32_t count);

    // The record of footer entry index, not verified. An entry that does not fit the
    // record limits or the input gives an empty holder, before anything is allocated.
    std::unique_ptr<ImageReader> getImageUnsafe(uint32_t index);
    // The record of footer entry index, verified as getImage() does; null unless it
    // verifies. The bytes of its `data` are read straight into `samples` as 16-bit values
    // (an odd last byte is dropped), the rest of the record into `skeleton`, where the
    // root points until the skeleton's next use. There `data` keeps its length, but its
    // samples are only in `samples`.
    const tfimage::Image* readImageSamples(uint32_t index, RecordSkeleton& skeleton,
                                           std::vector<uint16_t>& samples);
    // Rebuilds the footer from the records found from offset start on; returns 0.
    int createFooter(uint64_t start);

protected:
    // Copies size bytes at offset into destination (zero-filled by the caller); a short
    // read leaves zeros. The range lies inside inputSize().
    virtual void readAt(uint64_t offset, uint8_t* destination, uint32_t size) = 0;
    virtual uint64_t inputSize() const = 0;

    // The open procedure from the signature on, over readAt().
    int parseInput();
    std::vector<std::unique_ptr<ImageReader>> verifiedEntries(uint64_t first, uint64_t end);
    // Offset and size of footer entry index when it fits the record limits and the input.
    std::optional<std::pair<uint64_t, uint32_t>> recordRange(uint32_t index) const;
    void dropHolders();

    std::unique_ptr<HeaderReader> m_header;
    std::unique_ptr<FooterReader> m_footer;
};

class FileReader : public Reader {
public:
    FileReader() = default;
    ~FileReader() override;

    int open(const std::string& path);
    // Closes the file and drops header and footer; returns 0.
    int close();

protected:
    void readAt(uint64_t offset, uint8_t* destination, uint32_t size) override;
    uint64_t inputSize() const override { return m_file.size(); }

private:
    WindowedFile m_file;
};

class MemoryReader : public Reader {
public:
    MemoryReader() = default;
    ~MemoryReader() override;

    // Copies the bytes; the copy is released again when parsing fails.
    int create(const uint8_t* data, uint64_t size);
    // Takes the buffer; released when parsing fails.
    int create(std::unique_ptr<uint8_t[]> buffer, uint64_t size);
    int parse();

protected:
    void readAt(uint64_t offset, uint8_t* destination, uint32_t size) override;
    uint64_t inputSize() const override { return m_size; }

private:
    std::unique_ptr<uint8_t[]> m_buffer;
    uint64_t m_size = 0;
};

} // namespace rkilib

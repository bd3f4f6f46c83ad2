#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "rkilib/FooterRecord.h"
#include "rkilib/HeaderRecord.h"
#include "rkilib/ImageRecord.h"

namespace rkilib {

// Writes a ".rki" container: signature and header, the image records, then the footer,
// whose location is patched into the header in place. Calls return 0, or -1 when they
// are not legal in the current state or when the file could not be written.
class Writer {
public:
    static const std::string FILE_SIGNATURE; // "RKV", no terminator on disk

    enum State : int32_t { CLOSED = 0, OPEN = 1, HEADER = 2, IMAGE = 3, READY = 4 };

    virtual ~Writer();

    // OPEN -> HEADER with a new, empty header writer.
    int createHeader();
    // The header writer while in HEADER, else null.
    HeaderWriter* getHeader();
    // OPEN only: takes the filled header and finishes it. In any other state -1 and the
    // caller keeps it.
    int setHeader(std::unique_ptr<HeaderWriter>&& header);
    // READY -> IMAGE with a new, empty image writer.
    int createImage();
    ImageWriter* getImage();
    // READY only: takes the filled image and finishes it; else -1 and the caller keeps it.
    int setImage(std::unique_ptr<ImageWriter>&& image);

    int prepareFooter();
    int finishFooter();

    static bool isBigEndian();
    static tfimage::Endianness getCurrentEndianness();

    int32_t getState() const { return m_state; }

    // HEADER -> READY: writes the signature and the header record.
    virtual int finishHeader() = 0;
    // IMAGE -> READY: writes the image record and enters it in the footer.
    virtual int finishImage() = 0;
    // READY -> CLOSED: writes the footer, patches the header and closes.
    virtual int finish() = 0;
    virtual int updateFooter() = 0;
    virtual int updateHeader() = 0;

protected:
    std::unique_ptr<HeaderWriter> m_header;
    std::unique_ptr<ImageWriter> m_image;
    std::unique_ptr<FooterWriter> m_footer;
    int32_t m_state = CLOSED;
};

// A container written to a file. Write, flush and close failures are remembered: the call
// that hit one returns -1, and so does finish(), so a full disk never passes as saved.
// A writer destroyed before finish() leaves the file without a footer; readers rebuild it.
class FileWriter : public Writer {
public:
    FileWriter() = default;
    ~FileWriter() override;

    // CLOSED -> OPEN: creates or truncates the file.
    int open(const std::string& path);

    int finishHeader() override;
    int finishImage() override;
    int finish() override;
    int updateFooter() override;
    int updateHeader() override;

private:
    void write(const uint8_t* bytes, uint32_t size);
    uint64_t position();

    std::ofstream m_file;
    std::optional<uint64_t> m_firstTimestamp;
    bool m_failed = false;
};

} // namespace rkilib

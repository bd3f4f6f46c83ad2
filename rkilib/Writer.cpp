/*
 * Moves a container through its states. open() truncates the file, and a header takes it from OPEN
 * to HEADER. finishHeader() writes the signature and the header and starts an empty footer, which
 * gives READY. Each image goes from READY to IMAGE and back while its record is appended and
 * entered in the footer. finish() appends the footer, rewrites the header in place and closes the
 * file. After the first failed write, FileWriter skips every later write, and the calls report -1.
 */
#include "rkilib/Writer.h"

#include <bit>

namespace rkilib {

const std::string Writer::FILE_SIGNATURE = "RKV";

Writer::~Writer() = default;

int Writer::createHeader() {
    if (m_state != OPEN) {
        return -1;
    }
    m_header = std::make_unique<HeaderWriter>();
    m_state = HEADER;
    return 0;
}

HeaderWriter* Writer::getHeader() {
    return m_state == HEADER ? m_header.get() : nullptr;
}

// The header is moved only after the checks pass, so on -1 the caller's pointer still holds it.
int Writer::setHeader(std::unique_ptr<HeaderWriter>&& header) {
    if (m_state != OPEN || !header) {
        return -1;
    }
    m_header = std::move(header);
    m_state = HEADER;
    return finishHeader();
}

int Writer::createImage() {
    if (m_state != READY) {
        return -1;
    }
    m_image = std::make_unique<ImageWriter>();
    m_state = IMAGE;
    return 0;
}

ImageWriter* Writer::getImage() {
    return m_state == IMAGE ? m_image.get() : nullptr;
}

int Writer::setImage(std::unique_ptr<ImageWriter>&& image) {
    if (m_state != READY || !image) {
        return -1;
    }
    m_image = std::move(image);
    m_state = IMAGE;
    return finishImage();
}

// Called by finishHeader(), so each header starts with an empty footer.
int Writer::prepareFooter() {
    m_footer = std::make_unique<FooterWriter>();
    return 0;
}

int Writer::finishFooter() {
    return m_footer ? m_footer->finish() : 0;
}

bool Writer::isBigEndian() {
    return std::endian::native == std::endian::big;
}

tfimage::Endianness Writer::getCurrentEndianness() {
    return isBigEndian() ? tfimage::Endianness::Big : tfimage::Endianness::Little;
}

FileWriter::~FileWriter() = default;

int FileWriter::open(const std::string& path) {
    if (m_state != CLOSED) {
        return -1;
    }
    m_file.clear();
    m_file.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!m_file.is_open()) {
        m_file.clear();
        return -1;
    }
    // Each file counts its footer time deltas from its own first image.
    m_firstTimestamp.reset();
    m_failed = false;
    m_state = OPEN;
    return 0;
}

void FileWriter::write(const uint8_t* bytes, uint32_t size) {
    // A failure sticks: once a write fails, the later ones are skipped, so the file stops at the
    // first failed write.
    if (m_failed) {
        return;
    }
    m_file.write(reinterpret_cast<const char*>(bytes), size);
    m_failed = !m_file;
}

uint64_t FileWriter::position() {
    const auto at = m_file.tellp();
    if (at < 0) {
        m_failed = true;
        return 0;
    }
    return static_cast<uint64_t>(at);
}

int FileWriter::finishHeader() {
    if (m_state != HEADER) {
        return -1;
    }
    // A header over the readers' limit is not written at all; the state stays HEADER.
    if (m_header->finish() != 0) {
        m_failed = true;
        return -1;
    }
    // The signature goes out as its 3 characters with no terminator, so the header starts at
    // offset 3, where finish() later rewrites it.
    write(reinterpret_cast<const uint8_t*>(FILE_SIGNATURE.data()), static_cast<uint32_t>(FILE_SIGNATURE.size()));
    write(m_header->getBuffer(), m_header->getSize());
    prepareFooter();
    m_state = READY;
    return m_failed ? -1 : 0;
}

int FileWriter::finishImage() {
    if (m_state != IMAGE) {
        return -1;
    }
    const bool fits = m_image->finish() == 0;
    if (fits) {
        // The footer entry takes position() before the record is written, so it holds the offset
        // where the record starts.
        updateFooter();
        write(m_image->getBuffer(), m_image->getSize());
    } else {
        m_failed = true;
    }
    // The image writer is dropped and the state returns to READY even when the record was refused,
    // so the next image can still be added.
    m_image.reset();
    m_state = READY;
    return fits && !m_failed ? 0 : -1;
}

int FileWriter::updateFooter() {
    if (!m_image || !m_footer) {
        return 0;
    }
    const uint64_t timestamp = m_image->getTimestamp();
    if (!m_firstTimestamp) {
        m_firstTimestamp = timestamp;
    }
    // Only the low 32 bits are subtracted, modulo 2^32: a first timestamp of 1000 and a current
    // one of 1250 give 250.
    const auto timeDelta = static_cast<uint32_t>(timestamp) - static_cast<uint32_t>(*m_firstTimestamp);
    m_footer->addMap(position(), m_image->getSize(), timeDelta, tffooter::Type::Image);
    return 0;
}

int FileWriter::updateHeader() {
    if (m_header && m_footer) {
        // Called before the footer is written, so position() is the offset where the footer will
        // begin.
        m_header->updateFinishedFooter(position(), m_footer->getSize());
    }
    return 0;
}

int FileWriter::finish() {
    if (m_state != READY) {
        return -1;
    }
    finishFooter();
    updateHeader();
    write(m_footer->getBuffer(), m_footer->getSize());
    // Goes back to just past the signature, so the header with the footer's offset and size
    // overwrites the copy written by finishHeader().
    m_file.seekp(static_cast<std::streamoff>(FILE_SIGNATURE.size()));
    m_failed = m_failed || !m_file;
    write(m_header->getBuffer(), m_header->getSize());
    m_file.flush();
    m_failed = m_failed || !m_file;
    m_file.close();
    m_failed = m_failed || !m_file;
    m_footer.reset();
    m_header.reset();
    // Clears the stream's flags so that a later open() starts clean; any failure is already folded
    // into m_failed.
    m_file.clear();
    m_state = CLOSED;
    return m_failed ? -1 : 0;
}

} // namespace rkilib

/*
 * Opens a container made of a signature, a size-prefixed header, then size-prefixed image records,
 * plus an optional footer whose map gives each record's offset, size and relative time. Reader
 * reads its input only through inputSize() and readAt(); FileReader serves them from a file and
 * MemoryReader from a buffer it owns. parseInput() verifies the header and then loads the footer
 * the header points at. When there is no footer, or it does not verify, createFooter() scans the
 * records after the header and builds a map. All image access goes through that map, and each
 * entry is checked against the input before anything is allocated.
 */
#include "rkilib/Reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace rkilib {

const std::string Reader::FILE_SIGNATURE = "RKV";

namespace {

// A zero-filled buffer, so that a short read leaves zeros.
std::unique_ptr<uint8_t[]> zeroed(uint32_t size) {
    return std::unique_ptr<uint8_t[]>(new uint8_t[size]());
}

// Whether [offset, offset + size) lies inside an input of inputSize bytes, without overflow.
bool fits(uint64_t offset, uint64_t size, uint64_t inputSize) {
    // The order of the tests avoids computing offset + size: with offset 2^64 - 8 and size 16, the
    // sum would wrap to 8 and pass.
    return offset <= inputSize && size <= inputSize - offset;
}

bool withinRecordLimits(uint64_t size) {
    // 5 is the smallest record: a length word of 1 plus the word's own 4 bytes.
    return size >= 5 && size <= ImageReader::MAX_SIZE;
}

// Enough for the tables that come before the pixel bytes in a record as the writer lays it out.
constexpr uint32_t RECORD_HEAD = 4096;

uint16_t readLittleEndian16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Offset and length of the bytes of the root's `data` in an image record of size bytes,
// found in its first `known` bytes (root, vtable, field and length word all there) and
// lying inside the record; else nothing.
std::optional<std::pair<uint64_t, uint32_t>> dataBytesOf(const uint8_t* bytes, uint32_t known, uint32_t size) {
    // 8 bytes cover the length word and the root offset that follows it.
    if (known < 8) {
        return std::nullopt;
    }
    // The root offset is stored after the 4-byte size prefix and counts from there.
    const uint64_t root = uint64_t{4} + readLittleEndian32(bytes + 4);
    if (root + 4 > known) {
        return std::nullopt;
    }
    // A table starts with a signed offset that is subtracted to reach its vtable; for example,
    // root 16 holding 8 puts the vtable at 8.
    const int64_t vtable = static_cast<int64_t>(root) - static_cast<int32_t>(readLittleEndian32(bytes + root));
    constexpr uint16_t DATA_FIELD = tfimage::Image::VT_DATA;
    // The vtable's first 16-bit entry is its own size. A vtable too short to reach the data slot
    // means data is absent.
    if (vtable < 0 || static_cast<uint64_t>(vtable) + DATA_FIELD + 2 > known ||
        readLittleEndian16(bytes + vtable) < DATA_FIELD + 2) {
        return std::nullopt;
    }
    // The slot holds the field's offset from the table start; 0 means the field is not stored.
    const uint16_t field = readLittleEndian16(bytes + vtable + DATA_FIELD);
    const uint64_t at = root + field;
    if (field == 0 || at + 4 > known) {
        return std::nullopt;
    }
    // The field holds an unsigned offset from its own position to the vector, and the vector's
    // first word is its element count.
    const uint64_t vector = at + readLittleEndian32(bytes + at);
    if (vector + 4 > known) {
        return std::nullopt;
    }
    const uint64_t first = vector + 4;
    const uint32_t length = readLittleEndian32(bytes + vector);
    // The bytes must end inside the record, checked by subtraction; for example, first 100 and
    // length 50 fail in a 140-byte record.
    if (first > size || length > size - first) {
        return std::nullopt;
    }
    return std::make_pair(first, length);
}

} // namespace

Reader::~Reader() = default;

const HeaderReader& Reader::getHeader() const {
    // A static empty reader is returned while no header is held, so the result is always a valid
    // reference.
    static const HeaderReader EMPTY;
    return m_header ? *m_header : EMPTY;
}

const FooterReader& Reader::getFooter() const {
    static const FooterReader EMPTY;
    return m_footer ? *m_footer : EMPTY;
}

void Reader::dropHolders() {
    m_header.reset();
    m_footer.reset();
}

int Reader::parseInput() {
    // Whatever an earlier input left is dropped first, so every failure below leaves no header and
    // no footer.
    dropHolders();
    const uint64_t size = inputSize();
    const std::size_t signatureLength = FILE_SIGNATURE.size();
    if (size < signatureLength) {
        // -2 when the input is too short for the signature or does not start with it.
        return -2;
    }
    std::vector<uint8_t> signature(signatureLength);
    readAt(0, signature.data(), static_cast<uint32_t>(signatureLength));
    if (std::memcmp(signature.data(), FILE_SIGNATURE.data(), signatureLength) != 0) {
        return -2;
    }
    // -3 when there is no room for the header's length word, or the header is longer than
    // checkSize allows or than the rest of the input.
    if (size - signatureLength < 4) {
        return -3;
    }
    uint8_t lengthWord[4] = {};
    readAt(signatureLength, lengthWord, sizeof lengthWord);
    const uint32_t headerSize = HeaderReader::checkSize(lengthWord);
    if (headerSize == 0 || headerSize > size - signatureLength) {
        return -3;
    }
    auto bytes = zeroed(headerSize);
    readAt(signatureLength, bytes.get(), headerSize);
    auto header = std::make_unique<HeaderReader>();
    header->create(std::move(bytes), headerSize);
    // -4 when the header bytes do not verify; nothing is kept.
    if (header->verify() != 0) {
        return -4;
    }
    m_header = std::move(header);

    const auto* location = m_header->get()->footer();
    // A missing footer location reads as offset 0, which means no footer and leads to the scan.
    const uint64_t footerOffset = location != nullptr ? location->offset() : 0;
    const uint32_t footerSize = location != nullptr ? location->size() : 0;
    if (footerOffset != 0) {
        // -5 when the header points outside the input. This is the only footer problem that
        // rejects the input.
        if (!fits(footerOffset, footerSize, size)) {
            dropHolders();
            return -5;
        }
        // A size outside the record limits is a broken footer: rebuilt, never allocated.
        if (withinRecordLimits(footerSize)) {
            auto footerBytes = zeroed(footerSize);
            readAt(footerOffset, footerBytes.get(), footerSize);
            auto footer = std::make_unique<FooterReader>();
            footer->create(std::move(footerBytes), footerSize);
            // A footer that fails verification is dropped, and the map is rebuilt by the scan
            // instead.
            if (footer->verify() == 0) {
                m_footer = std::move(footer);
                return 0;
            }
        }
    }
    // The scan starts right after the header; a 3-byte signature and a 200-byte header put the
    // first record at 203.
    return createFooter(signatureLength + headerSize);
}

// Walks records back to back and stops at the first bad length word, out-of-range record or failed
// verification. Every record before that point is mapped, and the result is 0 even when none was
// found.
int Reader::createFooter(uint64_t start) {
    const uint64_t size = inputSize();
    FooterWriter writer;
    std::optional<uint64_t> firstTimestamp;
    uint64_t position = start;
    while (position < size && size - position >= 4) {
        uint8_t lengthWord[4] = {};
        readAt(position, lengthWord, sizeof lengthWord);
        const uint32_t recordSize = ImageReader::checkSize(lengthWord);
        if (recordSize == 0 || !fits(position, recordSize, size)) {
            break;
        }
        auto bytes = zeroed(recordSize);
        readAt(position, bytes.get(), recordSize);
        ImageReader record;
        record.set(std::move(bytes), recordSize);
        if (record.verify() != 0) {
            break;
        }
        const uint64_t timestamp = record.getTimestamp();
        // Times are stored relative to the first verified record, cut to 32 bits; for example,
        // first 1000 and this 1500 store 500.
        if (!firstTimestamp) {
            firstTimestamp = timestamp;
        }
        writer.addMap(position, recordSize, static_cast<uint32_t>(timestamp) - static_cast<uint32_t>(*firstTimestamp),
                      tffooter::Type::Image);
        position += recordSize;
    }
    writer.finish();
    auto footer = std::make_unique<FooterReader>();
    // The built footer is held without a verify() call, unlike a footer read from the input.
    footer->create(writer.getBuffer(), writer.getSize());
    m_footer = std::move(footer);
    return 0;
}

uint32_t Reader::imagesCount() const {
    // No footer, or a footer without a map, counts as no images.
    const auto* map = m_footer ? m_footer->getMap() : nullptr;
    return map != nullptr ? map->size() : 0;
}

std::optional<std::pair<uint64_t, uint32_t>> Reader::recordRange(uint32_t index) const {
    if (index >= imagesCount()) {
        return std::nullopt;
    }
    const auto* entry = m_footer->getMap()->Get(index);
    const uint64_t offset = entry->offset();
    const uint32_t size = entry->size();
    // Each entry is checked again, because a footer read from the input can name any offset and
    // size; an entry reaching past the input's end yields nothing.
    if (!withinRecordLimits(size) || !fits(offset, size, inputSize())) {
        return std::nullopt;
    }
    return std::make_pair(offset, size);
}

// Returns a reader even for an out-of-range index (it then holds nothing) and never verifies it;
// callers run verify() themselves.
std::unique_ptr<ImageReader> Reader::getImageUnsafe(uint32_t index) {
    auto image = std::make_unique<ImageReader>();
    const auto range = recordRange(index);
    if (!range) {
        return image;
    }
    const auto [offset, size] = *range;
    auto bytes = zeroed(size);
    readAt(offset, bytes.get(), size);
    image->set(std::move(bytes), size);
    return image;
}

// Reads a record into the caller's skeleton and its samples into a separate vector, so that pixel
// bytes can go straight into samples. The head locates data; the record beyond the pixels is read
// and verified. Only when the verified vector sits exactly where dataBytesOf found it are the
// samples read directly from the input. Otherwise the whole record is read and the samples are
// copied from it. Returns the verified root or null, and samples starts out cleared.
const tfimage::Image* Reader::readImageSamples(uint32_t index, RecordSkeleton& skeleton,
                                               std::vector<uint16_t>& samples) {
    samples.clear();
    const auto range = recordRange(index);
    // prepare() readies the skeleton for the record's size; if it fails, the result is null and
    // samples stays empty.
    if (!range || !skeleton.prepare(range->second)) {
        return nullptr;
    }
    const auto [offset, size] = *range;
    uint8_t* bytes = skeleton.data();
    using Record = SizePrefixedRecord<tfimage::Image>;
    // Copied by name: clang 14 cannot capture a structured binding.
    const auto verified = [&, size = size]() -> const tfimage::Image* {
        return Record::verifyBytes(bytes, size) ? Record::rootOf(bytes, size) : nullptr;
    };
    // For a 1 MB record only the first 4096 bytes are read here, while a 3000-byte record is read
    // whole.
    const uint32_t head = std::min(size, RECORD_HEAD);
    readAt(offset, bytes, head);
    skeleton.written(0, head);
    // A record that fits in the head skips the split and takes the whole-record path.
    if (const auto span = head < size ? dataBytesOf(bytes, head, size) : std::nullopt) {
        // Everything but the samples goes into the skeleton, where the pixels' place
        // stays zero: the verifier never reads the bytes of a byte vector.
        const auto [first, length] = *span;
        // Rounded down to whole samples, so 7 data bytes give 6.
        const uint32_t sampleBytes = length / 2 * 2;
        // The remainder starts after the sample bytes, or after the head if they end inside it;
        // head 4096, first 120 and 6000 sample bytes give 6120.
        const auto after = static_cast<uint32_t>(std::max<uint64_t>(first + sampleBytes, head));
        if (after < size) {
            readAt(offset + after, bytes + after, size - after);
            skeleton.written(after, size - after);
        }
        const tfimage::Image* root = verified();
        if (root == nullptr) {
            return nullptr;
        }
        // The verifier found the vector where the split assumed it; else read it whole.
        if (root->data() != nullptr && root->data()->data() == bytes + first && root->data()->size() == length) {
            samples.assign(sampleBytes / 2, 0);
            if (sampleBytes > 0) {
                // Read from the input at offset + first, in its byte order, directly into the
                // samples.
                readAt(offset + first, reinterpret_cast<uint8_t*>(samples.data()), sampleBytes);
            }
            return root;
        }
    }
    // Small, or laid out otherwise: the whole record, and the samples copied out of it.
    if (head < size) {
        // Only the part past the head is still missing, so bytes read during a failed split are
        // read again.
        readAt(offset + head, bytes + head, size - head);
        skeleton.written(head, size - head);
    }
    const tfimage::Image* root = verified();
    // A data vector of 0 or 1 bytes gives no samples.
    if (root != nullptr && root->data() != nullptr && root->data()->size() >= 2) {
        samples.resize(root->data()->size() / 2);
        std::memcpy(samples.data(), root->data()->data(), samples.size() * 2);
    }
    return root;
}

std::unique_ptr<ImageReader> Reader::getImage(uint32_t index) {
    // Null both for an index past the map and for a record that fails verification.
    if (index >= imagesCount()) {
        return nullptr;
    }
    auto image = getImageUnsafe(index);
    return image->verify() == 0 ? std::move(image) : nullptr;
}

// Keeps only verified records and skips the rest. heldBytes caps the total kept at the input's
// size, so a map listing one record many times cannot grow the result beyond that.
std::vector<std::unique_ptr<ImageReader>> Reader::verifiedEntries(uint64_t first, uint64_t end) {
    std::vector<std::unique_ptr<ImageReader>> images;
    uint64_t heldBytes = 0;
    for (uint64_t index = first; index < end; ++index) {
        auto image = getImageUnsafe(static_cast<uint32_t>(index));
        if (image->verify() != 0 || !fits(heldBytes, image->getSize(), inputSize())) {
            continue;
        }
        heldBytes += image->getSize();
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<std::unique_ptr<ImageReader>> Reader::getImages() {
    return verifiedEntries(0, imagesCount());
}

std::vector<std::unique_ptr<ImageReader>> Reader::getImages(uint32_t first, uint32_t count) {
    // The end in 64 bits: first + count must not wrap to a small number.
    const uint64_t end = std::min<uint64_t>(uint64_t{first} + count, imagesCount());
    return verifiedEntries(first, end);
}

FileReader::~FileReader() {
    close();
}

int FileReader::open(const std::string& path) {
    // Releases any earlier file and its tables first. A failed parse closes again, so the reader
    // ends up empty; -1 means the file did not open.
    close();
    if (!m_file.open(path)) {
        return -1;
    }
    const int code = parseInput();
    if (code != 0) {
        close();
    }
    return code;
}

int FileReader::close() {
    m_file.close();
    dropHolders();
    return 0;
}

void FileReader::readAt(uint64_t offset, uint8_t* destination, uint32_t size) {
    m_file.readAt(offset, destination, size); // a short read leaves zeros
}

MemoryReader::~MemoryReader() = default;

int MemoryReader::create(const uint8_t* data, uint64_t size) {
    // A null pointer counts as empty input whatever size says, and parsing then fails with -2.
    if (data == nullptr) {
        size = 0;
    }
    // The bytes are copied, so the caller's data is no longer needed once this returns.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size > 0) {
        std::memcpy(copy.get(), data, size);
    }
    return create(std::move(copy), size);
}

int MemoryReader::create(std::unique_ptr<uint8_t[]> buffer, uint64_t size) {
    m_buffer = std::move(buffer);
    m_size = m_buffer ? size : 0;
    return parse();
}

int MemoryReader::parse() {
    const int code = parseInput();
    if (code != 0) {
        // Not open means holding no buffer.
        m_buffer.reset();
        m_size = 0;
        dropHolders();
    }
    return code;
}

void MemoryReader::readAt(uint64_t offset, uint8_t* destination, uint32_t size) {
    // An out-of-range read copies nothing and leaves the destination as it was, which is zeros for
    // buffers from zeroed().
    if (fits(offset, size, m_size)) {
        std::memcpy(destination, m_buffer.get() + offset, size);
    }
}

} // namespace rkilib

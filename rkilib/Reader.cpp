#include "rkilib/Reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace rkilib {

const std::string Reader::FILE_SIGNATURE = "RKV";

namespace {

// A zero-filled buffer, so that a short read leaves zeros.
std::unique_ptr<uint8_t[]> zeroed(uint32_t size) {
    return std::unique_ptr<uint8_t[]>(new uint8_t[size]());
}

// Whether [offset, offset + size) lies inside an input of inputSize bytes, without overflow.
bool fits(uint64_t offset, uint64_t size, uint64_t inputSize) {
    return offset <= inputSize && size <= inputSize - offset;
}

bool withinRecordLimits(uint64_t size) {
    return size >= 5 && size <= ImageReader::MAX_SIZE;
}

} // namespace

Reader::~Reader() = default;

const HeaderReader& Reader::getHeader() const {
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
    dropHolders();
    const uint64_t size = inputSize();
    const std::size_t signatureLength = FILE_SIGNATURE.size();
    if (size < signatureLength) {
        return -2;
    }
    std::vector<uint8_t> signature(signatureLength);
    readAt(0, signature.data(), static_cast<uint32_t>(signatureLength));
    if (std::memcmp(signature.data(), FILE_SIGNATURE.data(), signatureLength) != 0) {
        return -2;
    }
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
    if (header->verify() != 0) {
        return -4;
    }
    m_header = std::move(header);

    const auto* location = m_header->get()->footer();
    const uint64_t footerOffset = location != nullptr ? location->offset() : 0;
    const uint32_t footerSize = location != nullptr ? location->size() : 0;
    if (footerOffset != 0) {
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
            if (footer->verify() == 0) {
                m_footer = std::move(footer);
                return 0;
            }
        }
    }
    return createFooter(signatureLength + headerSize);
}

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
        if (!firstTimestamp) {
            firstTimestamp = timestamp;
        }
        writer.addMap(position, recordSize, static_cast<uint32_t>(timestamp) - static_cast<uint32_t>(*firstTimestamp),
                      tffooter::Type::Image);
        position += recordSize;
    }
    writer.finish();
    auto footer = std::make_unique<FooterReader>();
    footer->create(writer.getBuffer(), writer.getSize());
    m_footer = std::move(footer);
    return 0;
}

uint32_t Reader::imagesCount() const {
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
    if (!withinRecordLimits(size) || !fits(offset, size, inputSize())) {
        return std::nullopt;
    }
    return std::make_pair(offset, size);
}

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

const tfimage::Image* Reader::readImageInto(uint32_t index, std::vector<uint16_t>& storage) {
    const auto range = recordRange(index);
    if (!range) {
        return nullptr;
    }
    const auto [offset, size] = *range;
    // Zero-filled like every record buffer, so that a short read leaves zeros.
    storage.assign((uint64_t{size} + 1) / 2, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(storage.data());
    readAt(offset, bytes, size);
    using Record = SizePrefixedRecord<tfimage::Image>;
    return Record::verifyBytes(bytes, size) ? Record::rootOf(bytes, size) : nullptr;
}

std::unique_ptr<ImageReader> Reader::getImage(uint32_t index) {
    if (index >= imagesCount()) {
        return nullptr;
    }
    auto image = getImageUnsafe(index);
    return image->verify() == 0 ? std::move(image) : nullptr;
}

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
    close();
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return -1;
    }
    m_file.open(path, std::ios::binary | std::ios::in);
    if (!m_file.is_open() || !m_file) {
        close();
        return -1;
    }
    m_file.seekg(0, std::ios::end);
    const auto end = m_file.tellg();
    m_file.seekg(0, std::ios::beg);
    if (end < 0 || !m_file) {
        close();
        return -1;
    }
    m_fileSize = static_cast<uint64_t>(end);
    const int code = parseInput();
    if (code != 0) {
        close();
    }
    return code;
}

int FileReader::close() {
    if (m_file.is_open()) {
        m_file.close();
    }
    m_file.clear();
    m_fileSize = 0;
    dropHolders();
    return 0;
}

void FileReader::readAt(uint64_t offset, uint8_t* destination, uint32_t size) {
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(offset));
    m_file.read(reinterpret_cast<char*>(destination), size);
    m_file.clear(); // a short read leaves zeros and must not poison the next one
}

MemoryReader::~MemoryReader() = default;

int MemoryReader::create(const uint8_t* data, uint64_t size) {
    if (data == nullptr) {
        size = 0;
    }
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
    if (fits(offset, size, m_size)) {
        std::memcpy(destination, m_buffer.get() + offset, size);
    }
}

} // namespace rkilib

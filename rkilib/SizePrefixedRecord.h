#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include <flatbuffers/flatbuffers.h>

namespace rkilib {

// Reads the little-endian u32 at p.
inline uint32_t readLittleEndian32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Total record size (length word + 4) when the length word lies in 1..maxLength, else 0.
inline uint32_t checkRecordSize(const uint8_t* lengthWord, uint32_t maxLength) {
    const uint32_t length = readLittleEndian32(lengthWord);
    return length >= 1 && length <= maxLength ? length + 4 : 0;
}

// Holder of one size-prefixed flatbuffer record (length word included), shared by the
// header, image and footer readers. It takes any bytes; only verify() judges them.
template <typename Root>
class SizePrefixedRecord {
public:
    SizePrefixedRecord() = default;
    SizePrefixedRecord(const SizePrefixedRecord&) = delete;
    SizePrefixedRecord& operator=(const SizePrefixedRecord&) = delete;

    void hold(std::unique_ptr<uint8_t[]> record, uint32_t size) {
        m_bytes = std::move(record);
        m_size = m_bytes ? size : 0;
        m_root = m_bytes ? rootOf(m_bytes.get(), m_size) : nullptr;
    }

    void holdCopy(const uint8_t* record, uint32_t size) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[size]());
        if (record != nullptr && size > 0) {
            std::memcpy(copy.get(), record, size);
        }
        hold(std::move(copy), size);
    }

    // 0 for a valid size-prefixed Root buffer, -1 otherwise. The verifier's default
    // limits apply: depth 64, 1,000,000 tables, alignment counted from the length word.
    int verifyRecord() const { return verifyBytes(m_bytes.get(), m_size) ? 0 : -1; }

    // The same judgement on bytes held elsewhere.
    static bool verifyBytes(const uint8_t* bytes, uint32_t size) {
        if (bytes == nullptr || size < 4 || size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
            return false;
        }
        flatbuffers::Verifier verifier(bytes, size);
        return verifier.VerifySizePrefixedBuffer<Root>(nullptr);
    }

    // The root offset is only there when the record has 8 bytes, and is only followed
    // while it points inside the record.
    static const Root* rootOf(const uint8_t* bytes, uint32_t size) {
        if (size < 8) {
            return nullptr;
        }
        const uint64_t rootPosition = uint64_t{4} + readLittleEndian32(bytes + 4);
        return rootPosition < size ? reinterpret_cast<const Root*>(bytes + rootPosition) : nullptr;
    }

    // Only meaningful after verifyRecord() returned 0.
    const Root* root() const { return m_root; }
    const uint8_t* bytes() const { return m_bytes.get(); }
    uint32_t size() const { return m_size; }

private:
    uint32_t m_size = 0;
    std::unique_ptr<uint8_t[]> m_bytes;
    const Root* m_root = nullptr;
};

} // namespace rkilib

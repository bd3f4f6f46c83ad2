#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace rkilib {

// Scratch for an image record whose pixel bytes are read elsewhere: the record's tables
// sit at their places and everything not written reads as zeros, so that the record can
// be verified whole without holding its pixels twice. Its pages are mapped once and kept
// from record to record: only the bytes written for the last record are cleared again.
// Not thread-safe; one record at a time.
class RecordSkeleton {
public:
    RecordSkeleton() = default;
    ~RecordSkeleton();
    RecordSkeleton(const RecordSkeleton&) = delete;
    RecordSkeleton& operator=(const RecordSkeleton&) = delete;

    // size zero bytes at data(); false (and size 0) when the memory is refused.
    bool prepare(uint32_t size);
    // Notes that [offset, offset + length) of the current record was written.
    void written(uint32_t offset, uint32_t length);

    uint8_t* data() const { return m_pages; }
    uint32_t size() const { return m_size; }

private:
    void release();

    uint8_t* m_pages = nullptr;
    std::size_t m_capacity = 0;
    uint32_t m_size = 0;
    // The spans written since the last prepare(), cleared by the next one; a span that
    // finds no free slot is merged into the last.
    std::array<std::pair<std::size_t, std::size_t>, 4> m_written{};
    std::size_t m_writtenCount = 0;
};

} // namespace rkilib

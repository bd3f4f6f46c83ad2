#include "rkilib/RecordSkeleton.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>

namespace rkilib {

namespace {

// Beyond this much written, handing the pages back is cheaper than clearing them, and
// keeps a record read whole from holding its memory after it.
constexpr std::size_t CLEAR_LIMIT = 1 << 20;
constexpr std::size_t GRANULE = 1 << 20;

} // namespace

RecordSkeleton::~RecordSkeleton() {
    release();
}

void RecordSkeleton::release() {
    if (m_pages != nullptr) {
        ::munmap(m_pages, m_capacity);
    }
    m_pages = nullptr;
    m_capacity = 0;
    m_size = 0;
    m_writtenCount = 0;
}

bool RecordSkeleton::prepare(uint32_t size) {
    std::size_t dirty = 0;
    for (std::size_t i = 0; i < m_writtenCount; ++i) {
        dirty += m_written[i].second - m_written[i].first;
    }
    if (dirty <= CLEAR_LIMIT) {
        for (std::size_t i = 0; i < m_writtenCount; ++i) {
            std::memset(m_pages + m_written[i].first, 0, m_written[i].second - m_written[i].first);
        }
    } else if (::madvise(m_pages, m_capacity, MADV_DONTNEED) != 0) {
        // After MADV_DONTNEED the pages read as zeros again; without it, start afresh.
        release();
    }
    m_writtenCount = 0;
    m_size = 0;
    if (size > m_capacity) {
        release();
        const std::size_t capacity = (std::size_t{size} + GRANULE - 1) / GRANULE * GRANULE;
        void* pages =
            ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (pages == MAP_FAILED) {
            return false;
        }
        m_pages = static_cast<uint8_t*>(pages);
        m_capacity = capacity;
    }
    m_size = size;
    return true;
}

void RecordSkeleton::written(uint32_t offset, uint32_t length) {
    if (length == 0) {
        return;
    }
    const std::pair<std::size_t, std::size_t> span{offset, std::size_t{offset} + length};
    if (m_writtenCount < m_written.size()) {
        m_written[m_writtenCount++] = span;
        return;
    }
    auto& last = m_written.back();
    last = {std::min(last.first, span.first), std::max(last.second, span.second)};
}

} // namespace rkilib

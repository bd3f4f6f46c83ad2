/*
 * Turns reads of n bytes at a time into chunk fetches, moving forwards from the first offset.
 * getData keeps the unread bytes in a buffer, drops the bytes it already handed out, and fetches
 * more until the request fits or would need bytes past the last offset.
 */
#include "core/connection/BufferedDataReader.h"

namespace core {

namespace {

using SpanResult = ValueResult<std::span<const uint8_t>>;

SpanResult endOfMemory() {
    return SpanResult::createError("Read error!", "Unexpected end of memory");
}

} // namespace

BufferedDataReader::BufferedDataReader(const ChunkFunction& chunkFunction, uint32_t firstOffset, uint32_t lastOffset)
    : m_chunkFunction(chunkFunction), m_lastOffset(lastOffset), m_nextOffset(firstOffset) {}

ValueResult<std::span<const uint8_t>> BufferedDataReader::getData(size_t n) {
    while (m_buffer.size() - m_readPosition < n) {
        const uint64_t unread = m_buffer.size() - m_readPosition;
        const uint64_t missing = n - unread;
        // missing is at least 1 here, so the subtraction cannot wrap. Example: next offset 100 and
        // missing 4 need bytes 100 to 103; with lastOffset 102 this fails before any fetch.
        if (m_nextOffset + missing - 1 > m_lastOffset) {
            return endOfMemory();
        }
        // Erasing consumed bytes can move the data, which is why an earlier span stops being
        // valid.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_readPosition));
        m_readPosition = 0;
        auto chunk = m_chunkFunction(static_cast<uint32_t>(m_nextOffset));
        if (!chunk.isOk()) {
            return SpanResult::createFromError(chunk);
        }
        const std::vector<uint8_t>& bytes = chunk.getValue();
        // An empty chunk would leave the offset where it is and ask again for ever.
        if (bytes.empty()) {
            return endOfMemory();
        }
        m_nextOffset += bytes.size();
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    }
    // Points into m_buffer, which the next fetch may reallocate.
    const std::span<const uint8_t> data(m_buffer.data() + m_readPosition, n);
    m_readPosition += n;
    return data;
}

} // namespace core

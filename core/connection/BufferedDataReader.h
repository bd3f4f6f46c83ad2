#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/ValueResult.h"

namespace core {

// Serves device memory as a stream of small reads, fetched in chunks from the
// first offset forwards. One pass over one range, on one thread.
class BufferedDataReader {
public:
    // Fetches memory from the offset on: at least one byte, or an error.
    using ChunkFunction = std::function<ValueResult<std::vector<uint8_t>>(uint32_t offset)>;

    // `lastOffset` is inclusive: no fetch is made for a request that would need bytes past it.
    BufferedDataReader(const ChunkFunction& chunkFunction, uint32_t firstOffset, uint32_t lastOffset);

    // The next n bytes. The span is valid only until the next call.
    ValueResult<std::span<const uint8_t>> getData(size_t n);

private:
    ChunkFunction m_chunkFunction;
    uint32_t m_lastOffset;
    // 64 bits, so that a chunk ending at the top of the address space cannot wrap to 0.
    uint64_t m_nextOffset;
    std::vector<uint8_t> m_buffer;
    size_t m_readPosition = 0;
};

} // namespace core

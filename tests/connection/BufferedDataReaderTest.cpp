/*
 * Tests BufferedDataReader against a fake memory whose fetch function logs each offset and returns
 * a counting chunk, an error, or nothing. Each test compares getData results with counting runs
 * and the logged fetches.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/connection/BufferedDataReader.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Memory whose byte at an offset is the offset's low byte; each fetch brings `chunk` bytes.
struct Memory {
    // The default of 12 makes reads straddle chunks: 8 bytes from 0x100 fetch 0x00..0x0B and leave
    // 4 buffered, so the next 8 need a second fetch at 0x10C.
    size_t chunk = 12;
    std::vector<uint32_t> fetches;
    bool fail = false;
    bool empty = false;

    core::BufferedDataReader::ChunkFunction function() {
        return [this](uint32_t offset) -> core::ValueResult<Bytes> {
            fetches.push_back(offset);
            if (fail) {
                return core::ValueResult<Bytes>::createError("Read error!", "device", nullptr);
            }
            // A zero-length chunk is what the reader reports as "Unexpected end of memory".
            Bytes bytes(empty ? 0 : chunk);
            for (size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = static_cast<uint8_t>(offset + i);
            }
            return bytes;
        };
    }
};

Bytes toBytes(const core::ValueResult<std::span<const uint8_t>>& result) {
    return Bytes(result.getValue().begin(), result.getValue().end());
}

Bytes counting(uint8_t first, size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

} // namespace

TEST(BufferedDataReader, FetchesChunksAndServesBufferedBytesPastTheRange) {
    Memory memory;
    core::BufferedDataReader reader(memory.function(), 0x100, 0x10F);
    EXPECT_TRUE(reader.getData(0).getValue().empty());
    EXPECT_TRUE(memory.fetches.empty());
    EXPECT_EQ(toBytes(reader.getData(8)), counting(0x00, 8));
    EXPECT_EQ(toBytes(reader.getData(8)), counting(0x08, 8));
    EXPECT_EQ(memory.fetches, (std::vector<uint32_t>{0x100, 0x10C}));
    // Buffered bytes from beyond the range are served without a check.
    EXPECT_EQ(toBytes(reader.getData(4)), counting(0x10, 4));
    // Only 4 bytes remain buffered and the next fetch would start at 0x118, past 0x10F, so the
    // error comes without a fetch.
    const auto past = reader.getData(8);
    EXPECT_EQ(past.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(past.getDetailErrorMessage(), "Unexpected end of memory");
    EXPECT_EQ(past.getSpecificInfo(), nullptr);
    EXPECT_EQ(memory.fetches.size(), 2u);
    // The 4 unread bytes are still there.
    EXPECT_EQ(toBytes(reader.getData(4)), counting(0x14, 4));
}

TEST(BufferedDataReader, RequestEndingExactlyAtTheLastOffsetFetches) {
    Memory memory;
    memory.chunk = 16;
    core::BufferedDataReader exact(memory.function(), 0x100, 0x10F);
    EXPECT_TRUE(exact.getData(16).isOk());
    core::BufferedDataReader oneMore(memory.function(), 0x100, 0x10F);
    // 0x100 + 17 ends at 0x110, one past the last offset, so it is refused before any fetch; the
    // one fetch logged is from exact.
    EXPECT_FALSE(oneMore.getData(17).isOk());
    EXPECT_EQ(memory.fetches.size(), 1u);
    // The check is made in 64 bits: no wrap at the top of the address space.
    core::BufferedDataReader top(memory.function(), 0xFFFFFFF0, 0xFFFFFFFF);
    // 0xFFFFFFF0 + 16 is 0x100000000, which would wrap to 0 in 32 bits.
    EXPECT_TRUE(top.getData(16).isOk());
    EXPECT_FALSE(top.getData(1).isOk());
}

TEST(BufferedDataReader, FailedOrEmptyChunkIsAnErrorAndTheOffsetStays) {
    Memory memory;
    memory.fail = true;
    core::BufferedDataReader reader(memory.function(), 0, 0xFF);
    const auto failed = reader.getData(4);
    EXPECT_EQ(failed.getDetailErrorMessage(), "device");
    memory.fail = false;
    memory.empty = true;
    const auto empty = reader.getData(4);
    EXPECT_EQ(empty.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(empty.getDetailErrorMessage(), "Unexpected end of memory");
    memory.empty = false;
    EXPECT_EQ(toBytes(reader.getData(4)), counting(0, 4));
    // All three attempts fetch at offset 0 because neither the error nor the empty chunk moved the
    // offset on.
    EXPECT_EQ(memory.fetches, (std::vector<uint32_t>{0, 0, 0}));
}

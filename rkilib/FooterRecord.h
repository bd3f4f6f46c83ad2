#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "rkilib/SizePrefixedRecord.h"
#include "tffooter_generated.h"

namespace rkilib {

// Collects one entry per image record, then finish() once, then the buffer.
// addMap after finish() is ignored.
class FooterWriter {
public:
    FooterWriter() = default;
    FooterWriter(const FooterWriter&) = delete;
    FooterWriter& operator=(const FooterWriter&) = delete;

    // offset: absolute position of the record's length word; size: its total size.
    void addMap(uint64_t offset, uint32_t size, uint32_t timeDelta, tffooter::Type type);
    int finish();
    // The whole record, length word first; null and 0 before finish().
    const uint8_t* getBuffer() const;
    uint32_t getSize() const;

private:
    flatbuffers::FlatBufferBuilder m_builder;
    std::vector<flatbuffers::Offset<tffooter::MapEntry>> m_entries;
    bool m_finished = false;
};

using FooterMap = flatbuffers::Vector<flatbuffers::Offset<tffooter::MapEntry>>;

// Holds one footer record; use get() and getMap() only after verify() returned 0
// (or on a footer the container reader rebuilt itself).
class FooterReader {
public:
    static constexpr uint32_t MAX_LENGTH = 0x3ffffffb;
    static constexpr uint32_t MAX_SIZE = MAX_LENGTH + 4;

    static uint32_t checkSize(const uint8_t* lengthWord);

    void create(std::unique_ptr<uint8_t[]> record, uint32_t size) { m_record.hold(std::move(record), size); }
    void create(const uint8_t* record, uint32_t size) { m_record.holdCopy(record, size); }
    int verify() const { return m_record.verifyRecord(); }
    const tffooter::Footer* get() const { return m_record.root(); }
    // Null when the footer has no map.
    const FooterMap* getMap() const { return get() != nullptr ? get()->map() : nullptr; }

private:
    SizePrefixedRecord<tffooter::Footer> m_record;
};

} // namespace rkilib

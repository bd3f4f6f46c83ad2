/*
 * Builds the footer record from one map entry per image, and checks a footer's length word against
 * the footer's own limit.
 */
#include "rkilib/FooterRecord.h"

namespace rkilib {

void FooterWriter::addMap(uint64_t offset, uint32_t size, uint32_t timeDelta, tffooter::Type type) {
    if (m_finished) {
        return;
    }
    m_entries.push_back(tffooter::CreateMapEntry(m_builder, offset, size, timeDelta, type));
}

// Later calls return 0 without rebuilding, so the buffer stays the same. Every path returns 0.
int FooterWriter::finish() {
    if (m_finished) {
        return 0;
    }
    const auto map = m_builder.CreateVector(m_entries);
    m_builder.FinishSizePrefixed(tffooter::CreateFooter(m_builder, map));
    m_finished = true;
    return 0;
}

const uint8_t* FooterWriter::getBuffer() const {
    return m_finished ? m_builder.GetBufferPointer() : nullptr;
}

uint32_t FooterWriter::getSize() const {
    return m_finished ? m_builder.GetSize() : 0;
}

uint32_t FooterReader::checkSize(const uint8_t* lengthWord) {
    return checkRecordSize(lengthWord, MAX_LENGTH);
}

} // namespace rkilib

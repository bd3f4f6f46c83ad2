/*
 * Builds the size-prefixed FlatBuffers header in a single builder. Each setter serializes one
 * sub-table and keeps its offset. finish() then assembles the root from the tables that were set,
 * adds a footer location of 0 and 0, and freezes the builder. After the footer has been written,
 * updateFinishedFooter patches that location inside the finished buffer. HeaderReader returns the
 * version list from a verified header.
 */
#include "rkilib/HeaderRecord.h"

namespace rkilib {

namespace {
constexpr std::size_t INITIAL_CAPACITY = 1024;
}

HeaderWriter::HeaderWriter() : m_builder(INITIAL_CAPACITY) {
    // The footer location is built as 0 and patched later, so defaults must be stored.
    m_builder.ForceDefaults(true);
}

// A second call serializes a new table and the root refers only to the latest one. The earlier
// table stays in the buffer as unused bytes. The same holds for each setter.
void HeaderWriter::setGeneral(const std::vector<uint32_t>& version, uint64_t timestamp, tfheader::Origin origin,
                              tfheader::Type type) {
    if (m_finished) {
        return;
    }
    // The vector has to exist before CreateGeneral, because a FlatBuffers table cannot contain
    // objects started while it is being built.
    const auto versionVector = m_builder.CreateVector(version);
    m_general = tfheader::CreateGeneral(m_builder, versionVector, timestamp, origin, type);
}

void HeaderWriter::setSensor(const std::string& name, const std::vector<uint32_t>& serialNumber) {
    if (m_finished) {
        return;
    }
    const auto nameString = m_builder.CreateString(name);
    const auto serialVector = m_builder.CreateVector(serialNumber);
    m_sensor = tfheader::CreateSensor(m_builder, nameString, serialVector);
}

void HeaderWriter::setCore(const std::string& name, uint32_t width, uint32_t height,
                           const std::vector<uint32_t>& firmwareVersion, const std::string& serialNumber,
                           const std::string& articleNumber) {
    if (m_finished) {
        return;
    }
    const auto nameString = m_builder.CreateString(name);
    const auto firmwareVector = m_builder.CreateVector(firmwareVersion);
    const auto serialString = m_builder.CreateString(serialNumber);
    const auto articleString = m_builder.CreateString(articleNumber);
    m_core = tfheader::CreateCore(m_builder, nameString, width, height, firmwareVector, serialString, articleString);
}

void HeaderWriter::setSoftware(const std::string& name, const std::vector<uint32_t>& version, uint64_t timestamp) {
    if (m_finished) {
        return;
    }
    const auto nameString = m_builder.CreateString(name);
    const auto versionVector = m_builder.CreateVector(version);
    m_software = tfheader::CreateSoftware(m_builder, nameString, versionVector, timestamp);
}

void HeaderWriter::setImage(uint32_t first, uint32_t second) {
    if (m_finished) {
        return;
    }
    m_image = tfheader::CreateImage(m_builder, first, second);
}

int HeaderWriter::finish() {
    if (m_finished) {
        return m_finishResult;
    }
    // This is created before HeaderBuilder starts, since no other object can be built while the
    // root table is open.
    m_footer = tfheader::CreateFooterLocation(m_builder, 0, 0);
    // Tables go into the root in slot order; slots never set stay absent.
    tfheader::HeaderBuilder root(m_builder);
    if (!m_general.IsNull()) {
        root.add_general(m_general);
    }
    if (!m_sensor.IsNull()) {
        root.add_sensor(m_sensor);
    }
    if (!m_core.IsNull()) {
        root.add_core(m_core);
    }
    if (!m_software.IsNull()) {
        root.add_software(m_software);
    }
    if (!m_image.IsNull()) {
        root.add_image(m_image);
    }
    root.add_footer(m_footer);
    m_builder.FinishSizePrefixed(root.Finish());
    m_finished = true;
    // A header the readers would reject must not be written.
    m_finishResult = m_builder.GetSize() - 4 > MAX_LENGTH ? -1 : 0;
    return m_finishResult;
}

void HeaderWriter::updateFinishedFooter(uint64_t offset, uint32_t size) {
    if (!m_finished) {
        return;
    }
    // The offset and size are overwritten in place without resizing the buffer, so pointers from
    // getBuffer and sizes from getSize stay valid. Called before finish() it does nothing.
    auto* header = flatbuffers::GetMutableSizePrefixedRoot<tfheader::Header>(m_builder.GetBufferPointer());
    auto* location = header->mutable_footer();
    location->mutate_offset(offset);
    location->mutate_size(size);
}

// The pointer is mutable, so the caller can write the header bytes after patching. It is null
// before finish().
uint8_t* HeaderWriter::getBuffer() {
    return m_finished ? m_builder.GetBufferPointer() : nullptr;
}

uint32_t HeaderWriter::getSize() const {
    return m_finished ? m_builder.GetSize() : 0;
}

uint32_t HeaderReader::checkSize(const uint8_t* lengthWord) {
    return checkRecordSize(lengthWord, HeaderWriter::MAX_LENGTH);
}

// An unverifiable header, a missing general table and a missing version all give an empty vector,
// so callers cannot tell these cases apart.
std::vector<uint32_t> HeaderReader::getVersion() const {
    if (verify() != 0) {
        return {};
    }
    const auto* general = get()->general();
    if (general == nullptr || general->version() == nullptr) {
        return {};
    }
    return {general->version()->begin(), general->version()->end()};
}

} // namespace rkilib

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "rkilib/SizePrefixedRecord.h"
#include "tfheader_generated.h"

namespace rkilib {

// Builds the container's header record: table by table, then finish() once, then the
// buffer; after that the footer location may be patched in place any number of times.
// Setters after finish() and patches before it are ignored.
class HeaderWriter {
public:
    // Readers accept a header flatbuffer of 1..1019 bytes, so a record of at most 1023.
    static constexpr uint32_t MAX_LENGTH = 1019;

    HeaderWriter();
    HeaderWriter(const HeaderWriter&) = delete;
    HeaderWriter& operator=(const HeaderWriter&) = delete;

    void setGeneral(const std::vector<uint32_t>& version, uint64_t timestamp, tfheader::Origin origin,
                    tfheader::Type type);
    void setSensor(const std::string& name, const std::vector<uint32_t>& serialNumber);
    void setCore(const std::string& name, uint32_t width, uint32_t height, const std::vector<uint32_t>& firmwareVersion,
                 const std::string& serialNumber, const std::string& articleNumber);
    void setSoftware(const std::string& name, const std::vector<uint32_t>& version, uint64_t timestamp);
    void setImage(uint32_t first, uint32_t second);

    // Builds the footer location (offset 0, size 0) and the root and finishes the buffer.
    // 0, or -1 when the record is longer than readers accept (it is still built).
    int finish();
    // Overwrites the footer location's offset and size; changes no length.
    void updateFinishedFooter(uint64_t offset, uint32_t size);

    // The whole record, length word first; null and 0 before finish().
    uint8_t* getBuffer();
    uint32_t getSize() const;

private:
    flatbuffers::FlatBufferBuilder m_builder;
    flatbuffers::Offset<tfheader::General> m_general;
    flatbuffers::Offset<tfheader::Sensor> m_sensor;
    flatbuffers::Offset<tfheader::Core> m_core;
    flatbuffers::Offset<tfheader::Software> m_software;
    flatbuffers::Offset<tfheader::Image> m_image;
    flatbuffers::Offset<tfheader::FooterLocation> m_footer;
    bool m_finished = false;
    int m_finishResult = 0;
};

// Holds one header record read back; use get() only after verify() returned 0.
class HeaderReader {
public:
    // L + 4 when the length word L is 1..1019, else 0.
    static uint32_t checkSize(const uint8_t* lengthWord);

    void create(std::unique_ptr<uint8_t[]> record, uint32_t size) { m_record.hold(std::move(record), size); }
    void create(const uint8_t* record, uint32_t size) { m_record.holdCopy(record, size); }
    int verify() const { return m_record.verifyRecord(); }
    const tfheader::Header* get() const { return m_record.root(); }
    uint32_t getSize() const { return m_record.size(); }
    // general.version, or empty when there is none (also before a verified create).
    std::vector<uint32_t> getVersion() const;

private:
    SizePrefixedRecord<tfheader::Header> m_record;
};

} // namespace rkilib

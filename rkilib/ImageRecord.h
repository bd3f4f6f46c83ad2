#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "rkilib/SizePrefixedRecord.h"
#include "tfimage_generated.h"

namespace rkilib {

// Builds one image record. Each setter at most once (a repeat builds the part again and the
// newer one counts); then finish() once; then the buffer. Setters after finish() are ignored.
class ImageWriter {
public:
    ImageWriter() = default;
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    void setData(const uint8_t* bytes, std::size_t length);
    void setGeometry(uint32_t width, uint32_t height, uint32_t bytesPerPixel, tfimage::DataType dataType,
                     tfimage::Endianness endianness);
    void setSensor(double frameRate, bool horizontalFlip, bool verticalFlip, double gain, uint32_t integration,
                   uint32_t interframe, uint32_t interline, bool tSensitivity, uint32_t gfid, uint32_t gsk,
                   uint32_t voff1, double fpaTemperature, double shutterTemperature, double fpgaTemperature);
    void setInformation(uint64_t timestamp);

    // 0, or -1 when the record would exceed what readers accept (nothing to write then).
    int finish();
    // The whole record, length word first; null and 0 before finish().
    const uint8_t* getBuffer() const;
    uint32_t getSize() const;
    // What setInformation was given, else 0.
    uint64_t getTimestamp() const { return m_timestamp; }

private:
    flatbuffers::FlatBufferBuilder m_builder;
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> m_data;
    flatbuffers::Offset<tfimage::Geometry> m_geometry;
    flatbuffers::Offset<tfimage::Sensor> m_sensor;
    flatbuffers::Offset<tfimage::Information> m_information;
    flatbuffers::Offset<tfimage::Palette> m_palette; // never set
    uint64_t m_timestamp = 0;
    bool m_finished = false;
    bool m_oversized = false;
};

// Holds one image record; use get() only after verify() returned 0. A verified record
// without `data` gives no samples.
class ImageReader {
public:
    // Image and footer records: length word 1..0x3ffffffb.
    static constexpr uint32_t MAX_LENGTH = 0x3ffffffb;
    static constexpr uint32_t MAX_SIZE = MAX_LENGTH + 4;

    // L + 4 when the length word L is 1..MAX_LENGTH, else 0.
    static uint32_t checkSize(const uint8_t* lengthWord);

    void set(std::unique_ptr<uint8_t[]>&& record, uint32_t size) { m_record.hold(std::move(record), size); }
    void set(const uint8_t* record, uint32_t size) { m_record.holdCopy(record, size); }
    int verify() const { return m_record.verifyRecord(); }
    // Total size of the held record, length word included.
    uint32_t getSize() const { return m_record.size(); }
    // information.timestamp, 0 without an information table.
    uint64_t getTimestamp() const;

    const tfimage::Image* get() const { return m_record.root(); }
    // The bytes of `data`; returns their count.
    uint32_t get(std::unique_ptr<uint8_t[]>& out) const;
    // `data` as 16-bit samples (an odd last byte is dropped); returns their count.
    uint32_t get(std::unique_ptr<uint16_t[]>& out) const;
    // Copies exactly count samples; -1 and nothing written unless `data` holds 2 * count bytes.
    int get(uint16_t* destination, uint32_t count) const;
    int get(std::vector<uint16_t>& out) const;

private:
    const flatbuffers::Vector<uint8_t>* data() const;

    SizePrefixedRecord<tfimage::Image> m_record;
};

} // namespace rkilib

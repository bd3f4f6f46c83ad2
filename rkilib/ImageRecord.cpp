/*
 * Builds image records in a flatbuffer builder and reads their samples back. Each ImageWriter
 * setter creates its table or vector in the builder at once and keeps only the offset. finish()
 * assembles the root from those offsets and adds the size prefix; after that, setters return early
 * and the buffer is available. m_oversized is raised by an over-long data array or by a finished
 * record above ImageReader::MAX_SIZE, and from then on finish() reports -1. The sample accessors
 * all go through data(), so a record with no root or no data yields zero samples.
 */
#include "rkilib/ImageRecord.h"

#include <cstring>

namespace rkilib {

void ImageWriter::setData(const uint8_t* bytes, std::size_t length) {
    if (m_finished) {
        return;
    }
    // Checked against the length-word limit, because a vector longer than that can never fit in a
    // record. The flag stays set, and m_data keeps whatever offset it had before.
    if (length > ImageReader::MAX_LENGTH) {
        m_oversized = true; // could never be read back; not worth building
        return;
    }
    m_data = m_builder.CreateVector(bytes, length);
}

void ImageWriter::setGeometry(uint32_t width, uint32_t height, uint32_t bytesPerPixel, tfimage::DataType dataType,
                              tfimage::Endianness endianness) {
    if (m_finished) {
        return;
    }
    m_geometry = tfimage::CreateGeometry(m_builder, width, height, bytesPerPixel, dataType, endianness);
}

void ImageWriter::setSensor(double frameRate, bool horizontalFlip, bool verticalFlip, double gain,
                            uint32_t integration, uint32_t interframe, uint32_t interline, bool tSensitivity,
                            uint32_t gfid, uint32_t gsk, uint32_t voff1, double fpaTemperature,
                            double shutterTemperature, double fpgaTemperature) {
    if (m_finished) {
        return;
    }
    m_sensor = tfimage::CreateSensor(m_builder, frameRate, horizontalFlip, verticalFlip, gain, integration, interframe,
                                     interline, tSensitivity, gfid, gsk, voff1, fpaTemperature, shutterTemperature,
                                     fpgaTemperature);
}

void ImageWriter::setInformation(uint64_t timestamp) {
    if (m_finished) {
        return;
    }
    m_information = tfimage::CreateInformation(m_builder, timestamp);
    m_timestamp = timestamp;
}

int ImageWriter::finish() {
    if (m_finished) {
        // A repeated call rebuilds nothing and returns the first call's result.
        return m_oversized ? -1 : 0;
    }
    // Offsets that were never set are null. Flatbuffers skips a null offset field, so those fields
    // are left out; the palette is always left out.
    tfimage::ImageBuilder root(m_builder);
    root.add_data(m_data);
    root.add_geometry(m_geometry);
    root.add_palette(m_palette);
    root.add_sensor(m_sensor);
    root.add_information(m_information);
    m_builder.FinishSizePrefixed(root.Finish());
    m_finished = true;
    // Checked after building, so an oversized record is still in the builder and getBuffer()
    // returns it despite the -1.
    m_oversized = m_oversized || m_builder.GetSize() > ImageReader::MAX_SIZE;
    return m_oversized ? -1 : 0;
}

const uint8_t* ImageWriter::getBuffer() const {
    return m_finished ? m_builder.GetBufferPointer() : nullptr;
}

uint32_t ImageWriter::getSize() const {
    return m_finished ? m_builder.GetSize() : 0;
}

uint32_t ImageReader::checkSize(const uint8_t* lengthWord) {
    return checkRecordSize(lengthWord, MAX_LENGTH);
}

uint64_t ImageReader::getTimestamp() const {
    const auto* information = get() != nullptr ? get()->information() : nullptr;
    return information != nullptr ? information->timestamp() : 0;
}

const flatbuffers::Vector<uint8_t>* ImageReader::data() const {
    return get() != nullptr ? get()->data() : nullptr;
}

uint32_t ImageReader::get(std::unique_ptr<uint8_t[]>& out) const {
    const auto* bytes = data();
    const uint32_t count = bytes != nullptr ? bytes->size() : 0;
    // An array is allocated even for zero bytes, so out never stays null.
    out.reset(new uint8_t[count]);
    if (count > 0) {
        std::memcpy(out.get(), bytes->data(), count);
    }
    return count;
}

uint32_t ImageReader::get(std::unique_ptr<uint16_t[]>& out) const {
    const auto* bytes = data();
    // Only whole 16-bit samples are taken, so 7 bytes give 3 samples. The bytes are copied as they
    // lie, which puts the samples in host byte order.
    const uint32_t count = bytes != nullptr ? bytes->size() / 2 : 0;
    out.reset(new uint16_t[count]);
    if (count > 0) {
        std::memcpy(out.get(), bytes->data(), std::size_t{count} * 2);
    }
    return count;
}

int ImageReader::get(uint16_t* destination, uint32_t count) const {
    const auto* bytes = data();
    const uint32_t length = bytes != nullptr ? bytes->size() : 0;
    // Widened to 64 bits so count * 2 cannot wrap; in 32 bits, count 0x80000000 would give 0 and
    // match an empty vector.
    if (uint64_t{count} * 2 != length) {
        return -1;
    }
    if (length > 0) {
        std::memcpy(destination, bytes->data(), length);
    }
    return 0;
}

int ImageReader::get(std::vector<uint16_t>& out) const {
    const auto* bytes = data();
    const uint32_t count = bytes != nullptr ? bytes->size() / 2 : 0;
    // Resized even to zero, so samples left from an earlier call are dropped; 0 is returned in
    // every case.
    out.resize(count);
    if (count > 0) {
        std::memcpy(out.data(), bytes->data(), std::size_t{count} * 2);
    }
    return 0;
}

} // namespace rkilib

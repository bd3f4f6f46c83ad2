/*
 * End-to-end tests of rkilib container files: three signature bytes, a size-prefixed header record
 * from offset 3, image records, then a footer whose location the header stores. writeContainer
 * drives Format::writeFile through createHeader, finishHeader, createImage and finishImage per
 * record, and finish, or stops before finish to leave an unfinished file; withFooterLocation
 * patches the header's footer offset and size in a copy of the file bytes. FileReader and
 * MemoryReader run over the same rows, so both must return the same open codes and images,
 * including when the footer is missing, damaged or points outside the file and records must be
 * found by scanning. Other tests cover the writer's call order, image ranges, sample reads into a
 * reused RecordSkeleton, header size limits and failed writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "TestFiles.h"
#include "rkilib/Format.h"

using namespace rkilib;
using rkilib::test::FileSizeLimit;
using rkilib::test::readBytes;
using rkilib::test::TempDir;
using rkilib::test::writeBytes;

namespace {

// Bytes 0 to 2 are the signature, so the header record's length word starts at file offset 3.
constexpr uint64_t HEADER_START = 3;

// Writes a container with one record per entry of samples; timestamps are optional.
// finish = false leaves it as a writer that was destroyed halfway.
void writeContainer(const std::string& path, const std::vector<std::vector<uint16_t>>& samples,
                    const std::vector<uint64_t>& timestamps = {}, bool finish = true) {
    // ASSERT macros inside this void helper return only from the helper, so callers go on to their
    // own checks afterwards.
    auto writer = Format::writeFile(path);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(writer->createHeader(), 0);
    writer->getHeader()->setSensor("sensor", {1, 2, 3});
    ASSERT_EQ(writer->finishHeader(), 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(writer->createImage(), 0);
        ImageWriter* image = writer->getImage();
        // Each record's width is its sample count and its height 1, so records of different
        // lengths are easy to tell apart.
        image->setGeometry(static_cast<uint32_t>(samples[i].size()), 1, 2, tfimage::DataType::UInt16,
                           Writer::getCurrentEndianness());
        image->setData(reinterpret_cast<const uint8_t*>(samples[i].data()), samples[i].size() * 2);
        // When timestamps is shorter than samples, the later records get no information table.
        if (i < timestamps.size()) {
            image->setInformation(timestamps[i]);
        }
        ASSERT_EQ(writer->finishImage(), 0);
    }
    // With finish false the writer is simply destroyed, leaving no footer, so readers must rebuild
    // the image list by scanning records.
    if (finish) {
        ASSERT_EQ(writer->finish(), 0);
        EXPECT_EQ(writer->getState(), Writer::CLOSED);
    }
}

std::vector<uint16_t> samplesOf(const ImageReader& image) {
    std::vector<uint16_t> out;
    image.get(out);
    return out;
}

// Gives the header record size including its 4-byte length word, or 0 if the word is out of the
// header's limits.
uint32_t headerRecordSize(const std::vector<uint8_t>& file) {
    return HeaderReader::checkSize(file.data() + HEADER_START);
}

// The file with its header's footer location replaced.
std::vector<uint8_t> withFooterLocation(const std::vector<uint8_t>& file, uint64_t offset, uint32_t size) {
    // The header starts at offset 3; patch an aligned copy of it.
    const uint32_t headerSize = headerRecordSize(file);
    // mutate_offset and mutate_size return false when the field is not stored, which EXPECT_TRUE
    // reports.
    std::unique_ptr<uint8_t[]> header(new uint8_t[headerSize]);
    std::memcpy(header.get(), file.data() + HEADER_START, headerSize);
    // The size-prefixed root skips the length word before following the root offset.
    auto* location = flatbuffers::GetMutableSizePrefixedRoot<tfheader::Header>(header.get())->mutable_footer();
    EXPECT_TRUE(location->mutate_offset(offset));
    EXPECT_TRUE(location->mutate_size(size));
    std::vector<uint8_t> patched = file;
    std::memcpy(patched.data() + HEADER_START, header.get(), headerSize);
    return patched;
}

// Three records of 2, 3 and 1 samples.
const std::vector<std::vector<uint16_t>> THREE = {{1, 2}, {3, 4, 5}, {6}};

} // namespace

// A finished container with no images still stores an empty footer, and getImage(0) returns null
// rather than failing.
TEST(Container, NoImages) {
    TempDir dir;
    writeContainer(dir.file("empty.rki"), {});
    auto reader = Format::readFile(dir.file("empty.rki"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->imagesCount(), 0u);
    EXPECT_TRUE(reader->getImages().empty());
    EXPECT_EQ(reader->getImage(0), nullptr);
    EXPECT_EQ(reader->getHeader().get()->sensor()->name()->str(), "sensor");
    ASSERT_NE(reader->getFooter().getMap(), nullptr); // the stored, empty footer
}

TEST(Container, FooterEntriesHoldAbsoluteOffsetsAndTimeDeltas) {
    TempDir dir;
    // The low 32 bits wrap between the two: the delta is taken modulo 2^32.
    writeContainer(dir.file("two.rki"), {{10, 20}, {30}}, {0xFFFFFFFFull, 0x100000005ull});
    const auto file = readBytes(dir.file("two.rki"));
    auto reader = Format::readFile(dir.file("two.rki"));
    ASSERT_NE(reader, nullptr);
    const auto* map = reader->getFooter().getMap();
    ASSERT_EQ(map->size(), 2u);
    // The first record starts right after the header: 3 + header record size.
    EXPECT_EQ(map->Get(0)->offset(), HEADER_START + headerRecordSize(file));
    EXPECT_EQ(map->Get(0)->timeDelta(), 0u);
    // Records lie back to back, so each starts where the previous one ends.
    EXPECT_EQ(map->Get(1)->offset(), map->Get(0)->offset() + map->Get(0)->size());
    EXPECT_EQ(map->Get(1)->timeDelta(), 6u);
    const auto* location = reader->getHeader().get()->footer();
    EXPECT_EQ(location->offset() + location->size(), file.size()); // the footer ends the file
    EXPECT_EQ(samplesOf(*reader->getImage(1)), (std::vector<uint16_t>{30}));
}

// Walks the writer through its states: CLOSED until open, HEADER after createHeader, READY after
// finishHeader, and CLOSED again after finish. Every call made in the wrong state returns -1 and
// leaves the state alone.
TEST(Container, CallsOutOfStateChangeNothing) {
    TempDir dir;
    FileWriter writer;
    EXPECT_EQ(writer.createHeader(), -1); // CLOSED
    ASSERT_EQ(writer.open(dir.file("s.rki")), 0);
    EXPECT_EQ(writer.open(dir.file("t.rki")), -1);
    EXPECT_EQ(writer.finishImage(), -1);
    auto image = std::make_unique<ImageWriter>();
    // The refused setImage leaves the object with the caller, and the same object is accepted
    // later once the writer is READY.
    EXPECT_EQ(writer.setImage(std::move(image)), -1);
    EXPECT_NE(image, nullptr); // still the caller's
    ASSERT_EQ(writer.createHeader(), 0);
    EXPECT_EQ(writer.createHeader(), -1);
    auto header = std::make_unique<HeaderWriter>();
    EXPECT_EQ(writer.setHeader(std::move(header)), -1);
    EXPECT_NE(header, nullptr);
    EXPECT_EQ(writer.getImage(), nullptr);
    EXPECT_EQ(writer.finish(), -1);
    EXPECT_EQ(writer.getState(), Writer::HEADER);
    ASSERT_EQ(writer.finishHeader(), 0);
    EXPECT_EQ(writer.finishImage(), -1); // READY
    // Once the header is finished, getHeader returns null.
    EXPECT_EQ(writer.getHeader(), nullptr);
    EXPECT_EQ(writer.setImage(std::move(image)), 0);
    EXPECT_EQ(writer.finish(), 0);
    // Closed again, so it can be reused.
    ASSERT_EQ(writer.open(dir.file("t.rki")), 0);
    // setHeader with a fresh writer stands in for createHeader, and finishing right away gives a
    // file with no images.
    EXPECT_EQ(writer.setHeader(std::make_unique<HeaderWriter>()), 0);
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(Format::readFile(dir.file("s.rki"))->imagesCount(), 1u);
    EXPECT_EQ(Format::readFile(dir.file("t.rki"))->imagesCount(), 0u);
    // writeFile returns null when the file cannot be created.
    EXPECT_EQ(Format::writeFile(dir.file("no/such/dir.rki")), nullptr);
}

// The unfinished file has no footer, so every row is read by scanning. Cutting 2 bytes leaves the
// last record incomplete and drops it, while 1 or 3 trailing stray bytes, too few to form a
// record, are ignored.
TEST(Container, UnfinishedFilesAreRecovered) {
    TempDir dir;
    const auto path = dir.file("unfinished.rki");
    writeContainer(path, THREE, {}, false);
    const auto file = readBytes(path);
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t images;
    };
    std::vector<uint8_t> stray1 = file, stray3 = file, cutLast(file.begin(), file.end() - 2);
    stray1.push_back(0xAA);
    stray3.insert(stray3.end(), {1, 2, 3});
    const Row rows[] = {
        {"as left", file, 3},
        {"last record incomplete", cutLast, 2},
        {"one stray byte", stray1, 3},
        {"three stray bytes", stray3, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeBytes(path, row.bytes);
        FileReader fileReader;
        ASSERT_EQ(fileReader.open(path), 0);
        EXPECT_EQ(fileReader.imagesCount(), row.images);
        MemoryReader memoryReader;
        ASSERT_EQ(memoryReader.create(row.bytes.data(), row.bytes.size()), 0);
        EXPECT_EQ(memoryReader.imagesCount(), row.images);
        for (uint32_t i = 0; i < row.images; ++i) {
            ASSERT_NE(fileReader.getImage(i), nullptr);
            EXPECT_EQ(samplesOf(*fileReader.getImage(i)), THREE[i]);
            EXPECT_EQ(samplesOf(*memoryReader.getImage(i)), THREE[i]);
        }
    }
}

// Open codes: -1 when the file cannot be opened, -2 for a missing or wrong signature, -3 for a
// header length out of bounds or past the end, -4 when the header fails verification, and -5 when
// a finished header names a footer outside the file. A damaged footer inside the file gives 0 and
// falls back to scanning.
TEST(Container, OpenCodes) {
    TempDir dir;
    const auto path = dir.file("good.rki");
    writeContainer(path, THREE);
    const auto good = readBytes(path);
    const uint32_t headerSize = headerRecordSize(good);

    // Rewrites the header's length word, bytes 3 to 6, low byte first.
    auto withLength = [&](uint32_t length) {
        auto bytes = good;
        bytes[3] = static_cast<uint8_t>(length);
        bytes[4] = static_cast<uint8_t>(length >> 8);
        bytes[5] = static_cast<uint8_t>(length >> 16);
        bytes[6] = static_cast<uint8_t>(length >> 24);
        return bytes;
    };
    auto badSignature = good;
    badSignature[2] = 'W';
    auto brokenHeader = good;
    brokenHeader[HEADER_START + 4] = 0xFF; // root offset far outside
    // Keeps 10 bytes after the header, so the footer location the header names lies past the end.
    const std::vector<uint8_t> afterHeader(good.begin(), good.begin() + HEADER_START + headerSize + 10);
    // Length word and root offset of the stored footer overwritten.
    const uint64_t footerAt = [&] {
        HeaderReader header;
        header.create(good.data() + HEADER_START, headerSize);
        EXPECT_EQ(header.verify(), 0);
        return header.get()->footer()->offset();
    }();
    auto overwrittenFooter = good;
    std::memset(overwrittenFooter.data() + footerAt, 0xEE, 8);
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
        uint32_t images;
    };
    // A header length of 1020 gives a 1024-byte record, one past the 1023 limit, so checkSize
    // returns 0 and open gives -3.
    const Row rows[] = {
        {"good", good, 0, 3},
        {"empty", {}, -2, 0},
        {"two bytes", {'R', 'K'}, -2, 0},
        {"other signature", badSignature, -2, 0},
        {"signature only", {'R', 'K', 'V', 1, 0}, -3, 0},
        {"header length 0", withLength(0), -3, 0},
        {"header length 1020", withLength(1020), -3, 0},
        {"header past the end", std::vector<uint8_t>(good.begin(), good.begin() + HEADER_START + headerSize - 1), -3,
         0},
        {"header fails verification", brokenHeader, -4, 0},
        {"finished file cut after its header", afterHeader, -5, 0},
        {"footer offset past the end", withFooterLocation(good, good.size() + 1, 8), -5, 0},
        // The offset + size test must not wrap around 2^64.
        {"footer offset near 2^64", withFooterLocation(good, 0xFFFFFFFFFFFFFFF0ull, 0x20), -5, 0},
        {"footer size past the end", withFooterLocation(good, 100, 0xFFFFFFFFu), -5, 0},
        {"footer overwritten", overwrittenFooter, 0, 3},
        // The scan takes the intact footer for one more record: it passes the structural check.
        {"footer location zero", withFooterLocation(good, 0, 0), 0, 4},
        {"footer size below the record limits", withFooterLocation(good, 20, 2), 0, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeBytes(path, row.bytes);
        FileReader fileReader;
        EXPECT_EQ(fileReader.open(path), row.code);
        EXPECT_EQ(fileReader.imagesCount(), row.images);
        EXPECT_EQ(fileReader.getImages().size(), row.images);
        MemoryReader memoryReader;
        EXPECT_EQ(memoryReader.create(row.bytes.data(), row.bytes.size()), row.code);
        EXPECT_EQ(memoryReader.getImages().size(), row.images);
        // readMemory yields a reader only when the open code is 0.
        EXPECT_EQ(Format::readMemory(row.bytes.data(), row.bytes.size()) != nullptr, row.code == 0);
    }
    // A missing file and a directory path both fail to open with -1.
    EXPECT_EQ(FileReader().open(dir.file("missing.rki")), -1);
    EXPECT_EQ(FileReader().open(dir.path().string()), -1);
    EXPECT_EQ(Format::readFile(dir.file("missing.rki")), nullptr);
}

TEST(Container, MemoryReaderMatchesFileReader) {
    TempDir dir;
    writeContainer(dir.file("m.rki"), THREE);
    const auto bytes = readBytes(dir.file("m.rki"));
    std::unique_ptr<uint8_t[]> owned(new uint8_t[bytes.size()]);
    std::memcpy(owned.get(), bytes.data(), bytes.size());
    // readMemory takes ownership of the copied buffer and must match the file reader offset for
    // offset and sample for sample.
    auto memory = Format::readMemory(std::move(owned), bytes.size());
    auto file = Format::readFile(dir.file("m.rki"));
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(memory->imagesCount(), file->imagesCount());
    for (uint32_t i = 0; i < file->imagesCount(); ++i) {
        EXPECT_EQ(memory->getFooter().getMap()->Get(i)->offset(), file->getFooter().getMap()->Get(i)->offset());
        EXPECT_EQ(samplesOf(*memory->getImage(i)), samplesOf(*file->getImage(i)));
    }
    // After close, the reader reports no images and no header.
    FileReader closing;
    ASSERT_EQ(closing.open(dir.file("m.rki")), 0);
    EXPECT_EQ(closing.close(), 0);
    EXPECT_EQ(closing.imagesCount(), 0u);
    EXPECT_TRUE(closing.getImages().empty());
    EXPECT_EQ(closing.getHeader().get(), nullptr);
}

// Records around the file reader's window size, so that length words, records and the
// footer fall inside, across and beyond its windows; the memory reader is the reference.
TEST(Container, FileReaderMatchesMemoryReaderAcrossWindows) {
    TempDir dir;
    std::vector<std::vector<uint16_t>> samples;
    // Sample k of record r is 1000r + k, which stays within 16 bits here, so a byte taken from the
    // wrong place shows up as a wrong value.
    for (const std::size_t count : {3u, 4000u, 4070u, 4096u, 4097u, 10u, 12000u, 2u, 4050u, 1u}) {
        std::vector<uint16_t> record(count);
        for (std::size_t i = 0; i < count; ++i) {
            record[i] = static_cast<uint16_t>(samples.size() * 1000 + i);
        }
        samples.push_back(record);
    }
    // Runs once with the stored footer and once with the footer rebuilt by scanning the unfinished
    // file.
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "stored footer" : "rebuilt footer");
        const auto path = dir.file(finish ? "finished.rki" : "unfinished.rki");
        writeContainer(path, samples, {}, finish);
        const auto bytes = readBytes(path);
        auto file = Format::readFile(path);
        auto memory = Format::readMemory(bytes.data(), bytes.size());
        ASSERT_NE(file, nullptr);
        ASSERT_NE(memory, nullptr);
        ASSERT_EQ(file->imagesCount(), samples.size());
        ASSERT_EQ(memory->imagesCount(), samples.size());
        // One skeleton serves every in-place read, in the order of the list below.
        RecordSkeleton skeleton;
        // Backwards too, so that the windows are left and found again in another order.
        for (const uint32_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 9u, 6u, 3u, 0u, 8u}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(file->getFooter().getMap()->Get(i)->offset(), memory->getFooter().getMap()->Get(i)->offset());
            const auto image = file->getImage(i);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(samplesOf(*image), samples[i]);
            std::vector<uint16_t> inPlace;
            // readImageSamples returns the record's root and fills inPlace with the samples, which
            // must match getImage's.
            ASSERT_NE(file->readImageSamples(i, skeleton, inPlace), nullptr);
            EXPECT_EQ(inPlace, samples[i]);
        }
    }
}

// getImages clamps the range to the images present; a first index at or past the count gives
// nothing, and with first 1 and count 0xFFFFFFFF the end would wrap to 0 in 32 bits and return
// nothing instead of two images.
TEST(Container, ImageRanges) {
    TempDir dir;
    writeContainer(dir.file("r.rki"), THREE);
    auto reader = Format::readFile(dir.file("r.rki"));
    ASSERT_NE(reader, nullptr);
    struct Row {
        uint32_t first;
        uint32_t count;
        std::vector<std::size_t> expected;
    };
    const Row rows[] = {
        {1, 5, {1, 2}},
        {5, 1, {}},
        {3, 1, {}},
        {0, 4294967295u, {0, 1, 2}},
        {1, 4294967295u, {1, 2}}, // the end must not wrap in 32 bits
        {2, 4294967295u, {2}},
        {0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.first << "+" << row.count);
        const auto images = reader->getImages(row.first, row.count);
        ASSERT_EQ(images.size(), row.expected.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(samplesOf(*images[i]), THREE[row.expected[i]]);
        }
    }
}

// Entries 1 to 5 are refused by getImage, and getImageUnsafe gives an empty reader for them. The
// count 56 is 1 good entry, 5 bad ones and 50 repeats.
TEST(Container, FooterEntriesOutsideTheRecordLimitsOrTheFileFail) {
    TempDir dir;
    writeContainer(dir.file("base.rki"), {{1, 2}}, {}, false);
    auto bytes = readBytes(dir.file("base.rki"));
    const uint64_t recordOffset = HEADER_START + headerRecordSize(bytes);
    // The base is unfinished, so its single record runs to the end of the file.
    const uint32_t recordSize = static_cast<uint32_t>(bytes.size() - recordOffset);

    // A stored footer: the good record, then entries that must fail before any allocation,
    // then the good record named many more times.
    FooterWriter footer;
    footer.addMap(recordOffset, recordSize, 0, tffooter::Type::Image);
    footer.addMap(recordOffset, 0xFFFFFFF0u, 0, tffooter::Type::Image);           // beyond the limits
    footer.addMap(recordOffset, ImageReader::MAX_SIZE + 1, 0, tffooter::Type::Image);
    footer.addMap(0xFFFFFFFFFFFFFFF0ull, recordSize, 0, tffooter::Type::Image);   // wraps
    footer.addMap(1ull << 40, recordSize, 0, tffooter::Type::Image);               // past the end
    footer.addMap(recordOffset, 0, 0, tffooter::Type::Image);
    for (int i = 0; i < 50; ++i) {
        footer.addMap(recordOffset, recordSize, 0, tffooter::Type::Image);
    }
    footer.finish();
    const uint64_t footerOffset = bytes.size();
    bytes.insert(bytes.end(), footer.getBuffer(), footer.getBuffer() + footer.getSize());
    // The footer is appended after the record and the header patched to point at it.
    bytes = withFooterLocation(bytes, footerOffset, footer.getSize());
    writeBytes(dir.file("entries.rki"), bytes);

    auto reader = Format::readFile(dir.file("entries.rki"));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->imagesCount(), 56u);
    ASSERT_NE(reader->getImage(0), nullptr);
    for (uint32_t i = 1; i <= 5; ++i) {
        EXPECT_EQ(reader->getImage(i), nullptr) << i;
        EXPECT_EQ(reader->getImageUnsafe(i)->getSize(), 0u) << i;
    }
    EXPECT_NE(reader->getImage(55), nullptr);
    // Together the readers never hold more than the file: a footer naming one record
    // many times cannot make this allocate without bound.
    const auto all = reader->getImages();
    uint64_t held = 0;
    for (const auto& image : all) {
        held += image->getSize();
    }
    EXPECT_GE(all.size(), 1u);
    // Fewer than 51 of the 56 images come back, and the bytes they hold stay at most the file
    // size, so not every repeat of the record yields a reader.
    EXPECT_LT(all.size(), 51u);
    EXPECT_LE(held, bytes.size());
}

// A 2000-character core name exceeds the 1023-byte header limit; finishHeader and finish fail and
// the file is left empty.
TEST(Container, OversizedHeaderIsNotWritten) {
    TempDir dir;
    auto writer = Format::writeFile(dir.file("big.rki"));
    ASSERT_NE(writer, nullptr);
    writer->createHeader();
    writer->getHeader()->setCore(std::string(2000, 'c'), 1, 1, {}, "", "");
    EXPECT_EQ(writer->finishHeader(), -1);
    EXPECT_EQ(writer->finish(), -1);
    writer.reset();
    EXPECT_TRUE(readBytes(dir.file("big.rki")).empty());
}

// FileSizeLimit caps how large the process may grow a file while it is in scope. The image is 4096
// samples, 8192 bytes, so a 2000-byte limit makes finishImage fail, while fullSize − 10 lets the
// image through and makes finish fail on the footer.
TEST(Container, WriteFailuresAreReported) {
    TempDir dir;
    const std::vector<uint16_t> big(4096, 7);
    writeContainer(dir.file("full.rki"), {big});
    const auto fullSize = static_cast<rlim_t>(readBytes(dir.file("full.rki")).size());
    // The limit falls inside the image record, then inside the footer.
    for (const rlim_t limit : {rlim_t{2000}, fullSize - 10}) {
        SCOPED_TRACE(limit);
        auto writer = Format::writeFile(dir.file("full.rki"));
        ASSERT_NE(writer, nullptr);
        FileSizeLimit full(limit);
        writer->createHeader();
        writer->getHeader()->setSensor("sensor", {1, 2, 3});
        writer->finishHeader();
        writer->createImage();
        writer->getImage()->setGeometry(4096, 1, 2, tfimage::DataType::UInt16, Writer::getCurrentEndianness());
        writer->getImage()->setData(reinterpret_cast<const uint8_t*>(big.data()), big.size() * 2);
        const int image = writer->finishImage();
        const int finish = writer->finish();
        EXPECT_EQ(finish, -1);
        EXPECT_EQ(image, limit == 2000 ? -1 : 0);
    }
}

namespace {

// Layouts of an image record built by hand; the writer's own is PIXELS_LAST.
enum class Layout { PIXELS_LAST, TABLES_AFTER_PIXELS, PALETTE_BEFORE_PIXELS, NO_DATA };

// Data byte i is (7i + i/251) mod 256, so a shifted or repeated byte shows up; the layout decides
// whether geometry, pixels or palette come first.
std::vector<uint8_t> imageRecord(std::size_t dataBytes, Layout layout) {
    flatbuffers::FlatBufferBuilder builder;
    std::vector<uint8_t> data(dataBytes);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    // The builder lays out back to front: what is created first ends the record.
    flatbuffers::Offset<tfimage::Geometry> geometry;
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> pixels;
    flatbuffers::Offset<tfimage::Palette> palette;
    if (layout == Layout::TABLES_AFTER_PIXELS) {
        geometry = tfimage::CreateGeometry(builder, 7, 9, 2);
    }
    if (layout != Layout::NO_DATA) {
        pixels = builder.CreateVector(data);
    }
    if (layout == Layout::PALETTE_BEFORE_PIXELS) {
        // The 9000-byte palette is created after the pixels, so it lies before them in the record.
        palette = tfimage::CreatePalette(builder, builder.CreateString("wide"), 0,
                                         builder.CreateVector(std::vector<uint8_t>(9000, 0x11)));
    }
    if (layout != Layout::TABLES_AFTER_PIXELS) {
        geometry = tfimage::CreateGeometry(builder, 7, 9, 2);
    }
    // Offsets left null leave their fields absent in the image table.
    builder.FinishSizePrefixed(tfimage::CreateImage(builder, pixels, geometry, 0, 0, palette));
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

// A container holding the records, with a stored footer naming each.
std::vector<uint8_t> containerOf(const TempDir& dir, const std::vector<std::vector<uint8_t>>& records) {
    // An unfinished container with no images gives just the signature and header; the records are
    // appended after them and each footer entry gets its absolute offset.
    writeContainer(dir.file("head.rki"), {}, {}, false);
    auto bytes = readBytes(dir.file("head.rki"));
    FooterWriter footer;
    for (const auto& record : records) {
        footer.addMap(bytes.size(), static_cast<uint32_t>(record.size()), 0, tffooter::Type::Image);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    footer.finish();
    const uint64_t footerOffset = bytes.size();
    bytes.insert(bytes.end(), footer.getBuffer(), footer.getBuffer() + footer.getSize());
    return withFooterLocation(bytes, footerOffset, footer.getSize());
}

} // namespace

// Samples read straight into their place give what the whole record gives, whatever the
// record's layout, and a record that fails verification gives nothing either way.
TEST(Container, SamplesReadInPlaceMatchTheWholeRecord) {
    TempDir dir;
    // The vector's length word sits in the 4 bytes before Data(); Data() − 3 is its second byte,
    // so adding 1 raises the length by 256.
    auto longerThanItsRecord = imageRecord(20000, Layout::PIXELS_LAST);
    const auto* data = flatbuffers::GetSizePrefixedRoot<tfimage::Image>(longerThanItsRecord.data())->data();
    longerThanItsRecord[data->Data() - longerThanItsRecord.data() - 3] += 1; // 256 bytes more than there are
    // The geometry's offset pointing far past the record, with the pixels where they belong.
    auto brokenGeometry = imageRecord(20000, Layout::PIXELS_LAST);
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(
        flatbuffers::GetSizePrefixedRoot<tfimage::Image>(brokenGeometry.data()));
    // Finds the stored geometry offset field; its byte +3 is the top byte, so 0x7F points it about
    // 2 GB past the record.
    const auto geometryAt = static_cast<std::size_t>(
        table->GetAddressOf(tfimage::Image::VT_GEOMETRY) - brokenGeometry.data());
    brokenGeometry[geometryAt + 3] = 0x7F;
    struct Row {
        const char* name;
        std::vector<uint8_t> record;
        std::size_t samples;
    };
    // Expected sample counts are data bytes / 2: 20000 gives 10000, 20001 still gives 10000, 30
    // gives 15, and failing records give 0.
    const Row rows[] = {
        {"writer layout", imageRecord(20000, Layout::PIXELS_LAST), 10000},
        {"an odd last byte", imageRecord(20001, Layout::PIXELS_LAST), 10000},
        {"tables after the pixels", imageRecord(20000, Layout::TABLES_AFTER_PIXELS), 10000},
        {"tables past the first pages", imageRecord(20000, Layout::PALETTE_BEFORE_PIXELS), 10000},
        {"small record", imageRecord(30, Layout::PIXELS_LAST), 15},
        {"no data", imageRecord(0, Layout::NO_DATA), 0},
        {"data longer than its record", longerThanItsRecord, 0},
        {"a broken table beside whole pixels", brokenGeometry, 0},
    };
    std::vector<std::vector<uint8_t>> records;
    for (const Row& row : rows) {
        records.push_back(row.record);
    }
    const auto bytes = containerOf(dir, records);
    writeBytes(dir.file("layouts.rki"), bytes);
    auto file = Format::readFile(dir.file("layouts.rki"));
    auto memory = Format::readMemory(bytes.data(), bytes.size());
    ASSERT_NE(file, nullptr);
    ASSERT_NE(memory, nullptr);
    RecordSkeleton skeleton; // one for all: what a record leaves in it must not reach the next
    for (Reader* reader : {file.get(), memory.get()}) {
        ASSERT_EQ(reader->imagesCount(), std::size(rows));
        for (uint32_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(rows[i].name);
            const auto whole = reader->getImage(i);
            // Starting with three values checks that a read, failed or not, replaces the vector's
            // contents.
            std::vector<uint16_t> samples = {1, 2, 3};
            const tfimage::Image* root = reader->readImageSamples(i, skeleton, samples);
            // readImageSamples must fail exactly where getImage does.
            ASSERT_EQ(root != nullptr, whole != nullptr);
            EXPECT_EQ(samples.size(), rows[i].samples);
            if (whole == nullptr) {
                continue;
            }
            EXPECT_EQ(samples, samplesOf(*whole));
            ASSERT_NE(root->geometry(), nullptr);
            EXPECT_EQ(root->geometry()->width(), 7u);
            EXPECT_EQ(root->geometry()->height(), 9u);
            EXPECT_EQ(root->palette() != nullptr, whole->get()->palette() != nullptr);
        }
    }
}

// A skeleton reads as zeros again for the next record, whether little or all of it was
// written, and grows for a larger record.
TEST(Container, SkeletonIsClearedForTheNextRecord) {
    // After any ranges reported to written, the next prepare must hand back a buffer that reads
    // all zeros. In the second pass the write runs from offset 7 for (3 MiB − 7) bytes, up to the
    // buffer's last byte.
    RecordSkeleton skeleton;
    const auto allZero = [&] {
        return std::all_of(skeleton.data(), skeleton.data() + skeleton.size(), [](uint8_t b) { return b == 0; });
    };
    for (const uint32_t written : {100u, (3u << 20) - 7}) {
        SCOPED_TRACE(written);
        ASSERT_TRUE(skeleton.prepare(3u << 20));
        std::memset(skeleton.data() + 7, 0xFF, written);
        skeleton.written(7, written);
        std::memset(skeleton.data(), 0xEE, 2);
        skeleton.written(0, 2);
        ASSERT_TRUE(skeleton.prepare(3u << 20));
        EXPECT_TRUE(allZero());
    }
    std::memset(skeleton.data(), 0xFF, 16);
    skeleton.written(0, 16);
    // Preparing 5 MiB grows the buffer to that size, and the new part reads as zeros too.
    ASSERT_TRUE(skeleton.prepare(5u << 20));
    EXPECT_EQ(skeleton.size(), 5u << 20);
    EXPECT_TRUE(allZero());
}

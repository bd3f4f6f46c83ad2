/*
 * Unit tests for the rkilib header, image and footer records, built either with their writers or
 * with raw flatbuffers builders and read back through the matching readers. Each record is a
 * size-prefixed flatbuffer whose first four bytes are a little-endian length word; the helpers
 * here build such words, shorten records while keeping the word consistent, and run verify on
 * arbitrary bytes. The tests pin the bounds checkSize enforces, which default values are stored
 * and which are left absent, how broken framing, cut strings and vectors, and the verifier's table
 * limit make verify return -1, and how sample reads treat odd byte counts and bad destinations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "rkilib/FooterRecord.h"
#include "rkilib/HeaderRecord.h"
#include "rkilib/ImageRecord.h"
#include "rkilib/Writer.h"

using namespace rkilib;

namespace {

// Little-endian, low byte first: 1020 (0x3FC) gives {0xFC, 0x03, 0x00, 0x00}.
std::vector<uint8_t> lengthWord(uint32_t length) {
    return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 24)};
}

std::vector<uint8_t> bytesOf(const uint8_t* buffer, uint32_t size) {
    return {buffer, buffer + size};
}

// Copies the finished buffer including its size prefix when the builder was finished with
// FinishSizePrefixed.
std::vector<uint8_t> finished(flatbuffers::FlatBufferBuilder& builder) {
    return bytesOf(builder.GetBufferPointer(), builder.GetSize());
}

// Drops the last n bytes and rewrites the length word to match, so only the content is short.
std::vector<uint8_t> truncated(std::vector<uint8_t> record, std::size_t n) {
    // The record must hold at least n + 4 bytes, or the size arithmetic underflows.
    record.resize(record.size() - n);
    // A 24-byte record cut by 1 becomes 23 bytes whose word says 19, the content length without
    // the word itself.
    const auto word = lengthWord(static_cast<uint32_t>(record.size() - 4));
    std::copy(word.begin(), word.end(), record.begin());
    return record;
}

// ImageReader is loaded with set and the other readers with create; the result is verify's code,
// which the tests expect to be 0 or -1.
template <typename Holder>
int verifyBytes(const std::vector<uint8_t>& bytes) {
    Holder holder;
    if constexpr (std::is_same_v<Holder, ImageReader>) {
        holder.set(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else {
        holder.create(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    return holder.verify();
}

// CheckField is true only when the vtable holds the slot, so it tells a stored value from a
// default that merely reads back the same.
bool hasField(const void* table, flatbuffers::voffset_t slotOffset) {
    return static_cast<const flatbuffers::Table*>(table)->CheckField(slotOffset);
}

// Fills every header table the writer offers, with image first set to 0, and fails the test unless
// finish returns 0.
std::vector<uint8_t> managerLikeHeader(HeaderWriter& header) {
    header.setGeneral({1, 2, 3}, 1700000000000ull, tfheader::Origin::Camera, tfheader::Type::ThermalImages);
    header.setSensor("PICO640", {7, 8, 9});
    header.setCore("ZNT-640", 640, 480, {1, 2, 3}, "SN-1", "AN-2");
    header.setSoftware("Kelvidesk", {1, 2, 3}, 1700000000001ull);
    header.setImage(0, 1);
    EXPECT_EQ(header.finish(), 0);
    return bytesOf(header.getBuffer(), header.getSize());
}

} // namespace

// checkSize returns the whole record size, length word plus 4, or 0 when the length is out of
// range. A header accepts lengths 1 to 1019, so at most 1023 bytes; images and footers accept 1 to
// 0x3ffffffb, so at most 0x3fffffff. 0xffffffff gives 0 instead of wrapping to 3.
TEST(ContainerRecords, CheckSizeBounds) {
    struct Row {
        uint32_t length;
        uint32_t header;
        uint32_t record;
    };
    const Row rows[] = {
        {0, 0, 0},
        {1, 5, 5},
        {1019, 1023, 1023},
        {1020, 0, 1024},
        {0x3ffffffb, 0, 0x3fffffff},
        {0x3ffffffc, 0, 0},
        {0xffffffff, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        const auto word = lengthWord(row.length);
        EXPECT_EQ(HeaderReader::checkSize(word.data()), row.header);
        EXPECT_EQ(ImageReader::checkSize(word.data()), row.record);
        EXPECT_EQ(FooterReader::checkSize(word.data()), row.record);
    }
}

// updateFinishedFooter rewrites the footer offset and size inside an already finished buffer, so
// the header keeps its length and every other field.
TEST(ContainerHeader, PatchedFooterLocationReadsBackWithTheSameLength) {
    HeaderWriter header;
    const auto before = managerLikeHeader(header);
    header.updateFinishedFooter(12345, 40);
    const auto after = bytesOf(header.getBuffer(), header.getSize());
    ASSERT_EQ(after.size(), before.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        changed += after[i] != before[i];
    }
    EXPECT_LE(changed, 12u); // only the two patched fields

    HeaderReader reader;
    reader.create(after.data(), static_cast<uint32_t>(after.size()));
    ASSERT_EQ(reader.verify(), 0);
    EXPECT_EQ(reader.getSize(), after.size());
    const auto* root = reader.get();
    EXPECT_EQ(root->footer()->offset(), 12345u);
    EXPECT_EQ(root->footer()->size(), 40u);
    EXPECT_EQ(root->core()->name()->str(), "ZNT-640");
    EXPECT_EQ(root->software()->name()->str(), "Kelvidesk");
    EXPECT_EQ(root->general()->origin(), tfheader::Origin::Camera);
    EXPECT_EQ(reader.getVersion(), (std::vector<uint32_t>{1, 2, 3}));
    // Zeros are stored, not merely defaulted.
    EXPECT_TRUE(hasField(root->image(), tfheader::Image::VT_FIRST));
    EXPECT_EQ(root->image()->first(), 0u);
    EXPECT_EQ(root->image()->second(), 1u);
}

// A writer with nothing set still finishes and verifies: no top-level slot is stored except the
// footer table, whose offset is stored even at zero.
TEST(ContainerHeader, MinimalAndRepeatedTables) {
    HeaderWriter empty;
    ASSERT_EQ(empty.finish(), 0);
    HeaderReader reader;
    reader.create(empty.getBuffer(), empty.getSize());
    ASSERT_EQ(reader.verify(), 0);
    const auto* root = reader.get();
    // The slot's vtable offset is 4 + 2 × slot, so this checks offsets 4 through 16.
    for (flatbuffers::voffset_t slot = 0; slot < 7; ++slot) {
        EXPECT_FALSE(hasField(root, static_cast<flatbuffers::voffset_t>(4 + 2 * slot))) << slot;
    }
    ASSERT_NE(root->footer(), nullptr);
    EXPECT_TRUE(hasField(root->footer(), tfheader::FooterLocation::VT_OFFSET));
    EXPECT_EQ(root->footer()->offset(), 0u);
    EXPECT_TRUE(reader.getVersion().empty()); // no general table

    // The second setSensor replaces the first, and passing an explicit length keeps the embedded
    // NUL of the 6-byte name.
    HeaderWriter twice;
    twice.setSensor("first", {1});
    twice.setSensor(std::string("sec\0nd", 6), {2});
    // An empty version list makes getVersion empty, just as a missing general table does and as a
    // reader with nothing loaded does.
    twice.setGeneral({}, 0, tfheader::Origin::Unknown, tfheader::Type::Unknown);
    twice.finish();
    reader.create(twice.getBuffer(), twice.getSize());
    ASSERT_EQ(reader.verify(), 0);
    EXPECT_EQ(reader.get()->sensor()->name()->str(), std::string("sec\0nd", 6));
    EXPECT_TRUE(reader.getVersion().empty()); // present but empty
    EXPECT_TRUE(HeaderReader().getVersion().empty());
}

// A 1100-character sensor name pushes the header past its 1023-byte limit; finish fails but
// getSize still reports the oversized length.
TEST(ContainerHeader, OversizedHeaderIsRefused) {
    HeaderWriter header;
    header.setSensor(std::string(1100, 'x'), {1, 2, 3});
    EXPECT_EQ(header.finish(), -1);
    EXPECT_GT(header.getSize(), 1023u);
}

// Each variant breaks one framing rule: a length word off by one, a zero root offset, a root
// offset whose top byte makes it negative as a signed value, a root offset equal to the buffer
// size, 8 bytes cut with the word left as it was, and no bytes at all. All three readers must
// reject every one.
TEST(ContainerRecords, VerifyRejectsBrokenFraming) {
    HeaderWriter header;
    const auto good = managerLikeHeader(header);
    ASSERT_EQ(verifyBytes<HeaderReader>(good), 0);

    auto badLength = good;
    badLength[0] ^= 1;
    auto zeroRoot = good;
    std::memset(zeroRoot.data() + 4, 0, 4);
    auto negativeRoot = good;
    negativeRoot[7] = 0x80;
    auto rootPastEnd = good;
    const auto far = lengthWord(static_cast<uint32_t>(good.size()));
    std::copy(far.begin(), far.end(), rootPastEnd.begin() + 4);
    const std::vector<uint8_t> cutShort(good.begin(), good.end() - 8);
    for (const auto& bytes : {badLength, zeroRoot, negativeRoot, rootPastEnd, cutShort, std::vector<uint8_t>{}}) {
        EXPECT_EQ(verifyBytes<HeaderReader>(bytes), -1);
        EXPECT_EQ(verifyBytes<ImageReader>(bytes), -1);
        EXPECT_EQ(verifyBytes<FooterReader>(bytes), -1);
    }
    // With a consistent length word, 4 to 7 bytes leave fewer than the 4 bytes a root offset needs
    // after the word.
    for (std::size_t size = 4; size <= 7; ++size) {
        auto tiny = lengthWord(static_cast<uint32_t>(size - 4));
        tiny.resize(size, 0);
        EXPECT_EQ(verifyBytes<ImageReader>(tiny), -1) << size;
    }
    // A reader with nothing loaded fails verification.
    EXPECT_EQ(HeaderReader().verify(), -1);
}

TEST(ContainerHeader, VerifyChecksStringsVectorsAndUnusedTables) {
    // A string built first lies at the end of the buffer; cutting its terminator breaks it.
    {
        flatbuffers::FlatBufferBuilder builder;
        const auto name = builder.CreateString("abcdefg"); // 4 + 7 + NUL, padded to 12
        const auto sensor = tfheader::CreateSensor(builder, name);
        // The sensor goes in the header's second argument while the first stays a null offset and
        // is left absent.
        builder.FinishSizePrefixed(tfheader::CreateHeader(builder, 0, sensor));
        const auto bytes = finished(builder);
        ASSERT_EQ(verifyBytes<HeaderReader>(bytes), 0);
        EXPECT_EQ(verifyBytes<HeaderReader>(truncated(bytes, 1)), -1);
    }
    {
        flatbuffers::FlatBufferBuilder builder;
        // The vector of three numbers is built first, so it ends the buffer; cutting 4 bytes
        // removes its last element and breaks its bounds.
        const auto numbers = builder.CreateVector(std::vector<uint32_t>{1, 2, 3});
        const auto core = tfheader::CreateCore(builder, 0, 0, 0, numbers);
        builder.FinishSizePrefixed(tfheader::CreateHeader(builder, 0, 0, core));
        const auto bytes = finished(builder);
        ASSERT_EQ(verifyBytes<HeaderReader>(bytes), 0);
        EXPECT_EQ(verifyBytes<HeaderReader>(truncated(bytes, 4)), -1);
    }
    {
        flatbuffers::FlatBufferBuilder builder;
        // ForceDefaults makes the builder store fields even when they equal their defaults.
        builder.ForceDefaults(true);
        const auto sequence = tfheader::CreateSequence(builder, 1, 2, 3, 0x1122334455667788ull);
        const auto text = builder.CreateString("t");
        const auto numbers = builder.CreateVector(std::vector<uint32_t>{4});
        // One string offset fills three camera fields; sharing a string is valid for the verifier.
        const auto camera = tfheader::CreateCamera(builder, text, text, text, numbers);
        builder.FinishSizePrefixed(tfheader::CreateHeader(builder, 0, 0, 0, camera, 0, 0, sequence));
        const auto bytes = finished(builder);
        EXPECT_EQ(verifyBytes<HeaderReader>(bytes), 0);
        // The sequence table was built first, so its wide number ends the buffer.
        EXPECT_EQ(verifyBytes<HeaderReader>(truncated(bytes, 4)), -1);
    }
}

// A width of 0 equals the default and is left absent, yet reads back as 0; the sensor table exists
// even though every value passed is a default.
TEST(ContainerImage, DefaultsAreAbsentAndSamplesComeBack) {
    ImageWriter writer;
    const std::vector<uint8_t> data = {1, 0, 2, 0, 3};
    writer.setGeometry(0, 2, 2, tfimage::DataType::UInt16, Writer::getCurrentEndianness());
    writer.setSensor(0, false, false, 0, 0, 0, 0, false, 0, 0, 0, 0, 0, 0);
    // Five bytes 1,0,2,0,3 read as the 16-bit samples 1 and 2; the trailing 3 survives only in the
    // byte read, which returns 5.
    writer.setData(data.data(), data.size());
    ASSERT_EQ(writer.finish(), 0);
    EXPECT_EQ(writer.getTimestamp(), 0u);

    ImageReader reader;
    reader.set(writer.getBuffer(), writer.getSize());
    ASSERT_EQ(reader.verify(), 0);
    const auto* root = reader.get();
    EXPECT_FALSE(hasField(root->geometry(), tfimage::Geometry::VT_WIDTH));
    EXPECT_EQ(root->geometry()->width(), 0u);
    EXPECT_EQ(root->geometry()->endianness(), tfimage::Endianness::Little);
    ASSERT_NE(root->sensor(), nullptr); // present though every field is a default
    EXPECT_FALSE(hasField(root->sensor(), tfimage::Sensor::VT_FRAMERATE));
    EXPECT_EQ(root->information(), nullptr);
    EXPECT_EQ(reader.getTimestamp(), 0u);

    std::vector<uint16_t> samples;
    reader.get(samples);
    EXPECT_EQ(samples, (std::vector<uint16_t>{1, 2})); // odd byte dropped
    std::unique_ptr<uint16_t[]> words;
    EXPECT_EQ(reader.get(words), 2u);
    std::unique_ptr<uint8_t[]> bytes;
    ASSERT_EQ(reader.get(bytes), 5u);
    EXPECT_EQ(bytes[4], 3);
    uint16_t destination[3] = {9, 9, 9};
    // No count is accepted for this 5-byte record, including 0 and one near 2^31, and a refused
    // read leaves the destination as it was.
    for (uint32_t count : {0u, 2u, 3u, 0x80000002u}) {
        EXPECT_EQ(reader.get(destination, count), -1) << count;
    }
    EXPECT_EQ(destination[0], 9);
}

// setData with no bytes still stores an empty vector, so data() is non-null; setInformation(77)
// sets the timestamp seen by both writer and reader.
TEST(ContainerImage, EmptyDataTimestampAndMissingData) {
    ImageWriter writer;
    writer.setData(nullptr, 0);
    writer.setInformation(77);
    writer.finish();
    EXPECT_EQ(writer.getTimestamp(), 77u);
    ImageReader reader;
    reader.set(writer.getBuffer(), writer.getSize());
    ASSERT_EQ(reader.verify(), 0);
    EXPECT_EQ(reader.getTimestamp(), 77u);
    ASSERT_NE(reader.get()->data(), nullptr);
    // The sample vector starts non-empty, so the read must clear it rather than append.
    std::vector<uint16_t> samples{1};
    reader.get(samples);
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(reader.get(static_cast<uint16_t*>(nullptr), 0), 0);

    // When setData is never called, sample reads still give an empty result and a count of 0.
    ImageWriter noData;
    noData.finish();
    reader.set(noData.getBuffer(), noData.getSize());
    ASSERT_EQ(reader.verify(), 0);
    reader.get(samples);
    EXPECT_TRUE(samples.empty());
    std::unique_ptr<uint16_t[]> words;
    EXPECT_EQ(reader.get(words), 0u);
}

// The table holds only a field at vtable offset 22, slot index 9, and verify still accepts it.
TEST(ContainerImage, UnknownSlotStillVerifies) {
    flatbuffers::FlatBufferBuilder builder;
    const auto start = builder.StartTable();
    builder.AddElement<uint32_t>(4 + 2 * 9, 42, 0);
    builder.FinishSizePrefixed(flatbuffers::Offset<tfimage::Image>(builder.EndTable(start)));
    EXPECT_EQ(verifyBytes<ImageReader>(finished(builder)), 0);
}

// Even an empty footer stores its map vector, so getMap is non-null with size 0.
TEST(ContainerFooter, EntriesInOrderWithZerosAbsent) {
    FooterWriter empty;
    empty.finish();
    FooterReader reader;
    reader.create(empty.getBuffer(), empty.getSize());
    ASSERT_EQ(reader.verify(), 0);
    ASSERT_NE(reader.getMap(), nullptr);
    EXPECT_EQ(reader.getMap()->size(), 0u);

    FooterWriter writer;
    // An all-zero entry leaves offset and timeDelta absent, while 1 << 40 shows that entry offsets
    // carry more than 32 bits.
    writer.addMap(0, 0, 0, tffooter::Type::Image);
    writer.addMap(1ull << 40, 100, 7, tffooter::Type::Image);
    writer.finish();
    reader.create(writer.getBuffer(), writer.getSize());
    ASSERT_EQ(reader.verify(), 0);
    const auto* map = reader.getMap();
    ASSERT_EQ(map->size(), 2u);
    EXPECT_FALSE(hasField(map->Get(0), tffooter::MapEntry::VT_TIMEDELTA));
    EXPECT_FALSE(hasField(map->Get(0), tffooter::MapEntry::VT_OFFSET));
    EXPECT_EQ(map->Get(0)->size(), 0u);
    EXPECT_EQ(map->Get(1)->offset(), 1ull << 40);
    EXPECT_EQ(map->Get(1)->size(), 100u);
    EXPECT_EQ(map->Get(1)->timeDelta(), 7u);
    EXPECT_EQ(map->Get(1)->type(), tffooter::Type::Image);

    // Length taken from elsewhere disagreeing with the size prefix.
    std::vector<uint8_t> longer = bytesOf(writer.getBuffer(), writer.getSize());
    // Four zero bytes make the buffer longer than its size prefix says, so verify must fail.
    longer.resize(longer.size() + 4, 0);
    EXPECT_EQ(verifyBytes<FooterReader>(longer), -1);
}

// The entry gets offset 10, size 20, a zero time delta and a reserved sub-table, which verifies
// and reads back.
TEST(ContainerFooter, ReservedSubTableVerifies) {
    flatbuffers::FlatBufferBuilder builder;
    const auto reserved = tffooter::CreateReserved(builder, 1, 2);
    const auto entry = tffooter::CreateMapEntry(builder, 10, 20, 0, tffooter::Type::Image, reserved);
    const std::vector<flatbuffers::Offset<tffooter::MapEntry>> entries = {entry};
    builder.FinishSizePrefixed(tffooter::CreateFooter(builder, builder.CreateVector(entries)));
    FooterReader reader;
    reader.create(builder.GetBufferPointer(), builder.GetSize());
    ASSERT_EQ(reader.verify(), 0);
    EXPECT_EQ(reader.getMap()->Get(0)->size(), 20u);
    EXPECT_EQ(reader.getMap()->Get(0)->reserved()->reserved1(), 2u);
}

// 999,999 entries plus the root make 1,000,000 tables, one more entry goes past the verifier's
// limit; each run builds a footer with about a million entries.
TEST(ContainerFooter, TableLimitOfTheVerifier) {
    // The root counts as a table too: 999,999 entries are the most that verify.
    for (const uint32_t entries : {999999u, 1000000u}) {
        FooterWriter writer;
        for (uint32_t i = 0; i < entries; ++i) {
            writer.addMap(i, 1, 0, tffooter::Type::Image);
        }
        writer.finish();
        FooterReader reader;
        reader.create(writer.getBuffer(), writer.getSize());
        EXPECT_EQ(reader.verify(), entries == 999999u ? 0 : -1) << entries;
    }
}

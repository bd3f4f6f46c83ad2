/*
 * Drives CameraModel straight through handle() with hex-written payloads and checks each answer as
 * one "status: payload" string, so a test row reads like the bytes on the wire. The tests cover
 * region and access-size checks, flash bursts and their resends, file requests against the model's
 * FileStore, bus requests against a bus device, and one sweep over every named personality. Most
 * tests build a fresh model from a test personality, so no state carries from one test to the
 * next. Within a test, requests share one model, so each expectation depends on the requests
 * before it.
 */
#include "tests/sim/CameraModel.h"
#include "tests/sim/HostPort.h"
#include "tests/sim/WireFrame.h"

#include <gtest/gtest.h>

using sim::CameraModel;
using sim::test::hex;
namespace st = sim::wire::status;

namespace {

// One request straight into the model: "status: payload".
std::string ask(CameraModel& model, uint8_t command, uint32_t address, const std::string& payload = "") {
    // hex() turns text such as "00 00 00 04" into bytes for the request, and turns the answer's
    // bytes back into text of the same form, so expected and actual strings can be compared
    // directly.
    const auto answer = model.handle(command, address, hex(payload));
    // Appended: GCC 12 takes "text" + a temporary string for an overlapping memcpy (-Wrestrict).
    std::string text = std::to_string(answer.status) + ":";
    // A failure answers only its status, for example "2:", while a success with data gives "0: 01
    // 02"; a bare OK gives just "0:".
    if (!answer.payload.empty()) {
        text += ' ';
        text += hex(answer.payload);
    }
    return text;
}

// Builds the expected text for an answer that carries no payload, the same form ask() produces for
// it.
std::string status(uint8_t code) {
    return std::to_string(code) + ":";
}

// One row of the access table: the request to send and the exact text ask() should return.
struct AccessRow {
    const char* name;
    // True selects the ZNT test personality and false the PLV one; their region maps differ, so
    // the same address can pass in one and fail in the other.
    bool znt;
    uint8_t command;
    uint32_t address;
    const char* payload;
    std::string answer;
};

} // namespace

// Each row checks one rule of checkAccess: alignment, the region's minimum and maximum access
// size, whether the region is writable, and whether the bytes stay inside the mapped address
// space.
TEST(CameraModelTest, AccessesKeepToTheRegionsAndTheirSizes) {
    // Worked cases: at 0x0040FFF8, 16 bytes would end at 0x00410008, past the map; at 0xFFFFFFFF,
    // one byte fits but two would run beyond 32 bits, so the request is refused rather than
    // wrapped.
    const std::vector<AccessRow> rows = {
        {"identification", true, 0x80, 0x00, "04", "0: 5A 4E 54 54"},
        {"status word", true, 0x80, 0x0C, "04", "0: 01 00 00 00"},
        {"size not a multiple of 4", true, 0x80, 0x10, "02", status(st::WRONG_ARGUMENT_COUNT)},
        {"address not a multiple of 4", true, 0x80, 0x12, "04", status(st::WRONG_ADDRESS)},
        {"above the region's packet size", true, 0x80, 0x10, "08", status(st::WRONG_ARGUMENT_COUNT)},
        {"byte register", true, 0x80, 0x100, "01", "0: 00"},
        {"two byte registers at once", true, 0x80, 0x100, "02", status(st::WRONG_ARGUMENT_COUNT)},
        {"past the end of the map", true, 0x80, 0x0040FFF8, "10", status(st::WRONG_ADDRESS)},
        {"read on across regions of one size", false, 0x80, 0x00, "10",
         "0: 50 4C 56 54 01 0A 00 00 01 00 00 00 00 00 00 00"},
        {"write on into the read-only status", false, 0x81, 0x04, "01 02 03 04 05", status(st::WRONG_ADDRESS)},
        {"write on across writable regions", false, 0x81, 0xB00, "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10",
         status(st::OK)},
        {"unmapped", true, 0x80, 0x1000, "04", status(st::WRONG_ADDRESS)},
        {"zero-length read", true, 0x80, 0x10, "00", status(st::WRONG_ARGUMENT_COUNT)},
        {"read without its length", true, 0x80, 0x10, "", status(st::WRONG_ARGUMENT_COUNT)},
        {"erased flash", true, 0x80, 0x00100000, "08", "0: FF FF FF FF FF FF FF FF"},
        {"table memory, 8-byte aligned", true, 0x80, 0x00400008, "08", "0: 00 00 00 00 00 00 00 00"},
        {"table memory, 4-byte aligned", true, 0x80, 0x00400004, "08", status(st::WRONG_ADDRESS)},
        {"write to identification", true, 0x81, 0x00, "01 02 03 04", status(st::WRONG_ADDRESS)},
        {"flash write outside a burst", true, 0x81, 0x00100000, "01 02 03 04", status(st::FLASH_BURST_ERROR)},
        {"register write", true, 0x81, 0x10, "01 02 03 04", status(st::OK)},
        {"last byte of the address space", false, 0x80, 0xFFFFFFFF, "01", "0: 00"},
        {"past the address space", false, 0x80, 0xFFFFFFFF, "02", status(st::WRONG_ADDRESS)},
        {"128 bytes", false, 0x80, 0x1000, "80", "0: " + hex(std::vector<uint8_t>(128, 0))},
        {"129 bytes", false, 0x80, 0x1000, "81", status(st::WRONG_ARGUMENT_COUNT)},
        {"flash burst on plain memory", false, 0x82, 0x1000, "00 00 00 01", status(st::FLASH_BURST_ERROR)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh model per row keeps rows independent, because writes such as the register write
        // would otherwise change the reads of later rows.
        CameraModel model(row.znt ? sim::zntTestPersonality() : sim::plvTestPersonality());
        EXPECT_EQ(ask(model, row.command, row.address, row.payload), row.answer);
    }
}

// A burst: start with a word count, data in order up to that count, end at the start
// address. A resent last packet and a resent end are taken again, as after lost answers.
TEST(CameraModelTest, FlashBurstTakesDataInOrderWithinOneSector) {
    CameraModel model(sim::zntTestPersonality());
    const uint32_t sector = 0x00110000;
    // Five words is 20 bytes from sector - 16, so the burst would end 4 bytes into the next
    // sector; the start is refused and no burst stays open.
    EXPECT_EQ(ask(model, 0x82, sector - 16, "00 00 00 05"), status(st::FLASH_BURST_ERROR)); // crosses
    EXPECT_FALSE(model.isBurstOpen());
    // Four words is 16 bytes, ending exactly at the sector boundary.
    EXPECT_EQ(ask(model, 0x82, sector - 16, "00 00 00 04"), status(st::OK));
    // Nothing has been written yet, so data must begin at the burst's start; data at sector - 8
    // leaves a gap and is refused.
    EXPECT_EQ(ask(model, 0x81, sector - 8, "01 02 03 04 05 06 07 08"), status(st::FLASH_BURST_ERROR)); // gap
    EXPECT_EQ(ask(model, 0x81, sector - 16, "01 02 03 04 05 06 07 08"), status(st::OK));
    // Same address and size as the last packet, so it is taken again without advancing the written
    // count.
    EXPECT_EQ(ask(model, 0x81, sector - 16, "01 02 03 04 05 06 07 08"), status(st::OK)); // resent
    // Twelve bytes at sector - 8 would bring the total to 20 of the 16 announced.
    EXPECT_EQ(ask(model, 0x81, sector - 8, "11 12 13 14 15 16 17 18 19 1A 1B 1C"), status(st::FLASH_BURST_ERROR));
    EXPECT_EQ(ask(model, 0x81, sector - 8, "11 12 13 14 15 16 17 18"), status(st::OK));
    // An end that does not name the start address is refused and also closes the burst, as the
    // next check shows.
    EXPECT_EQ(ask(model, 0x83, sector, ""), status(st::FLASH_BURST_ERROR)); // not the start address
    EXPECT_FALSE(model.isBurstOpen());
    // The 16 written bytes are kept; the first 4 bytes of the next sector still read as erased FF.
    EXPECT_EQ(hex(model.peek(sector - 16, 20)),
              "01 02 03 04 05 06 07 08 11 12 13 14 15 16 17 18 FF FF FF FF");

    EXPECT_EQ(ask(model, 0x82, sector, "00 00 00 02"), status(st::OK));
    EXPECT_EQ(ask(model, 0x81, sector, "AA BB CC DD"), status(st::OK));
    // Only one of two announced words arrived, so the end fails.
    EXPECT_EQ(ask(model, 0x83, sector, ""), status(st::FLASH_BURST_ERROR)); // 4 of 8 bytes
    // A new start replaces an unfinished burst: the host resends a failed sector so.
    EXPECT_EQ(ask(model, 0x82, sector, "00 00 00 02"), status(st::OK));
    // A second start at the same place is accepted as well, and the written count goes back to
    // zero.
    EXPECT_EQ(ask(model, 0x82, sector, "00 00 00 02"), status(st::OK));
    EXPECT_EQ(ask(model, 0x81, sector, "01 01 01 01 02 02 02 02"), status(st::OK));
    // The burst announced 8 bytes and all 8 are in, so 4 more at sector + 8 exceed the count.
    EXPECT_EQ(ask(model, 0x81, sector + 8, "03 03 03 03"), status(st::FLASH_BURST_ERROR)); // beyond the count
    EXPECT_EQ(ask(model, 0x83, sector, ""), status(st::OK));
    // The model remembers the start of the burst it last closed, so a repeated end for that same
    // start is answered OK again.
    EXPECT_EQ(ask(model, 0x83, sector, ""), status(st::OK)); // resent end
    // After an end, only the just-closed start address is accepted again.
    EXPECT_EQ(ask(model, 0x83, sector + 4, ""), status(st::FLASH_BURST_ERROR));

    // A count of zero words, an unaligned start, an address outside any region, a burst running
    // past the flash (0x002FFFFC plus 8 bytes), and a count shorter than 4 bytes are each refused
    // with their own status.
    EXPECT_EQ(ask(model, 0x82, sector, "00 00 00 00"), status(st::FLASH_BURST_ERROR));
    EXPECT_EQ(ask(model, 0x82, sector + 2, "00 00 00 01"), status(st::FLASH_BURST_ERROR));
    EXPECT_EQ(ask(model, 0x82, 0x00300000, "00 00 00 01"), status(st::WRONG_ADDRESS));
    EXPECT_EQ(ask(model, 0x82, 0x002FFFFC, "00 00 00 02"), status(st::FLASH_BURST_ERROR)); // past the flash
    EXPECT_EQ(ask(model, 0x82, sector, "00 00"), status(st::WRONG_ARGUMENT_COUNT));
}

namespace {

// Turns a path into the hex text of its characters, so it can travel as a request payload.
std::string text(const std::string& s) {
    return hex(std::vector<uint8_t>(s.begin(), s.end()));
}

} // namespace

// The requests share one model, so the directory made first and the file written later are what
// the listing and delete steps further down see.
TEST(CameraModelTest, FileCommandsWorkOnTheFileStore) {
    CameraModel model(sim::plvTestPersonality());
    EXPECT_EQ(ask(model, 0x97, 0, text("/presets")), status(st::OK));
    // Making a directory that already exists fails.
    EXPECT_EQ(ask(model, 0x97, 0, text("/presets")), status(st::FILE_ERROR));
    EXPECT_EQ(ask(model, 0x97, 0, text("/a/b")), status(st::FILE_ERROR)); // no parent
    EXPECT_EQ(ask(model, 0x90, 0x1, text("presets")), status(st::FILE_ERROR)); // relative
    EXPECT_EQ(ask(model, 0x90, 0x1, text("/missing")), status(st::FILE_ERROR));
    // With no file open, reads and closes answer FILE_NOT_OPEN rather than FILE_ERROR.
    EXPECT_EQ(ask(model, 0x92, 0, "10"), status(st::FILE_NOT_OPEN));
    EXPECT_EQ(ask(model, 0x91, 0, ""), status(st::FILE_NOT_OPEN));

    // Replace, write, and a second open while one is open.
    model.files().writeFile("/presets/3", hex("09 09 09 09 09"));
    // The file held five bytes, but this open answers size 0, so its old content is gone before
    // the write.
    EXPECT_EQ(ask(model, 0x90, 0x502, text("/presets/3")), "0: 00 00 00 00");
    EXPECT_EQ(ask(model, 0x90, 0x1, text("/presets/3")), status(st::FILE_ERROR));
    // A read on a file opened for writing is refused; the write that follows still succeeds.
    EXPECT_EQ(ask(model, 0x92, 0, "10"), status(st::FILE_ERROR)); // opened for writing
    EXPECT_EQ(ask(model, 0x93, 0, "01 02 03"), status(st::OK));
    EXPECT_EQ(ask(model, 0x91, 0, ""), status(st::OK));
    // This open answers the current size 3, and the bytes written next land after them, giving the
    // five bytes checked below.
    EXPECT_EQ(ask(model, 0x90, 0x902, text("/presets/3")), "0: 03 00 00 00");
    EXPECT_EQ(ask(model, 0x93, 0, "04 05"), status(st::OK));
    EXPECT_EQ(ask(model, 0x91, 0, ""), status(st::OK));
    // A write is stored in the FileStore once the file is closed, not only in the request's
    // answer.
    EXPECT_EQ(hex(*model.files().readFile("/presets/3")), "01 02 03 04 05");

    // Reads give at most what is asked, then nothing at the end; seek and tell move.
    EXPECT_EQ(ask(model, 0x90, 0x1, text("/presets/3")), "0: 05 00 00 00");
    // With the file now opened for reading, a write is refused.
    EXPECT_EQ(ask(model, 0x93, 0, "01"), status(st::FILE_ERROR)); // opened for reading
    // A read returns at most the count asked: 2 of the 5 bytes, leaving the position at 2, as the
    // next request answers.
    EXPECT_EQ(ask(model, 0x92, 0, "02"), "0: 01 02");
    EXPECT_EQ(ask(model, 0x95, 0, ""), "0: 02 00 00 00");
    // Asking for 255 bytes at position 2 gives the remaining 3; a further read at the end answers
    // OK with no data.
    EXPECT_EQ(ask(model, 0x92, 0, "FF"), "0: 03 04 05");
    EXPECT_EQ(ask(model, 0x92, 0, "FF"), status(st::OK));
    // The address field carries a signed offset: 0xFFFFFFFE is -2, counted from the end when the
    // payload is 02.
    EXPECT_EQ(ask(model, 0x94, 0xFFFFFFFE, "02"), status(st::OK)); // 2 before the end
    EXPECT_EQ(ask(model, 0x92, 0, "FF"), "0: 04 05");
    // An offset of -1 from the start would move before the first byte and is refused.
    EXPECT_EQ(ask(model, 0x94, 0xFFFFFFFF, "00"), status(st::FILE_ERROR)); // before the start
    // The payload selects where the offset counts from, and 03 is not one of the accepted choices.
    EXPECT_EQ(ask(model, 0x94, 0, "03"), status(st::INCORRECT_VALUE));
    EXPECT_EQ(ask(model, 0x91, 0, ""), status(st::OK));

    // Listing: count, then type, name length, name, size (LE) per entry.
    EXPECT_EQ(ask(model, 0x90, 0, text("/presets/")), "0: 08 00 00 00");
    // The listing of /presets/ holds one entry: the count byte 1, type 1, name length 1, the name
    // "3" and size 5 as four bytes, 8 bytes in all, matching the size the open answered.
    EXPECT_EQ(ask(model, 0x92, 0, "FF"), "0: 01 01 01 " + text("3") + " 05 00 00 00");
    EXPECT_EQ(ask(model, 0x91, 0, ""), status(st::OK));
    // The root listing is 1 + 1 + 1 + 7 + 4 = 14 bytes (0x0E); the directory entry has type 2 and
    // size 0.
    EXPECT_EQ(ask(model, 0x90, 0x80000000, text("/")), "0: 0E 00 00 00");
    EXPECT_EQ(ask(model, 0x92, 0, "FF"), "0: 01 02 07 " + text("presets") + " 00 00 00 00");
    EXPECT_EQ(ask(model, 0x91, 0, ""), status(st::OK));
    // Opening a path that names a file with the listing form of open fails.
    EXPECT_EQ(ask(model, 0x90, 0, text("/presets/3")), status(st::FILE_ERROR)); // not a directory

    // A directory can be removed only after its file has gone; the root can never be removed.
    EXPECT_EQ(ask(model, 0x96, 0, text("/presets")), status(st::FILE_ERROR)); // not empty
    EXPECT_EQ(ask(model, 0x96, 0, text("/presets/3")), status(st::OK));
    EXPECT_EQ(ask(model, 0x96, 0, text("/presets")), status(st::OK));
    EXPECT_EQ(ask(model, 0x96, 0, text("/")), status(st::FILE_ERROR));
    // This request takes no payload, and any payload makes it fail with WRONG_ARGUMENT_COUNT.
    EXPECT_EQ(ask(model, 0x98, 0, ""), "0: 00 10 00 00 00 01 00 00");
    EXPECT_EQ(ask(model, 0x98, 0, "00"), status(st::WRONG_ARGUMENT_COUNT));
}

// The capacity is the block size times the block count: 4 × 1 = 4 bytes.
TEST(CameraModelTest, FileStoreRefusesWritesBeyondItsCapacity) {
    sim::Personality small = sim::plvTestPersonality();
    small.fileSystemBlockSize = 4;
    small.fileSystemBlockCount = 1;
    CameraModel model(small);
    EXPECT_EQ(ask(model, 0x90, 0x502, text("/f")), "0: 00 00 00 00");
    // Three bytes fit; two more would make 5 of 4 and are refused whole, while one more fills the
    // store exactly.
    EXPECT_EQ(ask(model, 0x93, 0, "01 02 03"), status(st::OK));
    EXPECT_EQ(ask(model, 0x93, 0, "04 05"), status(st::FILE_ERROR));
    EXPECT_EQ(ask(model, 0x93, 0, "04"), status(st::OK));
}

// In a bus payload, the first byte gives how many register-address bytes follow, then come the
// address and then the data or the read count.
TEST(CameraModelTest, BusCommandsReachTheBusDevice) {
    CameraModel model(sim::plvTestPersonality());
    EXPECT_EQ(ask(model, 0xA0, 0x50, "02 FF FE AA BB"), status(st::OK));
    // Reads back the two bytes written at register address FF FE of device 0x50.
    EXPECT_EQ(ask(model, 0xA1, 0x50, "02 FF FE 02"), "0: AA BB");
    // Reading 2 bytes from register address FF FF would run past the device's end.
    EXPECT_EQ(ask(model, 0xA1, 0x50, "02 FF FF 02"), status(st::BUS_ERROR)); // past the device
    EXPECT_EQ(ask(model, 0xA1, 0x51, "01 00 01"), status(st::BUS_ERROR));    // no such device
    // With a zero-length register address, the data goes to offset 0, as busPeek confirms.
    EXPECT_EQ(ask(model, 0xA0, 0x50, "00 77"), status(st::OK));              // no register address
    EXPECT_EQ(hex(model.busPeek(0x50, 0, 1)), "77");
    // An address length of 2 with only one byte following is too short; with exactly two bytes,
    // the write carries the address alone.
    EXPECT_EQ(ask(model, 0xA0, 0x50, "02 00"), status(st::WRONG_ARGUMENT_COUNT));
    EXPECT_EQ(ask(model, 0xA0, 0x50, "02 00 10"), status(st::OK)); // register address only
}

// Guards every named personality, also those added later: sane regions, and the status
// word where a read finds it.
TEST(CameraModelTest, EveryPersonalityServesItsStatusWord) {
    // An unknown name gives an empty result rather than a default personality.
    EXPECT_FALSE(sim::findPersonality("no-such-camera"));
    for (const auto& name : sim::personalityNames()) {
        SCOPED_TRACE(name);
        const auto personality = sim::findPersonality(name);
        ASSERT_TRUE(personality);
        EXPECT_EQ(personality->name, name);
        // Each region must have first ≤ last and 1 ≤ minAccess ≤ maxAccess ≤ 255.
        for (const auto& region : personality->regions) {
            SCOPED_TRACE(region.name);
            EXPECT_LE(region.first, region.last);
            EXPECT_GE(region.minAccess, 1u);
            EXPECT_GE(region.maxAccess, region.minAccess);
            EXPECT_LE(region.maxAccess, 255u);
        }
        CameraModel model(*personality);
        // A 4-byte read at the personality's status address must succeed and give statusValue in
        // little-endian order.
        const auto answer = model.handle(0x80, personality->statusAddress, std::vector<uint8_t>{4});
        ASSERT_EQ(answer.status, st::OK);
        // The top byte is widened to uint32_t before the shift by 24, so the shift never lands in
        // the sign bit of int.
        const uint32_t word = answer.payload[0] | answer.payload[1] << 8 | answer.payload[2] << 16 |
                              uint32_t{answer.payload[3]} << 24;
        EXPECT_EQ(word, personality->statusValue);
        // statusWord() must agree with the bytes a read returns.
        EXPECT_EQ(model.statusWord(), personality->statusValue);
    }
}

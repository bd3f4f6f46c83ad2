/*
 * Tests the PLV1280 file-backed properties, the palettes and dead-pixel lists, together with group
 * persistence, against a simulated core with its own file store. Local helpers build CBOR palette
 * files, some of them deliberately malformed, by chaining CborWriter calls or by splicing raw item
 * bytes. The tests store these files in the simulated store and compare the general and detail
 * messages of the readers' results. The PlvFiles fixture connects in SetUp and clears the recorded
 * frames, so frame counts cover only what a test does. Writes are checked both through properties
 * and through the direct read and write functions. PlvPersistence adds helpers that time the
 * core's saving and count polls of the dirty-flag word.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/PlvDeadPixelFiles.h"
#include "core/devices/plv1280/PlvPaletteFiles.h"
#include "core/properties/PropertyIdList.h"
#include "tests/devices/plv1280/PlvTestSupport.h"
#include "tests/sim/Fault.h"
#include "tests/sim/PlvFiles.h"
#include "tests/sim/WireFrame.h"

namespace core {
namespace {

using connection::MemorySpacePlv1280;
using plvtest::PlvFixture;
using plvtest::READ_COMMAND;
using sim::CborWriter;
using sim::PlvCore;
using Pixels = std::vector<PixelCoordinates>;

// These are the command bytes of file open and directory creation as recorded frames carry them,
// and the address an open-for-write frame carries.
constexpr uint8_t FILE_OPEN = 0x90;
constexpr uint8_t FILE_MKDIR = 0x97;
constexpr uint32_t OPEN_FOR_WRITE = 0x502;

// This is the reference palette for an index, built from the simulated core's own name and
// colours.
rkilib::Palette simPalette(uint32_t index) { return rkilib::Palette(sim::plvPaletteName(index), sim::plvPaletteColours(index)); }

// A palette file built head by head, with its parts open to spoiling.
std::vector<uint8_t> paletteFile(const std::vector<uint8_t>& data, bool withVersion = true,
                                 const std::string& name = "Iron") {
    CborWriter writer;
    // The map count follows withVersion, so a file without a version key is still a well-formed
    // map; the keys come in the order data, name, version.
    writer.map(withVersion ? 3 : 2).text("data").bytes(data).text("name").text(name);
    if (withVersion) {
        writer.text("version").unsignedInteger(0);
    }
    return writer.data();
}

// Each colour takes four bytes whose last byte is padding: byte 3, 7, 11 and so on is zero and
// every other byte is 0x11, so 1024 bytes make 256 colours.
std::vector<uint8_t> paletteData(size_t size) {
    std::vector<uint8_t> data(size, 0x11);
    for (size_t i = 3; i < size; i += 4) {
        data[i] = 0;
    }
    return data;
}

// A palette file with its "data" and "name" items as given, encoded.
std::vector<uint8_t> paletteFileOfItems(const std::vector<uint8_t>& data, const std::vector<uint8_t>& name) {
    // The raw bytes of the data and name values are spliced in after their keys, so those values
    // can be encodings CborWriter would never emit; the head still declares three pairs.
    CborWriter head;
    head.map(3).text("data");
    std::vector<uint8_t> file = head.data();
    file.insert(file.end(), data.begin(), data.end());
    CborWriter key;
    key.text("name");
    file.insert(file.end(), key.data().begin(), key.data().end());
    file.insert(file.end(), name.begin(), name.end());
    CborWriter version;
    version.text("version").unsignedInteger(0);
    file.insert(file.end(), version.data().begin(), version.data().end());
    return file;
}

std::string describe(const Result& result) {
    // Joins both messages so that one comparison checks both.
    return result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

class PlvFiles : public PlvFixture {
protected:
    void SetUp() override {
        PlvFixture::SetUp();
        // Every test starts connected, with the frames of connecting cleared.
        ASSERT_TRUE(connect().isOk());
        camera->clearFrames();
    }

    connection::IDeviceInterface* device() { return set->getDeviceInterface(); }

    // A frame counts when its command matches and its whole payload equals the path, and when an
    // address is given, the frame's address matches as well.
    size_t framesWithPath(uint8_t command, const std::string& path, std::optional<uint32_t> address = {}) const {
        size_t count = 0;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            count += frame.command == command && std::string(frame.payload.begin(), frame.payload.end()) == path &&
                             (!address || frame.address == *address)
                         ? 1
                         : 0;
        }
        return count;
    }

    // Reconnects with the core in admin or user mode.
    void loginAs(bool admin) {
        act([admin](PlvCore& core, sim::CameraControl& control) { core.setAdmin(control, admin); });
        ASSERT_TRUE(connect().isOk());
        // After the reconnect, the device type must follow the admin flag.
        ASSERT_EQ(deviceType(), admin ? DevicesPlv1280::MAIN_ADMIN : DevicesPlv1280::MAIN_USER);
    }

    template <typename T>
    OptionalResult<T> value(PropertyId id) {
        auto transaction = set->createPropertiesTransaction();
        return transaction.getValue<T>(id);
    }

    template <typename T>
    std::pair<VoidResult, VoidResult> write(PropertyId id, const T& v) {
        auto transaction = set->createPropertiesTransaction();
        const VoidResult accepted = transaction.setValue<T>(id, v);
        return {accepted, transaction.getLastWriteResult(id)};
    }
};

// ---- palettes ----

TEST_F(PlvFiles, PalettesReadAndWriteTheirIndexedFile) {
    const auto user2 = value<rkilib::Palette>(PropertyIdList::getPaletteCurrentId(15));
    ASSERT_TRUE(user2.hasOkValue()) << describe(*user2);
    EXPECT_EQ(user2->getValue(), simPalette(15));
    // A single open of the indexed file served the read.
    EXPECT_EQ(framesWithPath(FILE_OPEN, "/palettes/15.cbor"), 1u);

    // Factory palettes are writable in user mode too.
    ASSERT_EQ(deviceType(), DevicesPlv1280::MAIN_USER);
    rkilib::Palette written = simPalette(7);
    written.setName("Glow");
    camera->clearFrames();
    // Palette 0 is a factory slot, written here in user mode.
    const auto [accepted, result] = write(PropertyIdList::getPaletteCurrentId(0), written);
    EXPECT_TRUE(accepted.isOk()) << describe(accepted);
    EXPECT_TRUE(result.isOk()) << describe(result);
    // Keys "data", "name", "version"; version the single byte 0; a zero after every colour.
    EXPECT_EQ(camera->readFile("/palettes/0.cbor"), sim::plvPaletteDocument("Glow", sim::plvPaletteColours(7)));
    EXPECT_EQ(value<rkilib::Palette>(PropertyIdList::getPaletteCurrentId(0))->getValue(), written);
    // Frames were cleared before the write, so this one open is the write's own; reading the value
    // back opened nothing.
    EXPECT_EQ(framesWithPath(FILE_OPEN, "/palettes/0.cbor"), 1u); // kept, not read back
    // The palettes directory exists, so no directory is created.
    EXPECT_EQ(framesWithPath(FILE_MKDIR, "/palettes"), 0u);
    // The direct reader goes to the file itself and gets back what was written.
    EXPECT_EQ(readPlvPaletteCbor(device(), 0, controller()).getValue(), written);
}

TEST_F(PlvFiles, PaletteFilesThatBreakTheFormatAreRefused) {
    std::vector<uint8_t> padded = paletteData(1024);
    // Byte 1023 is padding: 1023 / 4 = 255 and 1023 % 4 = 3, hence the error's colour index 255.
    padded[1023] = 1;
    CborWriter extraKey;
    // An unknown key and version 3 must still read, as its case expects.
    extraKey.map(4).text("comment").text("kept").text("data").bytes(paletteData(1024)).text("name").text("Iron")
        .text("version").unsignedInteger(3);
    CborWriter textData;
    textData.map(3).text("data").text("red").text("name").text("Iron").text("version").unsignedInteger(0);
    CborWriter noData;
    noData.map(2).text("name").text("Iron").text("version").unsignedInteger(0);
    CborWriter root;
    root.array(0);
    // The map and 63 arrays inside it: as deep as a document may go.
    CborWriter deepKey;
    // The extra key's value sits 63 arrays deep inside the map, and the read must succeed.
    deepKey.map(4).text("data").bytes(paletteData(1024)).text("deep");
    for (int level = 1; level < 64; ++level) {
        deepKey.array(1);
    }
    deepKey.unsignedInteger(0).text("name").text("Iron").text("version").unsignedInteger(0);
    // Well-formed, and deep enough to overflow the stack of a reader without a bound.
    CborWriter tooDeep;
    // The error names 64 levels, so the reader stops at that depth long before the 100000th.
    for (int level = 0; level < 100000; ++level) {
        tooDeep.array(1);
    }
    tooDeep.unsignedInteger(0);
    // Indefinite-length strings each the one chunk of the one around it: not CBOR at
    // all, and a reader that follows them recurses once per level.
    CborWriter dataItem;
    dataItem.bytes(paletteData(1024));
    CborWriter nameItem;
    nameItem.text("Iron");
    std::vector<uint8_t> nestedName(60000, 0x7F);
    nestedName.push_back(0x60);
    nestedName.insert(nestedName.end(), 60000, 0xFF);
    std::vector<uint8_t> nestedData(60000, 0x5F);
    nestedData.push_back(0x40);
    nestedData.insert(nestedData.end(), 60000, 0xFF);
    // The data in two chunks of 512 bytes, the name "Iré" as "Ir" and "é".
    std::vector<uint8_t> chunkedData{0x5F};
    for (int chunk = 0; chunk < 2; ++chunk) {
        CborWriter half;
        half.bytes(paletteData(512));
        chunkedData.insert(chunkedData.end(), half.data().begin(), half.data().end());
    }
    chunkedData.push_back(0xFF);
    const std::vector<uint8_t> chunkedName{0x7F, 0x62, 'I', 'r', 0x62, 0xC3, 0xA9, 0xFF};
    const std::vector<uint8_t> splitName{0x7F, 0x63, 'I', 'r', 0xC3, 0x61, 0xA9, 0xFF};
    // A whole palette under a map count of 2^64-1, closed by a break as if indefinite.
    CborWriter noCount;
    noCount.map(UINT64_MAX).text("data").bytes(paletteData(1024)).text("name").text("Iron").text("version")
        .unsignedInteger(0);
    std::vector<uint8_t> uncounted = noCount.data();
    uncounted.push_back(0xFF);
    // Both nested-string cases expect this message.
    const std::string chunkError =
        "CBOR conversion error! / CBOR string chunk is not a definite-length string of the same type";
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        // An empty expected text means the file must read without error.
        std::string expected; // "" reads
    };
    const Case cases[] = {
        {"1020 bytes of data", paletteFile(paletteData(1020)),
         "Invalid PLV palette CBOR! / data size: 1020 expected: 1024"},
        {"padding byte of colour 255", paletteFile(padded),
         "Invalid PLV palette CBOR! / nonzero padding byte at color index 255"},
        {"no version", paletteFile(paletteData(1024), false), "Invalid PLV palette CBOR! / missing key: version"},
        {"name not UTF-8", paletteFile(paletteData(1024), true, "Iron\xC3("),
         "CBOR conversion error! / CBOR text string is not valid UTF-8"},
        {"100000 nested arrays", tooDeep.data(), "CBOR conversion error! / CBOR nesting deeper than 64 levels"},
        {"name in 60000 nested indefinite texts", paletteFileOfItems(dataItem.data(), nestedName), chunkError},
        {"data in 60000 nested indefinite byte strings", paletteFileOfItems(nestedData, nameItem.data()),
         chunkError},
        {"name chunks that split a character", paletteFileOfItems(dataItem.data(), splitName),
         "CBOR conversion error! / CBOR text string is not valid UTF-8"},
        {"data and name in chunks", paletteFileOfItems(chunkedData, chunkedName), ""},
        {"map of 2^64-1 pairs before a break", uncounted,
         "CBOR conversion error! / CBOR map count exceeds the bytes left"},
        {"empty name", paletteFile(paletteData(1024), true, ""), "Invalid PLV palette CBOR! / name is empty"},
        {"data as text", textData.data(), "Invalid PLV palette CBOR! / data is not a CBOR byte string"},
        {"no data", noData.data(), "Invalid PLV palette CBOR! / missing key: data"},
        {"root an array", root.data(), "Invalid PLV palette CBOR! / root is not an object"},
        {"another key, another version", extraKey.data(), ""},
        {"a key nested 64 deep", deepKey.data(), ""},
    };
    // Each case overwrites palette 3 and reads it with readPlvPaletteCbor, with no property value
    // in between.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->writeFile("/palettes/3.cbor", c.file);
        const auto read = readPlvPaletteCbor(device(), 3, controller());
        EXPECT_EQ(read.isOk() ? std::string() : describe(read), c.expected);
    }
}

TEST_F(PlvFiles, PaletteWriteMakesTheMissingDirectoryOnceAndNeverAfterACancel) {
    startCore([] {
        sim::PlvCoreOptions options;
        // The core starts without its palettes directory.
        options.files.palettes = false;
        return options;
    }());
    ASSERT_TRUE(connect().isOk());
    camera->clearFrames();
    const auto [accepted, result] = write(PropertyIdList::getPaletteCurrentId(14), simPalette(2));
    EXPECT_TRUE(accepted.isOk());
    EXPECT_TRUE(result.isOk()) << describe(result);
    // The open for write is made twice and the directory is created once, so a failed open leads
    // to creating the directory and retrying.
    EXPECT_EQ(framesWithPath(FILE_OPEN, "/palettes/14.cbor", OPEN_FOR_WRITE), 2u);
    EXPECT_EQ(framesWithPath(FILE_MKDIR, "/palettes"), 1u);
    EXPECT_EQ(camera->readFile("/palettes/14.cbor"),
              sim::plvPaletteDocument(sim::plvPaletteName(2), sim::plvPaletteColours(2)));

    camera->clearFrames();
    // The controller is taken before the notifier cancels, so it starts out cancelled.
    ProgressController cancelled = controller();
    notifier->cancelProgress();
    const VoidResult stopped = writePlvPaletteCbor(device(), 4, simPalette(4), cancelled);
    EXPECT_EQ(describe(stopped), "File write error! / User cancelled");
    EXPECT_TRUE(connection::hasDeviceErrorKind(stopped, connection::KIND_USER_CANCELLED));
    // A cancelled write stops after its first open, with no directory created and no retry.
    EXPECT_EQ(framesWithPath(FILE_OPEN, "/palettes/4.cbor", OPEN_FOR_WRITE), 1u);
    EXPECT_EQ(framesWithPath(FILE_MKDIR, "/palettes"), 0u);

    camera->clearFrames();
    // A nameless palette is refused before any frame is sent; its general text differs from the
    // reader's CBOR error.
    const VoidResult nameless = writePlvPaletteCbor(device(), 4, rkilib::Palette("", sim::plvPaletteColours(4)),
                                                    ProgressController());
    EXPECT_EQ(describe(nameless), "Invalid PLV palette! / name is empty");
    EXPECT_EQ(camera->frameCount(), 0u);
}

TEST_F(PlvFiles, PaletteIndexKeepsTheUpperBits) {
    // The stored word is 3 although its upper two bytes are nonzero, so only the low bytes hold
    // the index.
    camera->poke(MemorySpacePlv1280::PALETTE_INDEX_CURRENT.firstAddress, std::vector<uint8_t>{0x03, 0x00, 0xAB, 0xCD});
    EXPECT_EQ(value<unsigned int>(PropertyIdList::PALETTE_INDEX_CURRENT)->getValue(), 3u);
    EXPECT_TRUE(write(PropertyIdList::PALETTE_INDEX_CURRENT, 5u).second.isOk());
    // The write replaces the index and leaves 0xAB and 0xCD as they were.
    EXPECT_EQ(camera->peek(MemorySpacePlv1280::PALETTE_INDEX_CURRENT.firstAddress, 4),
              (std::vector<uint8_t>{0x05, 0x00, 0xAB, 0xCD}));
    // 16 is refused at setValue, so the valid indices are 0 to 15.
    EXPECT_EQ(write(PropertyIdList::PALETTE_INDEX_CURRENT, 16u).first.getGeneralErrorMessage(), "Value out of range!");
}

// ---- dead pixels ----

TEST_F(PlvFiles, DeadPixelRowsAreColumnThenRow) {
    const auto user = value<Pixels>(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
    ASSERT_TRUE(user.hasOkValue()) << describe(*user);
    // The file's [10, 20] is column 10, row 20.
    EXPECT_EQ(user->getValue(), (Pixels{{20, 10}, {1023, 1279}}));

    const Pixels written{{20, 10}, {5, 6}, {5, 6}}; // a duplicate stays
    EXPECT_TRUE(write(PropertyIdList::DEAD_PIXELS_USER_CURRENT, written).second.isOk());
    // The coordinates are written back in the file's column-row order, and the duplicate is kept.
    EXPECT_EQ(camera->readFile("/deadpixels.cbor"), sim::plvDeadPixelsDocument({{10, 20}, {6, 5}, {6, 5}}));
    EXPECT_EQ(readPlvDeadPixelsCbor(device(), "/deadpixels.cbor", controller()).getValue(), written);

    // An empty list is written as an empty document and reads back as empty.
    EXPECT_TRUE(write(PropertyIdList::DEAD_PIXELS_USER_CURRENT, Pixels{}).second.isOk());
    EXPECT_EQ(camera->readFile("/deadpixels.cbor"), sim::plvDeadPixelsDocument({}));
    EXPECT_EQ(readPlvDeadPixelsCbor(device(), "/deadpixels.cbor", controller()).getValue(), Pixels{});
}

TEST_F(PlvFiles, DeadPixelFilesThatBreakTheFormatAreRefused) {
    // The head declares count pixels, while the callback writes the entries raw, so the two can
    // disagree; the "second one not an array" case declares 2 and writes one pair and then a bare
    // 7.
    const auto withPixels = [](const std::function<void(CborWriter&)>& pixels, int count) {
        CborWriter writer;
        writer.map(2).text("pixels").array(count);
        pixels(writer);
        writer.text("version").unsignedInteger(1);
        return writer.data();
    };
    // 2049 entries is one more than the maximum of 2048.
    std::vector<std::array<uint32_t, 2>> many(2049, {3, 4});
    CborWriter noVersion;
    noVersion.map(1).text("pixels").array(0);
    CborWriter noPixels;
    noPixels.map(1).text("version").unsignedInteger(1);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string expected; // a prefix of it for library texts
    };
    const Case cases[] = {
        {"version 2", sim::plvDeadPixelsDocument({}, 2),
         "Unsupported PLV dead pixels CBOR version! / version: 2 supported: 1"},
        {"no version", noVersion.data(), "Invalid PLV dead pixels CBOR! / missing key: version"},
        {"no pixels", noPixels.data(), "Invalid PLV dead pixels CBOR! / missing key: pixels"},
        {"three numbers",
         withPixels([](CborWriter& w) { w.array(3).unsignedInteger(1).unsignedInteger(2).unsignedInteger(3); }, 1),
         "Invalid PLV dead pixels CBOR! / pixel 0 coordinate count: 3"},
        {"second one not an array",
         withPixels([](CborWriter& w) { w.array(2).unsignedInteger(1).unsignedInteger(2).unsignedInteger(7); }, 2),
         "Invalid PLV dead pixels CBOR! / pixel 1 is not an array"},
        {"negative", withPixels([](CborWriter& w) { w.array(2).negativeInteger(0).unsignedInteger(2); }, 1),
         "Invalid PLV dead pixels CBOR! / "},
        // -2^64, which a 64-bit reader would wrap to 0.
        {"negative beyond 64 bits",
         withPixels([](CborWriter& w) { w.array(2).negativeInteger(UINT64_MAX).unsignedInteger(2); }, 1),
         "CBOR conversion error! / CBOR negative integer out of range"},
        {"column 1280", sim::plvDeadPixelsDocument({{1280, 0}}),
         "Invalid PLV dead pixel coordinates! / x: 1280 y: 0 width: 1280 height: 1024"},
        {"row 1024", sim::plvDeadPixelsDocument({{0, 1024}}),
         "Invalid PLV dead pixel coordinates! / x: 0 y: 1024 width: 1280 height: 1024"},
        {"2049 entries", sim::plvDeadPixelsDocument(many), "Too many PLV dead pixels! / size: 2049 max: 2048"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->writeFile("/deadpixels.cbor", c.file);
        const auto read = readPlvDeadPixelsCbor(device(), "/deadpixels.cbor", controller());
        // Every case must fail to read.
        ASSERT_FALSE(read.isOk());
        // Only a prefix is compared, since some details end with library text.
        EXPECT_EQ(describe(read).substr(0, c.expected.size()), c.expected);
        // The whole text must be longer than the general message plus the separator, so the detail
        // is never empty.
        EXPECT_GT(describe(read).size(), std::string(" / ").size() + read.getGeneralErrorMessage().size());
    }
}

// The property write and the direct writer must both refuse with the same message before sending
// anything.
TEST_F(PlvFiles, InvalidDeadPixelListsNeverReachTheCore) {
    const struct {
        const char* name;
        Pixels pixels;
        std::string expected;
    } cases[] = {
        {"2049 entries", Pixels(2049, {1, 1}), "Too many PLV dead pixels! / size: 2049 max: 2048"},
        {"column 1280", Pixels{{0, 1279}, {1023, 1280}},
         "Invalid PLV dead pixel coordinates! / x: 1280 y: 1023 width: 1280 height: 1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera->clearFrames();
        EXPECT_EQ(describe(write(PropertyIdList::DEAD_PIXELS_USER_CURRENT, c.pixels).first), c.expected);
        EXPECT_EQ(describe(writePlvDeadPixelsCbor(device(), "/deadpixels.cbor", c.pixels, controller())), c.expected);
        EXPECT_EQ(camera->frameCount(), 0u);
    }
}

// A list lies in the root, so a failed write is simply tried once more; a cancelled
// one is not.
TEST_F(PlvFiles, DeadPixelWriteIsTriedTwiceButNotAfterACancel) {
    const Pixels pixels{{20, 10}};
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "first write refused");
        camera->clearFaults();
        camera->clearFrames();
        ProgressController progress = controller();
        if (cancel) {
            notifier->cancelProgress();
        } else {
            sim::FaultRule refused;
            // Only the first file write is answered with an error status, so the second attempt
            // succeeds.
            refused.fault = sim::Fault::errorStatus(sim::wire::status::INCORRECT_VALUE);
            refused.command = sim::wire::command::FILE_WRITE;
            refused.limit = 1;
            camera->addRule(refused);
        }
        const VoidResult result = writePlvDeadPixelsCbor(device(), "/deadpixels.cbor", pixels, progress);
        EXPECT_EQ(result.isOk(), !cancel) << describe(result);
        // The open for write is made once when cancelled and twice when retried.
        EXPECT_EQ(framesWithPath(FILE_OPEN, "/deadpixels.cbor", OPEN_FOR_WRITE), cancel ? 1u : 2u);
        size_t mkdirs = 0;
        // Creating a directory is never needed for a file in the root, whichever way the write
        // ends.
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            mkdirs += frame.command == FILE_MKDIR ? 1 : 0;
        }
        EXPECT_EQ(mkdirs, 0u);
        if (!cancel) {
            EXPECT_EQ(camera->readFile("/deadpixels.cbor"), sim::plvDeadPixelsDocument({{10, 20}}));
        }
    }
}

TEST_F(PlvFiles, FactoryListAndFlagBelongToTheAdministrator) {
    using Status = PropertyAdapterBase::Status;
    const auto status = [this](PropertyId id) {
        auto transaction = set->createPropertiesTransaction();
        // The status is asked of the property's adapter directly, through the transaction's values
        // transaction.
        return set->getPropertyAdapters().at(id)->getStatus(transaction.getValuesTransaction());
    };
    const struct {
        PropertyId id;
        Status user;
        Status admin;
    } rows[] = {
        {PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT, PropertyAdapterBase::NOT_AVAILABLE,
         PropertyAdapterBase::READABLE_AND_WRITABLE},
        {PropertyIdList::DEAD_PIXELS_USER_CURRENT, PropertyAdapterBase::READABLE_AND_WRITABLE,
         PropertyAdapterBase::READABLE_AND_WRITABLE},
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, PropertyAdapterBase::READABLE,
         PropertyAdapterBase::READABLE_AND_WRITABLE},
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, PropertyAdapterBase::READABLE_AND_WRITABLE,
         PropertyAdapterBase::READABLE_AND_WRITABLE},
        {PropertyIdList::getPaletteCurrentId(13), PropertyAdapterBase::READABLE_AND_WRITABLE,
         PropertyAdapterBase::READABLE_AND_WRITABLE},
        {PropertyIdList::GROUP_DIRTY_FLAGS, PropertyAdapterBase::READABLE, PropertyAdapterBase::READABLE},
        {PropertyIdList::GROUP_SAVE_TRIGGER, PropertyAdapterBase::WRITABLE, PropertyAdapterBase::WRITABLE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id.getIdString());
        EXPECT_EQ(status(row.id), row.user);
    }
    camera->clearFrames();
    // Writes to the factory list and flag are refused in user mode before any frame is sent.
    EXPECT_EQ(write(PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT, Pixels{}).first.getGeneralErrorMessage(),
              "Unable to write!");
    EXPECT_EQ(write(PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, true).first.getGeneralErrorMessage(),
              "Unable to write!");
    EXPECT_EQ(camera->frameCount(), 0u);

    // Reconnects as admin, after which the second column of the table applies.
    loginAs(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id.getIdString());
        EXPECT_EQ(status(row.id), row.admin);
    }
    const auto factory = value<Pixels>(PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT);
    ASSERT_TRUE(factory.hasOkValue()) << describe(*factory);
    // This is the factory list the simulated core starts with.
    EXPECT_EQ(factory->getValue(), (Pixels{{0, 0}, {512, 640}}));
    EXPECT_TRUE(write(PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, true).second.isOk());
    // true is stored as the word 1.
    EXPECT_EQ(camera->peek(MemorySpacePlv1280::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT.firstAddress, 4),
              (std::vector<uint8_t>{1, 0, 0, 0}));
}

// ---- persistence ----

class PlvPersistence : public PlvFiles {
protected:
    void saveTakes(const sim::Duration& duration) {
        // Sets how long the simulated core keeps the group's dirty bits set after a save is
        // triggered.
        act([duration](PlvCore& core, sim::CameraControl&) { core.options().persistence.saveTime = duration; });
    }

    VoidResult save(PersistenceGroup::Item group) {
        camera->clearFrames();
        // Frames and sleeps are cleared so that counts cover this one save; the device write
        // result is returned.
        clock->clearSleeps();
        return write(PropertyIdList::GROUP_SAVE_TRIGGER, group).second;
    }
    size_t dirtyReads() const { return framesAt(READ_COMMAND, MemorySpacePlv1280::GROUP_DIRTY_FLAGS.firstAddress); }
};

TEST_F(PlvPersistence, SaveWritesTheMaskAndPollsUntilItsBitsClear) {
    // Bits of other groups stay dirty: saving PALETTE waits for bit 10 alone.
    camera->poke(MemorySpacePlv1280::GROUP_DIRTY_FLAGS.firstAddress, std::vector<uint8_t>{0x03, 0, 0, 0});
    EXPECT_TRUE(save(PersistenceGroup::PALETTE).isOk());
    EXPECT_EQ(wordsWrittenAt(MemorySpacePlv1280::GROUP_SAVE_TRIGGER.firstAddress), std::vector<uint32_t>{0x400});
    // Read, sleep, read, sleep, read: three reads with two 100 ms sleeps before bit 10 clears.
    EXPECT_EQ(dirtyReads(), 3u); // dirty for two polls
    EXPECT_EQ(clock->sleeps(), (std::vector<WaitClock::Duration>(2, std::chrono::milliseconds(100))));
    // The save left bits 0 and 1 set.
    EXPECT_EQ(camera->peek(MemorySpacePlv1280::GROUP_DIRTY_FLAGS.firstAddress, 4),
              (std::vector<uint8_t>{0x03, 0, 0, 0}));

    // Twice in a row saves twice; a core done before the first poll is read once.
    saveTakes(sim::Duration::none());
    // With no save time the first read already finds the bit clear.
    EXPECT_TRUE(save(PersistenceGroup::PALETTE).isOk());
    EXPECT_EQ(dirtyReads(), 1u);
    EXPECT_TRUE(save(PersistenceGroup::PALETTE).isOk());
    // save() cleared the frames, so this 0x400 was written by the second save, which therefore
    // triggered the save again.
    EXPECT_EQ(wordsWrittenAt(MemorySpacePlv1280::GROUP_SAVE_TRIGGER.firstAddress), std::vector<uint32_t>{0x400});

    // ALL is the whole word, and waits until every bit is clear.
    saveTakes(sim::Duration::requests(1));
    // Waiting for ALL ends only when bits 0 and 1, still set from before, have cleared too.
    EXPECT_TRUE(save(PersistenceGroup::ALL).isOk());
    EXPECT_EQ(wordsWrittenAt(MemorySpacePlv1280::GROUP_SAVE_TRIGGER.firstAddress), std::vector<uint32_t>{0xFFFFFFFF});
    EXPECT_EQ(camera->peek(MemorySpacePlv1280::GROUP_DIRTY_FLAGS.firstAddress, 4), (std::vector<uint8_t>(4, 0)));
}

TEST_F(PlvPersistence, UnfinishedSaveGivesUpAfterTenSeconds) {
    // In time of the sleeps alone: the exchanges' own time would make the count depend
    // on the machine's load.
    set->setWaitClock(std::make_shared<plvtest::SleepTimeClock>());
    // The dirty bit never clears, so the poll can only end by timing out.
    saveTakes(sim::Duration::forever());
    const VoidResult result = save(PersistenceGroup::NUC);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Group save unfinished!");
    // 101 reads cover 0 to 10000 ms in 100 ms steps, and the time reported, 10100 ms, is one poll
    // interval past the limit.
    EXPECT_EQ(result.getDetailErrorMessage(), "timedout: 10100[ms]");
    // Every 100 ms from the write on; the read at exactly 10 s is still made.
    EXPECT_EQ(dirtyReads(), 101u);
    // NUC's mask is 0x4.
    EXPECT_EQ(wordsWrittenAt(MemorySpacePlv1280::GROUP_SAVE_TRIGGER.firstAddress), std::vector<uint32_t>{0x4});
}

// The set lists both at 0.2.0, but the firmware gate follows the catalogue, which
// does not mark them versioned: they are offered whatever the firmware.
TEST_F(PlvPersistence, FirmwareGateTakesOnlyVersionedIds) {
    const auto& versions = set->getVersionedPropertyIds();
    EXPECT_EQ(versions.at(PropertyIdList::GROUP_DIRTY_FLAGS), Version(0, 2, 0));
    EXPECT_EQ(versions.at(PropertyIdList::GROUP_SAVE_TRIGGER), Version(0, 2, 0));
    // Gamma correction is offered at the second firmware word and not at the first, so the gate is
    // active; the group properties are allowed at both words.
    for (const auto& [word, gammaOffered] : {std::pair{0x0000FFFFu, false}, std::pair{0x00010000u, true}}) {
        SCOPED_TRACE(word);
        camera->poke(MemorySpacePlv1280::MAIN_FIRMWARE_VERSION.firstAddress, sim::wordBytes(word));
        auto transaction = set->createPropertiesTransaction();
        transaction.refreshValue(PropertyIdList::MAIN_FIRMWARE_VERSION);
        EXPECT_EQ(transaction.isPropertyAllowedByVersion(PropertyIdList::GAMMA_CORRECTION_CURRENT), gammaOffered);
        EXPECT_TRUE(transaction.isPropertyAllowedByVersion(PropertyIdList::GROUP_DIRTY_FLAGS));
        EXPECT_TRUE(transaction.isPropertyAllowedByVersion(PropertyIdList::GROUP_SAVE_TRIGGER));
    }
}

} // namespace
} // namespace core

/*
 * Drives the PLV file-system functions and device file operations over a link to a simulated
 * camera. Each test checks both the outcome and the exact sequence of command frames the camera
 * received. One SimulatedCamera is started for the program, and each fixture opens a fresh
 * simulator link, attaches it to a new TCSI protocol engine and wraps that in a DeviceUnderTest.
 * Fault rules injected into the camera exercise the error paths: error statuses, lost answers,
 * short or empty replies. The tests then check that files end closed, the device lock is free and
 * the next operation still works.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/connection/DataLinkUart.h"
#include "core/devices/plv1280/PlvFileSystem.h"
#include "tests/connection/TestHelpers.h"
#include "tests/devices/plv1280/FileSystemTestSupport.h"
#include "tests/connection/SimulatorLink.h"
#include "tests/sim/SimulatedCamera.h"

namespace cc = core::connection;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

// Command codes as they appear in received frames; FILE_ERROR is the status the fault rules
// return, reported back as "0x0A - FILE ERROR".
constexpr uint8_t REGISTER_READ = 0x80;
constexpr uint8_t OPEN = 0x90;
constexpr uint8_t CLOSE = 0x91;
constexpr uint8_t READ = 0x92;
constexpr uint8_t WRITE = 0x93;
constexpr uint8_t MKDIR = 0x97;
constexpr uint8_t FILE_ERROR = 10;

sim::Personality plvWithRoomForPresets() {
    sim::Personality personality = sim::plvTestPersonality();
    // The file system test expects fileFsStat to report this block count, and the capacity
    // computed in the left-open test uses it.
    personality.fileSystemBlockCount = 16384; // 64 MiB
    return personality;
}

// One camera for the program; every test gets its own link, engine and device object.
sim::SimulatedCamera& camera() {
    // The function-local static is constructed on the first call only; startOnce starts it once,
    // so every test shares its stored files.
    static sim::SimulatedCamera instance(plvWithRoomForPresets());
    return testutil::startOnce(instance);
}

// FILE ERROR for the command's match number `skipFirst` only.
sim::FaultRule fileErrorOnce(uint8_t command, uint32_t skipFirst) {
    // skipFirst 0 hits the first matching command and 1 the second; limit 1 stops the rule after
    // one hit.
    sim::FaultRule rule;
    rule.fault = sim::Fault::errorStatus(FILE_ERROR);
    rule.command = command;
    rule.skipFirst = skipFirst;
    rule.limit = 1;
    return rule;
}

struct Command {
    uint8_t code;
    std::string text; // the payload as text: paths of opens and mkdirs
    bool operator==(const Command&) const = default;
};

// Lets gtest print Commands in failure messages, with the code in hex.
void PrintTo(const Command& command, std::ostream* out) {
    *out << std::hex << "0x" << int(command.code) << " \"" << command.text << "\"";
}

class FileSystemOverPty : public ::testing::Test {
protected:
    void SetUp() override {
        camera().clearFaults();
        // Resets the baud rate that RegisterReadWaitsWhileAFileIsOpen raises on the shared camera.
        camera().setBaudRate(0);
        auto link = testutil::openSimulatorLink(camera(), {1280, 1024});
        ASSERT_TRUE(link.isOk()) << link.getDetailErrorMessage();
        engine->setDataLinkInterface(link.getValue());
        // Cleared after the link opens, so frames sent while connecting are not counted.
        camera().clearFrames();
    }

    // Closes any file still open so the shared camera starts the next test with none, then drops
    // the link.
    void TearDown() override {
        camera().clearFaults();
        if (camera().isFileOpen()) {
            (void)engine->fileClose(1s);
        }
        if (engine->getDataLinkInterface()) {
            engine->getDataLinkInterface()->closeConnection();
        }
    }

    // Payload text is kept only for OPEN and MKDIR; other commands get empty text, so comparisons
    // ignore their binary payloads.
    std::vector<Command> commands() const {
        std::vector<Command> out;
        for (const sim::ReceivedFrame& frame : camera().frames()) {
            const bool path = frame.command == OPEN || frame.command == MKDIR;
            out.push_back({frame.command, path ? std::string(frame.payload.begin(), frame.payload.end()) : ""});
        }
        return out;
    }

    std::vector<uint8_t> codes() const {
        std::vector<uint8_t> out;
        for (const sim::ReceivedFrame& frame : camera().frames()) {
            out.push_back(frame.command);
        }
        return out;
    }

    // The engine and the device object share one status object, built fresh for each test.
    std::shared_ptr<cc::Status> status = std::make_shared<cc::Status>();
    std::shared_ptr<cc::ProtocolInterfaceTCSI> engine = std::make_shared<cc::ProtocolInterfaceTCSI>(status);
    plvtest::DeviceUnderTest device{engine, status};
};

} // namespace

TEST_F(FileSystemOverPty, DirectoriesAreMadeParentFirst) {
    ASSERT_TRUE(core::ensurePlvDirectoryExists(&device, "/presets/3").isOk());
    // A listing attempt is an open of the directory, refused while it does not exist;
    // the close after each refusal finds no file open and changes nothing.
    EXPECT_EQ(commands(), (std::vector<Command>{{OPEN, "/presets/3"},
                                                {CLOSE, ""},
                                                {OPEN, "/presets"},
                                                {CLOSE, ""},
                                                {MKDIR, "/presets"},
                                                {MKDIR, "/presets/3"}}));
    EXPECT_TRUE(camera().exists("/presets/3"));

    camera().clearFrames();
    ASSERT_TRUE(core::ensurePlvDirectoryExists(&device, "/presets/3").isOk());
    // The directory now exists, so its open succeeds and is followed by a read and a close, with
    // no MKDIR.
    EXPECT_EQ(codes(), (std::vector<uint8_t>{OPEN, READ, CLOSE}));
}

TEST_F(FileSystemOverPty, FilesRoundTripAndList) {
    ASSERT_TRUE(core::ensurePlvDirectoryExists(&device, "/round").isOk());
    const Bytes data = plvtest::pattern(2000, 11);
    ASSERT_TRUE(device.writeFile("/round/gain.bin", data, {}).isOk());
    EXPECT_EQ(camera().readFile("/round/gain.bin"), data);
    const Bytes tail = plvtest::pattern(300, 2);
    ASSERT_TRUE(device.appendFile("/round/gain.bin", tail, {}).isOk());

    const auto read = device.readFile("/round/gain.bin", {});
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    Bytes expected = data;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(read.getValue(), expected);

    ASSERT_TRUE(device.fileMkdir("/round/sub").isOk());
    const auto listing = device.listDirectory("/round", false, {});
    ASSERT_TRUE(listing.isOk()) << listing.getDetailErrorMessage();
    EXPECT_EQ(listing.getValue(),
              (std::vector<cc::TcsiDirectoryEntry>{{1, "gain.bin", 2300}, {2, "sub", 0}}));

    ASSERT_TRUE(device.fileRemove("/round/gain.bin").isOk());
    EXPECT_FALSE(camera().exists("/round/gain.bin"));
    const auto stat = device.fileFsStat();
    ASSERT_TRUE(stat.isOk());
    // Block size and block count as set in the camera's personality.
    EXPECT_EQ(stat.getValue(), std::make_pair(4096u, 16384u));
    EXPECT_FALSE(camera().isFileOpen());

    boost::json::object document;
    document["name"] = "iron";
    // The bytes are stored as a CBOR byte string, and the round trip is compared as a JSON value.
    document["data"] = cc::makeCborByteString(Bytes{1, 2, 3});
    ASSERT_TRUE(device.writeCborFile("/round/doc.cbor", document, {}).isOk());
    const auto back = device.readCborFile("/round/doc.cbor", {});
    ASSERT_TRUE(back.isOk()) << back.getDetailErrorMessage();
    EXPECT_EQ(back.getValue(), boost::json::value(document));
}

TEST_F(FileSystemOverPty, FileErrorOnTheSecondWriteSendsNoClose) {
    // 600 bytes take at least two WRITE frames; the second is refused, and no CLOSE follows.
    camera().addRule(fileErrorOnce(WRITE, 1));
    const core::VoidResult written = device.writeFile("/broken.bin", plvtest::pattern(600, 1), {});
    EXPECT_FALSE(written.isOk());
    EXPECT_TRUE(cc::hasDeviceErrorKind(written, cc::KIND_INVALID_SETTINGS));
    EXPECT_EQ(codes(), (std::vector<uint8_t>{OPEN, WRITE, WRITE}));
    EXPECT_TRUE(device.isLockFree());
}

TEST_F(FileSystemOverPty, FailedCloseIsSentAgainWhenTheHandleGoes) {
    // The first CLOSE is refused; the handle sends another when released, which succeeds and
    // leaves no file open.
    camera().addRule(fileErrorOnce(CLOSE, 0));
    const core::VoidResult written = device.writeFile("/closing.bin", Bytes{1, 2, 3}, {});
    EXPECT_FALSE(written.isOk());
    EXPECT_EQ(codes(), (std::vector<uint8_t>{OPEN, WRITE, CLOSE, CLOSE}));
    EXPECT_FALSE(camera().isFileOpen());
    EXPECT_TRUE(device.isLockFree());
}

// The close that follows the refused open is refused too, as no file is open: the open
// is not tried again and its own error comes back.
TEST_F(FileSystemOverPty, MissingFileIsTheDevicesErrorUnchanged) {
    const auto read = device.readFile("/nowhere/x.bin", {});
    // The detail carries the device's own status text, not a rewritten message.
    testutil::expectError(read, "File open error!", "TCSI response error code: 0x0A - FILE ERROR address: 0x00000001",
                          &cc::INFO_INVALID_SETTINGS);
    EXPECT_EQ(codes(), (std::vector<uint8_t>{OPEN, CLOSE}));
    EXPECT_TRUE(device.isLockFree());
}

// However the core came to hold a file that no handle owns, the next operation closes it
// and opens its own file: one refused open, one close, one open.
TEST_F(FileSystemOverPty, AFileLeftOpenOnTheCoreNeverBlocksTheNextOne) {
    const Bytes kept = {1, 2, 3};
    camera().writeFile("/kept.bin", kept);
    // Builds, per status, a step that refuses the second chunk of a 600-byte write, which leaves
    // the file open on the camera since no close is sent.
    const auto refusedChunk = [this](uint8_t status) {
        return [this, status] {
            sim::FaultRule rule;
            rule.fault = sim::Fault::errorStatus(status);
            rule.command = WRITE;
            rule.skipFirst = 1;
            rule.limit = 1;
            camera().addRule(rule);
            const core::VoidResult written = device.writeFile("/left.bin", plvtest::pattern(600, 1), {});
            EXPECT_TRUE(cc::hasDeviceErrorKind(written, cc::KIND_INVALID_SETTINGS));
            EXPECT_EQ(codes(), (std::vector<uint8_t>{OPEN, WRITE, WRITE}));
        };
    };
    // The whole store in bytes: a filler this size leaves no room, so the first WRITE to /left.bin
    // fails with no fault rule.
    const uint32_t capacity = plvWithRoomForPresets().fileSystemBlockSize *
                              plvWithRoomForPresets().fileSystemBlockCount;
    struct Row {
        std::string name;
        std::function<void()> leaveOpen;
    };
    const std::vector<Row> rows = {
        {"open carried out, its answer lost",
         [this] {
             // The camera carries out the open but its answer is lost, so the device reports no
             // response while a file stays open.
             camera().queueFault(sim::Fault::noAnswer());
             const core::VoidResult written = device.writeFile("/left.bin", Bytes{1}, {});
             EXPECT_EQ(written.getGeneralErrorMessage(), "File open error!");
             EXPECT_TRUE(cc::hasDeviceErrorKind(written, cc::KIND_NO_RESPONSE));
         }},
        {"chunk refused with OPERATION UNAVAILABLE", refusedChunk(7)},
        {"chunk refused with BUS ERROR", refusedChunk(9)},
        {"chunk refused with FILE ERROR", refusedChunk(FILE_ERROR)},
        {"chunk refused with FILE NOT OPEN", refusedChunk(11)},
        {"store full, no fault at all",
         [this, capacity] {
             camera().writeFile("/filler.bin", Bytes(capacity, 0));
             const core::VoidResult written = device.writeFile("/left.bin", Bytes{1}, {});
             EXPECT_TRUE(cc::hasDeviceErrorKind(written, cc::KIND_INVALID_SETTINGS));
             EXPECT_EQ(codes(), (std::vector<uint8_t>{OPEN, WRITE}));
             // Truncates the filler so later rows have room again.
             camera().writeFile("/filler.bin", Bytes{});
         }},
        {"left by a program that ended mid-transfer",
         [this] {
             const std::string path = "/left.bin";
             // Opens through the engine directly, so no handle on the device side knows of the
             // file.
             ASSERT_TRUE(engine->fileOpen(0x502, Bytes(path.begin(), path.end()), 1s).isOk());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        camera().clearFrames();
        // Each row must leave a file open on the camera yet the device lock free.
        row.leaveOpen();
        camera().clearFaults();
        ASSERT_TRUE(camera().isFileOpen());
        EXPECT_TRUE(device.isLockFree());

        camera().clearFrames();
        const auto read = device.readFile("/kept.bin", {});
        ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
        EXPECT_EQ(read.getValue(), kept);
        // The first open is refused because a file is open, the close clears it, and the second
        // open succeeds.
        EXPECT_EQ(commands(), (std::vector<Command>{{OPEN, "/kept.bin"}, {CLOSE, ""}, {OPEN, "/kept.bin"},
                                                    {READ, ""}, {CLOSE, ""}}));
        EXPECT_FALSE(camera().isFileOpen());
        EXPECT_TRUE(device.isLockFree());
    }
}

TEST_F(FileSystemOverPty, RegisterReadWaitsWhileAFileIsOpen) {
    const Bytes data = plvtest::pattern(8000, 3);
    camera().writeFile("/long.bin", data);
    camera().clearFrames();
    // Slows the link so the reader thread is still mid-file when the register read below is
    // issued.
    camera().setBaudRate(115200); // long enough for the second thread to arrive mid-file
    Bytes read;
    std::thread reader([&] {
        const auto result = device.readFile("/long.bin", {});
        ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
        read = result.getValue();
    });
    ASSERT_TRUE(camera().waitForFrames(2, 5s)); // open and the first chunk
    Bytes word(4);
    // Issued from the main thread while the reader holds the file open.
    ASSERT_TRUE(device.readData(word, 0x8, {}).isOk());
    reader.join();
    EXPECT_EQ(read, data);
    const std::vector<uint8_t> seen = codes();
    ASSERT_GE(seen.size(), 3u);
    // The register read comes only after the close.
    EXPECT_EQ(seen[seen.size() - 2], CLOSE);
    EXPECT_EQ(seen.back(), REGISTER_READ);
}

TEST_F(FileSystemOverPty, BusAccessGoesThrough) {
    const Bytes registerAddress = {0x01, 0x00};
    // The two-byte register address 0x01 0x00 is where busPeek finds the data at 0x100.
    ASSERT_TRUE(device.writeBus(0x50, registerAddress, Bytes{0xDE, 0xAD}).isOk());
    EXPECT_EQ(camera().busPeek(0x50, 0x100, 2), (Bytes{0xDE, 0xAD}));
    const auto read = device.readBus(0x50, registerAddress, 2);
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    EXPECT_EQ(read.getValue(), (Bytes{0xDE, 0xAD}));
    // A read from a bus address the camera does not serve must fail.
    EXPECT_FALSE(device.readBus(0x51, registerAddress, 2).isOk());
}

namespace {

// everyNth spaces the hits after the skipped ones; in the short-reply test a limit of 0 lets the
// rule hit every second read without end.
sim::FaultRule onReads(const sim::Fault& fault, uint32_t skipFirst, uint32_t everyNth, uint32_t limit) {
    sim::FaultRule rule;
    rule.fault = fault;
    rule.command = READ;
    rule.skipFirst = skipFirst;
    rule.everyNth = everyNth;
    rule.limit = limit;
    return rule;
}

} // namespace

// The device may send less than asked: every second reply holds 100 bytes, and each read
// asks for what is still missing, so the file comes whole.
TEST_F(FileSystemOverPty, ShortRepliesAreAcceptedAndTheRestAskedFor) {
    const Bytes data = plvtest::pattern(1000, 5);
    camera().writeFile("/short.bin", data);
    camera().addRule(onReads(sim::Fault::shortReply(100), 0, 2, 0));
    const auto read = device.readFile("/short.bin", {});
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    EXPECT_EQ(read.getValue(), data);
    size_t missing = data.size();
    std::vector<size_t> replies;
    for (const sim::ReceivedFrame& frame : camera().frames()) {
        if (frame.command == READ) {
            ASSERT_EQ(frame.payload.size(), 1u);
            // Each READ asks for at most 255 bytes, or for fewer when fewer are still missing.
            EXPECT_EQ(frame.payload[0], std::min<size_t>(255, missing));
            ASSERT_GE(frame.answer.size(), 7u);
            // Byte 6 of the answer is taken as the count the camera returned.
            replies.push_back(frame.answer[6]);
            missing -= frame.answer[6];
        }
    }
    // Traced: 1000 minus 100, 255, 100, 255 and 100 leaves 190, which the last read asks for and
    // gets whole.
    EXPECT_EQ(replies, (std::vector<size_t>{100, 255, 100, 255, 100, 190}));
    EXPECT_EQ(codes().back(), CLOSE);
    EXPECT_TRUE(device.isLockFree());
}

TEST_F(FileSystemOverPty, EmptyReplyBeforeTheEndEndsTheReadAndStillCloses) {
    camera().writeFile("/cut.bin", plvtest::pattern(1000, 5));
    // skipFirst 2 and limit 1: only the third READ comes back empty, after 255 + 255 = 510 bytes.
    camera().addRule(onReads(sim::Fault::emptyReply(), 2, 1, 1));
    const auto read = device.readFile("/cut.bin", {});
    testutil::expectError(read, "File read error!", "Unexpected end of file after 510 bytes, expected 1000", nullptr);
    EXPECT_EQ(codes(), (std::vector<uint8_t>{OPEN, READ, READ, READ, CLOSE}));
    EXPECT_FALSE(camera().isFileOpen());
    EXPECT_TRUE(device.isLockFree());
    // The next read finds the device and the lock as they were.
    EXPECT_TRUE(device.readFile("/cut.bin", {}).isOk());
}

TEST_F(FileSystemOverPty, MalformedListingIsRefusedAfterTheClose) {
    struct Row {
        const char* name;
        Bytes listing;
        const char* detail;
    };
    // Each listing is judged only after its READ and CLOSE, so every row expects OPEN, READ, CLOSE
    // and a free lock.
    const std::vector<Row> rows = {
        {"a byte after the last entry", {0x00, 0x07}, "trailing bytes: 1"},
        {"two announced, one held", {0x02, 0x01, 0x01, 'a', 0, 0, 0, 0}, "entry 1 header outside payload"},
        {"type 3", {0x01, 0x03, 0x01, 'a', 0, 0, 0, 0}, "entry 0 invalid type"},
        {"name past the end", {0x01, 0x01, 0x09, 'a', 0, 0, 0, 0}, "entry 0 outside payload"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        camera().setDirectoryListing("/odd", row.listing);
        camera().clearFrames();
        const auto listing = device.listDirectory("/odd", false, {});
        testutil::expectError(listing, "Invalid directory listing!", row.detail, nullptr);
        EXPECT_EQ(codes(), (std::vector<uint8_t>{OPEN, READ, CLOSE}));
        EXPECT_TRUE(device.isLockFree());
    }
    // Removes the listing; the directory was never created, so listing it must fail.
    camera().setDirectoryListing("/odd", std::nullopt);
    EXPECT_FALSE(device.listDirectory("/odd", false, {}).isOk()); // it never existed
}

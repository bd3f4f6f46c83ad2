/*
 * Drives the PLV1280 file-system calls against a scripted in-memory link and checks two things:
 * the results they return and the exact command frames they write. The ScriptedFiles fixture
 * connects a MemoryLink to a TCSI protocol engine in SetUp and answers each request through
 * answer(). It reads back what was sent through commands() and readSizes(). Each test sets
 * announced, readReplies or hook before calling the device. Path and directory-listing parsing are
 * checked without any link, and isLockFree() confirms after each transfer that no call left the
 * access lock held.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/devices/plv1280/PlvFileSystem.h"
#include "core/progress/ProgressNotifier.h"
#include "tests/connection/MemoryLink.h"
#include "tests/connection/TestHelpers.h"
#include "tests/devices/plv1280/FileSystemTestSupport.h"

namespace cc = core::connection;
using cc::TCSIPacket;
using cc::TcsiDirectoryEntry;
using Bytes = std::vector<uint8_t>;
using testutil::expectError;

namespace {

// Builds the raw bytes of a success reply that carries the request's packet id and address, with
// an optional payload.
Bytes ok(const TCSIPacket& request, const Bytes& payload = {}) {
    return TCSIPacket::createOkResponse(request.getPacketId(), request.getAddress(), payload).getPacketData();
}

// Like ok(), but with an error status and no payload; hooks return it to make the device refuse
// one command.
Bytes failed(const TCSIPacket& request, TCSIPacket::Status status) {
    return TCSIPacket::createErrorResponse(request.getPacketId(), request.getAddress(), status).getPacketData();
}

// Encodes the size that the FILE_OPEN reply announces, low byte first: 300 (0x12C) gives {0x2C,
// 0x01, 0x00, 0x00}.
Bytes littleEndian(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// A device file behind a link in memory: the open announces `announced`, reads are
// answered from `readReplies` (then from nothing), and a hook may change any answer.
class ScriptedFiles : public ::testing::Test {
protected:
    // Every frame the engine sends through the link is answered by answer(), which reads the
    // fixture's current announced, readReplies and hook, so tests may change them between calls.
    void SetUp() override {
        link->responder = [this](const TCSIPacket& request) { return answer(request); };
        engine->setDataLinkInterface(link);
    }

    // The hook is asked first and wins whenever it returns a value, while nullopt falls through to
    // the default script. Once readReplies is used up, each further read gets an empty OK reply,
    // which the tests rely on as the end of data.
    Bytes answer(const TCSIPacket& request) {
        const uint8_t command = request.getStatusOrCommand();
        if (hook) {
            if (std::optional<Bytes> special = hook(request)) {
                return *special;
            }
        }
        switch (command) {
        case TCSIPacket::FILE_OPEN:
            return ok(request, littleEndian(announced));
        case TCSIPacket::FILE_READ: {
            if (readReplies.empty()) {
                return ok(request);
            }
            Bytes reply = readReplies.front();
            readReplies.pop_front();
            return ok(request, reply);
        }
        default:
            return ok(request);
        }
    }

    // Command byte of every frame written so far, in order; tests clear link->written to start a
    // fresh sequence.
    std::vector<uint8_t> commands() const {
        std::vector<uint8_t> out;
        for (const Bytes& frame : link->written) {
            out.push_back(TCSIPacket(frame).getStatusOrCommand());
        }
        return out;
    }

    // The count byte of every read request, in order.
    std::vector<size_t> readSizes() const {
        std::vector<size_t> out;
        for (const Bytes& frame : link->written) {
            const TCSIPacket packet(frame);
            if (packet.getStatusOrCommand() == TCSIPacket::FILE_READ) {
                // For example, ShortRepliesAreAcceptedAndTheRestAskedFor expects 255 and then 200
                // here.
                out.push_back(packet.getPayloadData()[0]);
            }
        }
        return out;
    }

    // These are declared before device, so status, engine and link already exist when device is
    // initialised from engine and status.
    std::shared_ptr<cc::Status> status = std::make_shared<cc::Status>();
    std::shared_ptr<cc::ProtocolInterfaceTCSI> engine = std::make_shared<cc::ProtocolInterfaceTCSI>(status);
    std::shared_ptr<testutil::MemoryLink> link = std::make_shared<testutil::MemoryLink>();
    plvtest::DeviceUnderTest device{engine, status};
    // Size announced by the FILE_OPEN reply; it stays 0, an empty file, unless a test sets it.
    uint32_t announced = 0;
    std::deque<Bytes> readReplies;
    // Optional per-request override, used to inject error statuses, cancel progress or shrink the
    // link mid-transfer.
    std::function<std::optional<Bytes>(const TCSIPacket&)> hook;
};

#if !defined(__SANITIZE_ADDRESS__)
// In a child process: a reservation of the announced size would throw and abort.
[[noreturn]] void readUnderOneGibibyte(plvtest::DeviceUnderTest& device) {
    // Caps the child's address space at 1 GiB, so reserving the announced 4294967295 bytes up
    // front would fail, while the bytes actually delivered fit easily.
    const rlimit limit{1u << 30, 1u << 30};
    setrlimit(RLIMIT_AS, &limit);
    const auto read = device.readFile("/huge.bin", {});
    // Exits with 0 only when the read ended on the empty third reply after both 255-byte replies,
    // 255 + 255 = 510; any other message gives 1.
    std::exit(read.getDetailErrorMessage() == "Unexpected end of file after 510 bytes, expected 4294967295" ? 0 : 1);
}
#endif

// Short names for the command bytes, so the expected sequences below stay readable.
constexpr uint8_t OPEN = TCSIPacket::FILE_OPEN;
constexpr uint8_t CLOSE = TCSIPacket::FILE_CLOSE;
constexpr uint8_t READ = TCSIPacket::FILE_READ;
constexpr uint8_t WRITE = TCSIPacket::FILE_WRITE;

} // namespace

// Each row is one path and its expected detail; a valid path comes back unchanged as its raw
// bytes.
TEST(TcsiFilePath, Validation) {
    struct Row {
        std::string path;
        const char* detail; // nullptr: valid
    };
    // A slash plus 254 letters makes 255 bytes, the largest accepted; one more byte gives the 256
    // reported in the next row.
    const std::string longest = "/" + std::string(254, 'a');
    // Only components that are exactly . or .. count as relative, so /a..b/.c passes; a trailing
    // slash and the bare root are valid too. The null-byte path is built with an explicit length
    // of 6 so the embedded zero stays in the string.
    const Row rows[] = {
        {longest, nullptr},
        {longest + "b", "path size: 256 max: 255"},
        {"", "path is empty"},
        {"a/b", "path must be absolute"},
        {"/a/../b", "path contains relative component"},
        {"/a/./b", "path contains relative component"},
        {std::string("/a\0/..", 6), "path contains null byte"},
        {"/", nullptr},
        {"/presets/3/", nullptr},
        {"/a..b/.c", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto result = plvtest::DeviceUnderTest::validatePath(row.path);
        if (row.detail == nullptr) {
            ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
            EXPECT_EQ(result.getValue(), Bytes(row.path.begin(), row.path.end()));
        } else {
            expectError(result, "Invalid TCSI file path!", row.detail, nullptr);
        }
    }
}

// A listing is a count byte followed by entries: a type byte, a name-length byte, the name and a
// four-byte little-endian size. The two-entry example at the end spells this out.
TEST(TcsiDirectoryListing, Parsing) {
    struct Row {
        const char* name;
        Bytes bytes;
        const char* detail; // nullptr: valid
    };
    // Each row breaks one rule: the count byte must be present, and no bytes may follow the last
    // entry. Every announced entry, with its name and size, must lie inside the payload, and type
    // 3 is rejected.
    const Row rows[] = {
        {"empty listing", {0x00}, nullptr},
        {"no bytes", {}, "missing entry count"},
        {"trailing byte", {0x00, 0x07}, "trailing bytes: 1"},
        {"2 announced, 1 held", {0x02, 0x01, 0x01, 'a', 1, 0, 0, 0}, "entry 1 header outside payload"},
        {"type 3", {0x01, 0x03, 0x01, 'a', 1, 0, 0, 0}, "entry 0 invalid type"},
        {"name past the end", {0x01, 0x01, 0x09, 'a', 1, 0, 0, 0}, "entry 0 outside payload"},
        {"size cut short", {0x01, 0x02, 0x01, 'a', 1, 0, 0}, "entry 0 outside payload"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = plvtest::DeviceUnderTest::parseDirectoryListing(row.bytes);
        if (row.detail == nullptr) {
            ASSERT_TRUE(result.isOk());
            EXPECT_TRUE(result.getValue().empty());
        } else {
            expectError(result, "Invalid directory listing!", row.detail, nullptr);
        }
    }
    // Trace: count 2; entry 0 is type 2, name length 7, "presets", size 0; entry 1 is type 1 with
    // an empty name and size bytes 78 56 34 12, read low byte first as 0x12345678.
    const Bytes two = {0x02, 0x02, 0x07, 'p', 'r', 'e', 's', 'e', 't', 's', 0, 0, 0, 0,
                       0x01, 0x00, 0x78, 0x56, 0x34, 0x12};
    const auto entries = plvtest::DeviceUnderTest::parseDirectoryListing(two);
    ASSERT_TRUE(entries.isOk());
    EXPECT_EQ(entries.getValue(),
              (std::vector<TcsiDirectoryEntry>{{2, "presets", 0}, {1, "", 0x12345678}}));
}

TEST_F(ScriptedFiles, ShortRepliesAreAcceptedAndTheRestAskedFor) {
    announced = 300;
    const Bytes content = plvtest::pattern(300, 1);
    // The first request asks for 255 but gets only 100. The reader accepts that and asks for the
    // remaining 300 - 100 = 200, which the second reply supplies in full, so exactly two reads
    // precede the close.
    readReplies = {Bytes(content.begin(), content.begin() + 100), Bytes(content.begin() + 100, content.end())};
    core::ProgressController controller;
    // The task's total of 300 matches the announced size, so its position should reach 300 once
    // every byte is in.
    core::ProgressTask task = controller.createTaskBound("reading", 300, true);
    const auto read = device.readFile("/a.bin", task);
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    EXPECT_EQ(read.getValue(), content);
    EXPECT_EQ(readSizes(), (std::vector<size_t>{255, 200}));
    EXPECT_EQ(commands(), (std::vector<uint8_t>{OPEN, READ, READ, CLOSE}));
    EXPECT_EQ(task.getPosition(), 300);
    EXPECT_EQ(TCSIPacket(link->written[0]).getAddress(), 0x1u); // read flag word
    // isLockFree succeeds only if readFile released the device's access lock on its way out.
    EXPECT_TRUE(device.isLockFree());
}

TEST_F(ScriptedFiles, EmptyReplyBeforeTheEndStillCloses) {
    announced = 10;
    // Three of the ten announced bytes arrive, then the empty default reply stops the read; the
    // error names both counts, and a CLOSE is still sent.
    readReplies = {Bytes(3, 0xAA)};
    const auto read = device.readFile("/a.bin", {});
    expectError(read, "File read error!", "Unexpected end of file after 3 bytes, expected 10", nullptr);
    EXPECT_EQ(commands(), (std::vector<uint8_t>{OPEN, READ, READ, CLOSE}));
    EXPECT_TRUE(device.isLockFree());
}

// The announced size is the device's word: 4 GiB announced must not be 4 GiB reserved.
TEST_F(ScriptedFiles, AnnouncedSizeIsNeverAllocatedAhead) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address-space limit does not go with the sanitizer's shadow memory";
#else
    // 0xFFFFFFFF is the largest size a four-byte announcement can carry.
    announced = 0xFFFFFFFF;
    readReplies = {Bytes(255, 1), Bytes(255, 2)};
    // The fast style forks the child from here, so the child has the fixture's link and scripted
    // replies.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Only the child is limited; the parent's address space is untouched.
    EXPECT_EXIT(readUnderOneGibibyte(device), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(ScriptedFiles, LinkLostMidTransferEndsWithoutSpinning) {
    announced = 1000;
    // On the first read the hook shrinks the link below one packet but still answers with 255
    // bytes, so the next read, for the remaining 745, cannot be sent.
    hook = [this](const TCSIPacket& request) -> std::optional<Bytes> {
        if (request.getStatusOrCommand() == READ) {
            link->maxDataSize = 4; // the link can no longer carry a packet
            return ok(request, Bytes(255, 9));
        }
        return std::nullopt;
    };
    const auto read = device.readFile("/a.bin", {});
    // The error comes from the failed send, and readSizes shows that no read followed the first
    // one.
    expectError(read, "Unable to read file!", "data size = 0", nullptr);
    EXPECT_EQ(readSizes(), (std::vector<size_t>{255}));
    EXPECT_TRUE(device.isLockFree());
}

TEST_F(ScriptedFiles, NothingToMoveSendsOnlyOpenAndClose) {
    // With 0 announced, readFile asks for nothing and closes at once.
    announced = 0;
    const auto read = device.readFile("/empty.bin", {});
    ASSERT_TRUE(read.isOk());
    EXPECT_TRUE(read.getValue().empty());
    EXPECT_EQ(commands(), (std::vector<uint8_t>{OPEN, CLOSE}));

    // Clearing the record separates the write's frames from the read's.
    link->written.clear();
    ASSERT_TRUE(device.writeFile("/empty.bin", {}, {}).isOk());
    EXPECT_EQ(commands(), (std::vector<uint8_t>{OPEN, CLOSE}));
    // An empty write likewise sends no WRITE; its OPEN carries 0x502 where the read's carried 0x1.
    EXPECT_EQ(TCSIPacket(link->written[0]).getAddress(), 0x502u);
}

TEST_F(ScriptedFiles, WritesGoInChunksWithTheirFlagWords) {
    // 600 bytes split as 255 + 255 + 90, the three WRITE frames checked below.
    const Bytes data = plvtest::pattern(600, 5);
    core::ProgressController controller;
    core::ProgressTask task = controller.createTaskBound("writing", 600, false);
    ASSERT_TRUE(device.appendFile("/log.bin", data, task).isOk());
    EXPECT_EQ(commands(), (std::vector<uint8_t>{OPEN, WRITE, WRITE, WRITE, CLOSE}));
    // appendFile opens with 0x902, not writeFile's 0x502.
    EXPECT_EQ(TCSIPacket(link->written[0]).getAddress(), 0x902u);
    Bytes sent;
    // Frames 1 to 3 are the writes, and joining their payloads must give back the data in order.
    for (size_t i = 1; i <= 3; ++i) {
        const TCSIPacket packet(link->written[i]);
        const auto payload = packet.getPayloadData();
        sent.insert(sent.end(), payload.begin(), payload.end());
    }
    EXPECT_EQ(sent, data);
    EXPECT_EQ(TCSIPacket(link->written[3]).getPayloadData().size(), 90u);
    EXPECT_EQ(task.getPosition(), 600);
}

TEST_F(ScriptedFiles, FileErrorOnAWriteSendsNoClose) {
    // A FILE_ERROR on a write ends the transfer with no CLOSE at all and is reported as an
    // invalid-settings device error.
    hook = [](const TCSIPacket& request) -> std::optional<Bytes> {
        if (request.getStatusOrCommand() == WRITE) {
            return failed(request, TCSIPacket::Status::FILE_ERROR);
        }
        return std::nullopt;
    };
    const core::VoidResult written = device.writeFile("/full.bin", plvtest::pattern(300, 1), {});
    EXPECT_FALSE(written.isOk());
    EXPECT_TRUE(cc::hasDeviceErrorKind(written, cc::KIND_INVALID_SETTINGS));
    EXPECT_EQ(commands(), (std::vector<uint8_t>{OPEN, WRITE}));
    EXPECT_TRUE(device.isLockFree());

    // The next file can be opened at once.
    hook = nullptr;
    link->written.clear();
    EXPECT_TRUE(device.writeFile("/other.bin", Bytes{1}, {}).isOk());
    EXPECT_EQ(commands(), (std::vector<uint8_t>{OPEN, WRITE, CLOSE}));
}

TEST_F(ScriptedFiles, FailedCloseIsReportedAndSentAgainAsTheHandleGoes) {
    int closes = 0;
    // Only the first CLOSE fails, so the second is answered with success, yet the write still
    // reports the first failure.
    hook = [&closes](const TCSIPacket& request) -> std::optional<Bytes> {
        if (request.getStatusOrCommand() == CLOSE && closes++ == 0) {
            return failed(request, TCSIPacket::Status::FILE_ERROR);
        }
        return std::nullopt;
    };
    const core::VoidResult written = device.writeFile("/a.bin", Bytes{1, 2}, {});
    EXPECT_FALSE(written.isOk());
    EXPECT_TRUE(cc::hasDeviceErrorKind(written, cc::KIND_INVALID_SETTINGS));
    EXPECT_EQ(commands(), (std::vector<uint8_t>{OPEN, WRITE, CLOSE, CLOSE}));
    EXPECT_TRUE(device.isLockFree());
}

TEST_F(ScriptedFiles, CancelStillClosesAndReleasesTheLock) {
    // A real notifier is needed so that cancelProgress reaches the task bound to its controller.
    auto notifier = core::ProgressNotifier::createProgressNotifier();
    core::ProgressTask task = notifier->getOrCreateProgressController().createTaskBound("reading", 1000, true);
    announced = 1000;
    // Cancelling inside the first read makes the reader stop after that reply and close, instead
    // of asking for the remaining 745 bytes.
    hook = [&notifier](const TCSIPacket& request) -> std::optional<Bytes> {
        if (request.getStatusOrCommand() == READ) {
            notifier->cancelProgress();
            return ok(request, Bytes(255, 3));
        }
        return std::nullopt;
    };
    expectError(device.readFile("/a.bin", task), "File read error!", "User cancelled", &cc::INFO_USER_CANCELLED);
    EXPECT_EQ(commands(), (std::vector<uint8_t>{OPEN, READ, CLOSE}));
    EXPECT_TRUE(device.isLockFree());

    link->written.clear();
    // The task is still cancelled, so the write opens and closes without sending a single WRITE.
    expectError(device.writeFile("/a.bin", Bytes(10, 1), task), "File write error!", "User cancelled",
                &cc::INFO_USER_CANCELLED);
    EXPECT_EQ(commands(), (std::vector<uint8_t>{OPEN, CLOSE}));
    EXPECT_TRUE(device.isLockFree());
}

TEST_F(ScriptedFiles, RefusedBeforeAnythingIsSent) {
    // Path checks fail before the link is used; the link checks fail before any frame is written,
    // which link->written confirms.
    expectError(device.readFile("relative", {}), "Invalid TCSI file path!", "path must be absolute", nullptr);
    expectError(device.fileMkdir("/a/.."), "Invalid TCSI file path!", "path contains relative component",
                nullptr);
    // A capacity of 7 is too small for any packet, which the device reports as a maximum packet
    // size of 0.
    link->maxDataSize = 7;
    expectError(device.listDirectory("/", false, {}), "File system error!", "No connection! Max packet size 0",
                &cc::INFO_NO_CONNECTION);
    expectError(device.fileFsStat(), "File system error!", "No connection! Max packet size 0",
                &cc::INFO_NO_CONNECTION);
    EXPECT_TRUE(link->written.empty());

    // A device built without an engine fails with its own no-connection detail.
    plvtest::DeviceUnderTest unconnected{nullptr, status};
    expectError(unconnected.fileRemove("/a"), "File system error!", "No connection! No protocol interface set",
                &cc::INFO_NO_CONNECTION);
}

// A device that refuses every open but takes every close: the close and the second
// open happen once, and the second open's error is passed on.
TEST_F(ScriptedFiles, OpenErrorIsPassedOnAndLeavesTheLockFree) {
    struct Row {
        const char* name;
        TCSIPacket::Status status;
        int32_t kind;
        std::vector<uint8_t> commands;
    };
    // FILE_ERROR and OPERATION_UNAVAILABLE make the device close and open once more before giving
    // up. CAMERA_NOT_READY and WRONG_ADDRESS are passed on at once as busy and access-denied
    // errors.
    const std::vector<Row> rows = {
        {"file error: one close, one more open", TCSIPacket::Status::FILE_ERROR, cc::KIND_INVALID_SETTINGS,
         {OPEN, CLOSE, OPEN}},
        {"operation unavailable: the same", TCSIPacket::Status::OPERATION_UNAVAILABLE, cc::KIND_INVALID_SETTINGS,
         {OPEN, CLOSE, OPEN}},
        {"busy: no close", TCSIPacket::Status::CAMERA_NOT_READY, cc::KIND_DEVICE_IS_BUSY, {OPEN}},
        {"wrong address: no close", TCSIPacket::Status::WRONG_ADDRESS, cc::KIND_ACCESS_DENIED, {OPEN}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        link->written.clear();
        // The hook captures the current row by reference, which stays valid for this iteration's
        // readFile call.
        hook = [&row](const TCSIPacket& request) -> std::optional<Bytes> {
            if (request.getStatusOrCommand() == OPEN) {
                return failed(request, row.status);
            }
            return std::nullopt;
        };
        const auto read = device.readFile("/missing.bin", {});
        EXPECT_FALSE(read.isOk());
        EXPECT_TRUE(cc::hasDeviceErrorKind(read, row.kind));
        EXPECT_EQ(commands(), row.commands);
        EXPECT_TRUE(device.isLockFree());
    }
}

TEST_F(ScriptedFiles, CborFiles) {
    announced = 2;
    readReplies = {Bytes{0x01, 0x02}}; // one item and a trailing byte
    const auto read = device.readCborFile("/doc.cbor", {});
    // The first byte decodes as one complete CBOR item, so the leftover byte is what makes the
    // conversion fail.
    EXPECT_EQ(read.getGeneralErrorMessage(), "CBOR conversion error!");

    link->written.clear();
    // Keys are inserted b then a, yet the encoded map lists a first: A2 opens a two-entry map, 61
    // a one-byte text key, F5 is true and 01 the unsigned 1.
    boost::json::object document;
    document["b"] = 1u;
    document["a"] = true;
    ASSERT_TRUE(device.writeCborFile("/doc.cbor", document, {}).isOk());
    ASSERT_EQ(commands(), (std::vector<uint8_t>{OPEN, WRITE, CLOSE}));
    const TCSIPacket packet(link->written[1]);
    const auto payload = packet.getPayloadData();
    EXPECT_EQ(Bytes(payload.begin(), payload.end()), (Bytes{0xA2, 0x61, 'a', 0xF5, 0x61, 'b', 0x01}));
}

TEST(PlvFileSystem, OnlyTheFileSystemDeviceHasOne) {
    auto status = std::make_shared<cc::Status>();
    plvtest::DeviceUnderTest device{nullptr, status};
    // The PLV1280 device object is found as itself, seen as IFileSystemDeviceInterface, and it
    // also implements ITcsiBusDeviceInterface.
    const auto found = core::getPlvFileSystemDeviceInterface(&device);
    ASSERT_TRUE(found.isOk());
    EXPECT_EQ(found.getValue(), static_cast<cc::IFileSystemDeviceInterface*>(&device));
    EXPECT_NE(dynamic_cast<cc::ITcsiBusDeviceInterface*>(static_cast<cc::IDeviceInterface*>(&device)), nullptr);

    // A plain TCSI base device with a register map has no file system, and a null pointer is
    // refused the same way.
    cc::TcsiDeviceInterfaceBase<cc::MemorySpacePlv1280, cc::MemoryDescriptorPlv1280> registersOnly(
        cc::IDeviceInterface::LITTLE, nullptr, cc::MemorySpacePlv1280::getDeviceSpace(std::nullopt), status);
    for (cc::IDeviceInterface* candidate : {static_cast<cc::IDeviceInterface*>(&registersOnly),
                                            static_cast<cc::IDeviceInterface*>(nullptr)}) {
        expectError(core::getPlvFileSystemDeviceInterface(candidate), "Unsupported operation.",
                    "Device filesystem access is not supported by current device interface.", nullptr);
    }
}

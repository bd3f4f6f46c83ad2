// GCC 12 sees an uninitialised optional inside Boost.Signals2 connect() when inlined
// with sanitizers on; a known false positive of that pairing.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/Status.h"
#include "core/progress/ProgressNotifier.h"
#include "tests/connection/InMemoryCameraLink.h"
#include "tests/connection/TestMemorySpaces.h"

using core::ProgressNotifier;
using core::ProgressTask;
using core::VoidResult;
using core::connection::AddressRange;
using core::connection::getDeviceErrorKind;
using core::connection::IDeviceInterface;
using core::connection::ProtocolInterfaceTCSI;
using core::connection::Status;
using core::connection::TCSIPacket;
using testing_support::DeviceInterfacePlvTest;
using testing_support::DeviceInterfaceZntTest;
using testing_support::InMemoryCameraLink;
using testing_support::MemorySpacePlvTest;
using testing_support::MemorySpaceZntTest;
using Action = InMemoryCameraLink::Action;
using Sizes = std::vector<size_t>;

namespace {

// Start addresses of the flash, table and byte-wide blocks of the test memory space.
constexpr uint32_t FLASH = MemorySpaceZntTest::FLASH_FIRST;
constexpr uint32_t TABLE = MemorySpaceZntTest::TABLE_FIRST;
constexpr uint32_t BYTES = MemorySpaceZntTest::BYTES_FIRST;

// The PLV-like map once a device type is known: the status word lies inside a
// larger block, so reads can cover it partly or from below.
MemorySpacePlvTest plvDeviceSpace() {
    MemorySpacePlvTest space;
    space.descriptors = {{{0x00000000, 0x00000B07}, 1, 1, 128}, {{0x00000B08, 0xFFFFFFFF}, 1, 1, 128}};
    return space;
}

// One engine with its statistics over an in-memory camera, and both kinds of device interface.
struct Rig {
    // The default 8 + 255 is seven header bytes, one checksum byte and the largest payload a
    // one-byte count can give.
    explicit Rig(size_t maxFrameSize = 8 + 255, IDeviceInterface::DeviceEndianity endianity = IDeviceInterface::LITTLE)
        : link(std::make_shared<InMemoryCameraLink>(maxFrameSize)),
          znt(endianity, engine, MemorySpaceZntTest{}, status),
          plv(endianity, engine, plvDeviceSpace(), status) {
        // engine is declared before znt and plv, so both get a constructed engine; the link is
        // attached afterwards.
        engine->setDataLinkInterface(link);
    }

    std::shared_ptr<Status> status = std::make_shared<Status>();
    std::shared_ptr<ProtocolInterfaceTCSI> engine = std::make_shared<ProtocolInterfaceTCSI>(status);
    std::shared_ptr<InMemoryCameraLink> link;
    DeviceInterfaceZntTest znt;
    DeviceInterfacePlvTest plv;
};

Sizes payloadSizes(const std::vector<InMemoryCameraLink::Request>& requests) {
    Sizes sizes;
    for (const auto& request : requests) {
        // A read's payload byte 0 is the length requested. Every other command is counted by the
        // bytes it carries.
        sizes.push_back(request.command == TCSIPacket::READ ? request.payload.at(0) : request.payload.size());
    }
    return sizes;
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

// kind is nullopt for errors found before anything is sent.
void expectError(const core::Result& result, const std::string& general, const std::string& detail,
                 std::optional<int32_t> kind) {
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(getDeviceErrorKind(result), kind);
}

// A progress task whose advances are recorded, and that the test can cancel.
struct Progress {
    std::shared_ptr<ProgressNotifier> notifier = ProgressNotifier::createProgressNotifier();
    core::ProgressController controller = notifier->getOrCreateProgressController();
    ProgressTask task = controller.createTaskBound("transfer", 1000, true);
    Sizes positions;

    Progress() {
        // The slot captures this, so a Progress must stay where it was built. positions receives
        // the task's position after each advance.
        notifier->taskAdvanced.connect([this](int32_t position, const std::string&, const int32_t&, bool) {
            positions.push_back(static_cast<size_t>(position));
        });
    }
};

} // namespace

TEST(TcsiDeviceInterface, AccessChecksRefuseBeforeAnythingIsSent) {
    struct Row {
        const char* name;
        uint32_t address;
        size_t size;
        std::string detail;
    };
    // The rows fail in order of the checks: empty size, overflow past 2^32, a range spanning a
    // block border or outside the map, then alignment. Table memory needs multiples of 8, the
    // others 4.
    const Row rows[] = {
        {"empty", 0x10, 0, "Data size = 0"},
        {"past 2^32", 0xFFFFFFFE, 4, "Memory overflow"},
        {"across two blocks", 0x08, 8, "range: " + AddressRange{0x08, 0x0F}.toHexString()},
        {"outside the map", 0x200, 4, "range: " + AddressRange{0x200, 0x203}.toHexString()},
        {"unaligned start", 0x06, 4, "Invalid alignment - address: 0x00000006 (must be multiple of 4)"},
        {"unaligned size", 0x10, 6, "Invalid alignment - size: 6 (must be multiple of 4)"},
        {"unaligned table size", TABLE, 12, "Invalid alignment - size: 12 (must be multiple of 8)"},
    };
    Rig rig;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> data(row.size);
        // Reads and writes share these checks and differ only in the general message.
        expectError(rig.znt.readData(data, row.address, {}), "Read error!", row.detail, std::nullopt);
        expectError(rig.znt.writeData(data, row.address, {}), "Write error!", row.detail, std::nullopt);
    }
    // None of the rows reached the link.
    EXPECT_TRUE(rig.link->requests().empty());
    // The whole 32-bit space has length 0.
    expectError(rig.znt.readAddressRange({0, 0xFFFFFFFF}, {}), "Read error!", "Data size = 0", std::nullopt);

    // Without a link, every call fails with one message. Even the empty read at 542 gets it, so
    // the link is checked before the size.
    rig.engine->setDataLinkInterface(nullptr);
    const std::string noLink = "No connection! No protocol interface set or max packet size 0";
    std::vector<uint8_t> four(4);
    expectError(rig.znt.readData(four, 0x10, {}), "Read error!", noLink, std::nullopt);
    expectError(rig.znt.readData({}, 0x10, {}), "Read error!", noLink, std::nullopt);
    expectError(rig.znt.writeData(four, FLASH, {}), "Write error!", noLink, std::nullopt);
    expectError(rig.znt.readSomeData(0x10, {}), "Read error!", noLink, std::nullopt);
}

TEST(TcsiDeviceInterface, TransfersAreSplitIntoPacketsAndAdvanceProgress) {
    struct Row {
        const char* name;
        size_t maxFrameSize;
        uint32_t address;
        size_t size;
        Sizes packets;
    };
    // The packet size is the largest multiple of the block's unit that fits the link. With 255
    // bytes, flash gives 252 and table gives 248. With 102 bytes they give 100 and 96, so 200
    // table bytes split as 96 + 96 + 8. Registers go one word per packet and byte memory one byte
    // per packet.
    const Row rows[] = {
        {"flash", 8 + 255, FLASH, 600, {252, 252, 96}},
        {"table", 8 + 255, TABLE, 600, {248, 248, 104}},
        {"registers", 8 + 255, 0x10, 12, {4, 4, 4}},
        {"bytes", 8 + 255, BYTES + 1, 3, {1, 1, 1}},
        {"flash, short link", 8 + 102, FLASH, 248, {100, 100, 48}},
        {"table, short link", 8 + 102, TABLE, 200, {96, 96, 8}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.maxFrameSize);
        const std::vector<uint8_t> data = pattern(row.size);
        Progress writing;
        ASSERT_TRUE(rig.znt.writeData(data, row.address, writing.task).isOk());
        std::vector<uint8_t> back(row.size);
        Progress reading;
        ASSERT_TRUE(rig.znt.readData(back, row.address, reading.task).isOk());
        EXPECT_EQ(back, data);

        EXPECT_EQ(payloadSizes(rig.link->requests(TCSIPacket::READ)), row.packets);
        Sizes expectedPositions;
        size_t total = 0;
        for (size_t packet : row.packets) {
            // Positions add up, one advance per packet: {252, 252, 96} gives 252, 504, 600.
            expectedPositions.push_back(total += packet);
        }
        EXPECT_EQ(reading.positions, expectedPositions);
        EXPECT_EQ(writing.positions, expectedPositions);
        // Outside flash, writes are split exactly like reads.
        if (row.address != FLASH) {
            EXPECT_EQ(payloadSizes(rig.link->requests(TCSIPacket::WRITE)), row.packets);
        }
    }

    Rig plv;
    std::vector<uint8_t> block(300);
    ASSERT_TRUE(plv.plv.readData(block, 0x0C, {}).isOk());
    // In the PLV-like map the 128 cap gives 300 = 128 + 128 + 44.
    EXPECT_EQ(payloadSizes(plv.link->requests()), (Sizes{128, 128, 44}));
}

TEST(TcsiDeviceInterface, LinkTooShortForTheMinimumAccessIsRefused) {
    // 3 payload bytes: not even one 4-byte flash word fits.
    Rig rig(8 + 3);
    std::vector<uint8_t> data(8);
    // Three payload bytes cannot hold one 4-byte flash word. The computed packet size is 0, and
    // the transfer is refused before sending.
    expectError(rig.znt.readData(data, FLASH, {}), "Read error!",
                "Packet size = 0 - max data size: 3 (minimum data size: 4)", std::nullopt);
    expectError(rig.znt.writeData(data, FLASH, {}), "Write error!",
                "Packet size = 0 - max data size: 3 (minimum data size: 4)", std::nullopt);
    EXPECT_EQ(rig.znt.writeData(data, TABLE, {}).getGeneralErrorMessage(), "Write error!");
    // readSomeData reports the same link limit differently, as an end of memory.
    expectError(rig.znt.readSomeData(FLASH, {}), "Read error!", "Unexpected end of memory", std::nullopt);
    // No request was sent for any refusal above.
    EXPECT_TRUE(rig.link->requests().empty());
    // Byte-wide memory still works over the same link.
    EXPECT_TRUE(rig.znt.readData(std::span(data).first(3), BYTES, {}).isOk());
}

TEST(TcsiDeviceInterface, BlockWithoutAccessSizesIsRefused) {
    // A memory type a model does not know gets 0 / 0 sizes.
    Rig rig;
    MemorySpacePlvTest space;
    // A block whose sizes are 0 / 0 is refused by all three calls, with the block's address in the
    // detail.
    space.descriptors = {{{0x000, 0xFFF}, 0, 0, 0}};
    rig.plv.setMemorySpace(space);
    std::vector<uint8_t> data(4);
    const std::string detail = "Invalid memory - minimum data size 0 at 0x00000010";
    expectError(rig.plv.readData(data, 0x10, {}), "Read error!", detail, std::nullopt);
    expectError(rig.plv.writeData(data, 0x10, {}), "Write error!", detail, std::nullopt);
    expectError(rig.plv.readSomeData(0x10, {}), "Read error!", detail, std::nullopt);
    EXPECT_TRUE(rig.link->requests().empty());
}

TEST(TcsiDeviceInterface, ReadSomeDataStopsAtTheEndOfItsBlock) {
    struct Row {
        const char* name;
        bool plv;
        uint32_t address;
        size_t expectedSize;
    };
    // readSomeData returns one packet, cut at the block end. 0xFC gives 4 because its block ends
    // at 0xFF, 0x002FFFF8 gives 8 before the end of flash, and 0xFFFFFFF0 gives 16 up to the top
    // of the address space.
    const Row rows[] = {
        {"last word of a 4/4 block", false, 0xFC, 4},
        {"byte block", false, 0x1FF, 1},
        {"flash, one packet", false, FLASH, 252},
        {"flash, 8 bytes before the end", false, 0x002FFFF8, 8},
        {"plv, one packet", true, 0x100, 128},
        {"plv, top of the address space", true, 0xFFFFFFF0, 16},
    };
    Rig rig;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IDeviceInterface& device = row.plv ? static_cast<IDeviceInterface&>(rig.plv) : rig.znt;
        auto some = device.readSomeData(row.address, {});
        ASSERT_TRUE(some.isOk()) << some.getDetailErrorMessage();
        EXPECT_EQ(some.getValue().size(), row.expectedSize);
        // The single request starts at the address asked for.
        EXPECT_EQ(rig.link->requests().back().address, row.address);
    }
    // readSomeData applies the same alignment and range checks, and a single byte at 0x3000 is
    // already outside the map.
    expectError(rig.znt.readSomeData(0x13, {}), "Read error!",
                "Invalid alignment - address: 0x00000013 (must be multiple of 4)", std::nullopt);
    expectError(rig.znt.readSomeData(0x3000, {}), "Read error!",
                "range: " + AddressRange{0x3000, 0x3000}.toHexString(), std::nullopt);
}

TEST(TcsiDeviceInterface, FailedPacketsAreRepeatedUntilFiveOfTheLastEight) {
    {
        SCOPED_TRACE("four failures then success");
        Rig rig;
        // Four failures, then the fifth attempt is answered: 5 requests, and the connection is
        // kept.
        rig.link->script({Action::LOST_WRITE, Action::GARBLED_WRITE, Action::LOST_WRITE, Action::LOST_WRITE});
        std::vector<uint8_t> data(4);
        EXPECT_TRUE(rig.znt.readData(data, 0x10, {}).isOk());
        EXPECT_EQ(rig.link->requests().size(), 5u);
        EXPECT_FALSE(rig.engine->isConnectionLost());
    }
    {
        SCOPED_TRACE("busy answers are no failures");
        Rig rig;
        const Action F = Action::LOST_WRITE;
        // A busy answer does not count as a failure, so four failures plus a busy answer stay
        // under the limit: 6 requests.
        rig.link->script({F, F, F, F, Action::BUSY});
        std::vector<uint8_t> data(4);
        EXPECT_TRUE(rig.znt.readData(data, 0x10, {}).isOk());
        EXPECT_EQ(rig.link->requests().size(), 6u);
    }
    {
        SCOPED_TRACE("successes push old failures out of the window");
        Rig rig;
        const Action F = Action::LOST_WRITE;
        const Action A = Action::ANSWER;
        // There are 7 byte packets. Three failures, then six answers, then three more failures: at
        // the last failure the last eight packets are A A A A A F F F, which holds only 3
        // failures, though six occurred in total.
        rig.link->script({F, F, F, A, A, A, A, A, A, F, F, F, A});
        std::vector<uint8_t> data(7);
        EXPECT_TRUE(rig.znt.readData(data, BYTES, {}).isOk());
        EXPECT_EQ(rig.link->requests().size(), 13u);
    }
    {
        SCOPED_TRACE("the fifth failure ends the transfer");
        Rig rig;
        rig.link->script({Action::LOST_WRITE, Action::LOST_WRITE, Action::LOST_WRITE, Action::LOST_WRITE,
                          Action::GARBLED_WRITE});
        const std::vector<uint8_t> data(8);
        // The fifth failure here is a garbled answer, and the result kind is transmission failed.
        expectError(rig.znt.writeData(data, 0x10, {}), "Too many errors!", "5 errors in last 8 packets",
                    core::connection::KIND_TRANSMISSION_FAILED);
        // No request is sent after the fifth failure.
        EXPECT_EQ(rig.link->requests().size(), 5u);
        EXPECT_TRUE(rig.engine->isConnectionLost());
    }
}

TEST(TcsiDeviceInterface, LastingDeviceErrorEndsTheTransferAtOnce) {
    Rig rig;
    // The second 4-byte packet, at 0x14, is refused.
    rig.link->script({Action::ANSWER, Action::WRONG_ADDRESS});
    std::vector<uint8_t> data(12, 0xEE);
    const VoidResult read = rig.znt.readData(data, 0x10, {});
    EXPECT_EQ(read.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(read.getDetailErrorMessage(), "TCSI response error code: 0x04 - WRONG ADDRESS address: 0x00000014");
    EXPECT_EQ(getDeviceErrorKind(read), core::connection::KIND_ACCESS_DENIED);
    // A lasting device error is not repeated, so only two requests are sent.
    EXPECT_EQ(rig.link->requests().size(), 2u);
    // The first packet's bytes stay in the buffer; the rest is untouched.
    EXPECT_EQ(data, (std::vector<uint8_t>{0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    // This time the write's first packet, at 0x10, is refused.
    rig.link->script({Action::WRONG_ADDRESS});
    const VoidResult write = rig.znt.writeData(data, 0x10, {});
    EXPECT_EQ(write.getGeneralErrorMessage(), "Write error!");
    EXPECT_EQ(write.getDetailErrorMessage(), "TCSI response error code: 0x04 - WRONG ADDRESS address: 0x00000010");
    EXPECT_EQ(getDeviceErrorKind(write), core::connection::KIND_ACCESS_DENIED);
    // A device error does not mark the connection lost.
    EXPECT_FALSE(rig.engine->isConnectionLost());
}

TEST(TcsiDeviceInterface, BusyCameraIsWaitedForUpToTenSeconds) {
    // Two transfers side by side: 19 busy answers are survived, the 20th is not.
    Rig survives;
    Rig givesUp;
    // 19 busy answers are waited through. The 20th brings the busy delay total to 10000 ms, and
    // the transfer gives up.
    for (int i = 0; i < 19; ++i) {
        survives.link->script({Action::BUSY});
        givesUp.link->script({Action::BUSY});
    }
    givesUp.link->script({Action::BUSY});
    // Run on another thread so the two waits overlap. survived.get() waits for it before the rigs
    // go out of scope.
    auto survived = std::async(std::launch::async, [&] {
        std::vector<uint8_t> data(4);
        return survives.znt.readData(data, 0x10, {});
    });
    const std::vector<uint8_t> data(4);
    const VoidResult busy = givesUp.znt.writeData(data, 0x10, {});
    expectError(busy, "Camera is busy!", "busyDelayTotal: 10000ms", core::connection::KIND_DEVICE_IS_BUSY);
    EXPECT_EQ(givesUp.link->requests().size(), 20u);
    EXPECT_TRUE(survived.get().isOk());
    EXPECT_EQ(survives.link->requests().size(), 20u);
}

TEST(TcsiDeviceInterface, CancellationBetweenPackets) {
    struct Row {
        const char* name;
        bool write;
        size_t cancelAtRequest;  // 1-based
        Action action;           // what the camera does with that request
        bool expectOk;
        size_t expectedRequests;
    };
    const Row rows[] = {
        {"read, during the first packet", false, 1, Action::ANSWER, false, 1},
        {"read, during the last packet", false, 3, Action::ANSWER, false, 3},
        {"read, after a failed packet", false, 2, Action::LOST_WRITE, false, 2},
        {"write, during the first packet", true, 1, Action::ANSWER, false, 1},
        {"write, during the last packet", true, 3, Action::ANSWER, true, 3},
        {"write, after a failed packet", true, 2, Action::LOST_WRITE, false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        Progress progress;
        size_t seen = 0;
        // The rule counts every request and gives the row's action only to the request numbered
        // cancelAtRequest.
        rig.link->setRule([&](const InMemoryCameraLink::Request&) {
            return ++seen == row.cancelAtRequest ? row.action : Action::ANSWER;
        });
        // Cancels while that request is being handled; cancellation takes effect between packets.
        rig.link->setOnRequest([&](const InMemoryCameraLink::Request&) {
            if (seen == row.cancelAtRequest) {
                progress.notifier->cancelProgress();
            }
        });
        std::vector<uint8_t> data(12);
        const VoidResult result = row.write ? rig.znt.writeData(data, 0x10, progress.task)
                                            : rig.znt.readData(data, 0x10, progress.task);
        // A write cancelled during its last packet still succeeds, since nothing is left to send.
        // A read cancelled during its last packet reports cancelled. After a failed packet no
        // repeat is sent.
        if (row.expectOk) {
            EXPECT_TRUE(result.isOk());
        } else {
            expectError(result, row.write ? "Write error!" : "Read error!", "User cancelled",
                        core::connection::KIND_USER_CANCELLED);
        }
        EXPECT_EQ(rig.link->requests().size(), row.expectedRequests);
    }
}

TEST(TcsiDeviceInterface, StatusWordIsCapturedOnlyFromWholeWords) {
    struct Row {
        const char* name;
        size_t maxFrameSize;
        uint32_t address;
        size_t size;
        std::optional<uint32_t> expected;
    };
    // In the "word cut by a packet border" row, frame 8 + 10 gives 10-byte packets 0x00..0x09 and
    // 0x0A..0x13, which split the word at 0x08..0x0B. Only a packet holding all four bytes
    // captures the word.
    const Row rows[] = {
        {"exactly the word", 8 + 255, 0x08, 4, 0x11223344},
        {"wide read from below", 8 + 255, 0x00, 128, 0x11223344},
        {"two packets, the first holds it", 8 + 255, 0x00, 200, 0x11223344},
        {"tail of the word", 8 + 255, 0x0A, 4, std::nullopt},
        {"head of the word", 8 + 255, 0x06, 4, std::nullopt},
        {"word cut by a packet border", 8 + 10, 0x00, 20, std::nullopt},
        {"elsewhere", 8 + 255, 0x20, 16, std::nullopt},
    };
    // Little-endian bytes of 0x11223344.
    const uint8_t word[] = {0x44, 0x33, 0x22, 0x11};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.maxFrameSize);
        // Fills 0x00..0x3F first, so partial reads see other bytes around the word poked at 0x08.
        rig.link->poke(0x00, pattern(0x40, 0x80));
        rig.link->poke(0x08, word);
        std::vector<uint8_t> data(row.size);
        ASSERT_TRUE(rig.plv.readData(data, row.address, {}).isOk());
        EXPECT_EQ(rig.plv.getPendingStatusWord(), row.expected);
    }

    Rig rig;
    rig.link->poke(0x0C, std::vector<uint8_t>{0x01, 0x00, 0x00, 0x80});
    std::vector<uint8_t> data(4);
    ASSERT_TRUE(rig.znt.readData(data, 0x0C, {}).isOk());
    rig.link->poke(0x0C, std::vector<uint8_t>{0x04, 0x02, 0x00, 0x00});
    ASSERT_TRUE(rig.znt.readData(data, 0x0C, {}).isOk());
    EXPECT_EQ(rig.znt.takePendingStatusWord(), 0x80000205u);
    EXPECT_EQ(rig.znt.takePendingStatusWord(), std::nullopt);
    // After the take, readSomeData captures the latest word alone.
    ASSERT_TRUE(rig.znt.readSomeData(0x0C, {}).isOk());
    EXPECT_EQ(rig.znt.getPendingStatusWord(), 0x00000204u);
    rig.znt.clearPendingStatusWord();
    EXPECT_EQ(rig.znt.getPendingStatusWord(), std::nullopt);
    // Writes never capture.
    ASSERT_TRUE(rig.plv.writeData(data, 0x08, {}).isOk());
    // The write at 0x08 did not capture a word.
    EXPECT_EQ(rig.plv.getPendingStatusWord(), std::nullopt);

    // In big-endian mode the same bytes read as 0x44332211.
    Rig big(8 + 255, IDeviceInterface::BIG);
    big.link->poke(0x0C, word);
    ASSERT_TRUE(big.znt.readData(data, 0x0C, {}).isOk());
    EXPECT_EQ(big.znt.getPendingStatusWord(), 0x44332211u);
}

TEST(TcsiDeviceInterface, FlashWritesGoSectorBySectorInBursts) {
    Rig rig;
    const std::vector<uint8_t> data = pattern(32);
    // 16 bytes below a 64 KiB border: two sectors of 4 words each.
    const uint32_t address = FLASH + 0x10000 - 16;
    // 16 bytes on each side of the border, so two sectors of 4 words each.
    ASSERT_TRUE(rig.znt.writeData(data, address, {}).isOk());
    struct Expected {
        uint8_t command;
        uint32_t address;
        std::vector<uint8_t> payload;
    };
    // Burst start carries the big-endian word count (16 bytes → 4). Start, data and end all use
    // the sector's start address.
    const std::vector<Expected> expected = {
        {TCSIPacket::FLASH_BURST_START, address, {0, 0, 0, 4}},
        {TCSIPacket::WRITE, address, std::vector<uint8_t>(data.begin(), data.begin() + 16)},
        {TCSIPacket::FLASH_BURST_END, address, {}},
        {TCSIPacket::FLASH_BURST_START, address + 16, {0, 0, 0, 4}},
        {TCSIPacket::WRITE, address + 16, std::vector<uint8_t>(data.begin() + 16, data.end())},
        {TCSIPacket::FLASH_BURST_END, address + 16, {}},
    };
    const auto requests = rig.link->requests();
    ASSERT_EQ(requests.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].command, expected[i].command);
        EXPECT_EQ(requests[i].address, expected[i].address);
        EXPECT_EQ(requests[i].payload, expected[i].payload);
    }
    // One count per sector burst.
    EXPECT_EQ(rig.status->getStatsCopy().flashBurstWritesCount, 2u);

    // A whole sector is one burst of 150 words in three packets.
    rig.link->clearRequests();
    // 600 bytes = 150 words, all in one sector, so one burst.
    ASSERT_TRUE(rig.znt.writeData(pattern(600), FLASH, {}).isOk());
    EXPECT_EQ(rig.link->requests(TCSIPacket::FLASH_BURST_START).size(), 1u);
    EXPECT_EQ(rig.link->requests(TCSIPacket::FLASH_BURST_START)[0].payload, (std::vector<uint8_t>{0, 0, 0, 150}));
    EXPECT_EQ(payloadSizes(rig.link->requests(TCSIPacket::WRITE)), (Sizes{252, 252, 96}));
    EXPECT_EQ(rig.link->peek(FLASH, 600), pattern(600));

    // Outside flash there is no burst framing.
    rig.link->clearRequests();
    ASSERT_TRUE(rig.znt.writeData(pattern(8), 0x10, {}).isOk());
    EXPECT_EQ(rig.link->requests().size(), 2u);
    EXPECT_TRUE(rig.link->requests(TCSIPacket::FLASH_BURST_START).empty());
    // 2 + 1 from the 600-byte burst; the write outside flash adds nothing.
    EXPECT_EQ(rig.status->getStatsCopy().flashBurstWritesCount, 3u);
}

TEST(TcsiDeviceInterface, FailedFlashSectorIsSentAgainFromANewBurst) {
    Rig rig;
    size_t writes = 0;
    rig.link->setRule([&](const InMemoryCameraLink::Request& request) {
        // Only the second data packet is refused, and it is refused for good.
        return request.command == TCSIPacket::WRITE && ++writes == 2 ? Action::WRONG_ADDRESS : Action::ANSWER;
    });
    Progress progress;
    ASSERT_TRUE(rig.znt.writeData(pattern(600), FLASH, progress.task).isOk());
    std::vector<uint8_t> commands;
    for (const auto& request : rig.link->requests()) {
        commands.push_back(request.command);
    }
    using C = TCSIPacket::Command;
    // The sector restarts from a fresh burst start, and all three of its packets are sent again.
    EXPECT_EQ(commands, (std::vector<uint8_t>{C::FLASH_BURST_START, C::WRITE, C::WRITE, C::FLASH_BURST_START,
                                              C::WRITE, C::WRITE, C::WRITE, C::FLASH_BURST_END}));
    // The repeated sector counts its bytes again; the sector counts once.
    EXPECT_EQ(progress.task.getPosition(), 252 + 600);
    // Only the burst that reached its end is counted.
    EXPECT_EQ(rig.status->getStatsCopy().flashBurstWritesCount, 1u);
    EXPECT_EQ(rig.link->peek(FLASH, 600), pattern(600));
}

TEST(TcsiDeviceInterface, FlashSectorRepeatsAreBounded) {
    Rig rig;
    // Burst starts succeed, the data is refused for good.
    rig.link->setRule([](const InMemoryCameraLink::Request& request) {
        // Every data packet is refused.
        return request.command == TCSIPacket::WRITE ? Action::WRONG_ADDRESS : Action::ANSWER;
    });
    const VoidResult result = rig.znt.writeData(pattern(8), FLASH, {});
    EXPECT_EQ(result.getGeneralErrorMessage(), "Write error!");
    EXPECT_EQ(getDeviceErrorKind(result), core::connection::KIND_ACCESS_DENIED);
    // One first attempt plus MAX_SECTOR_REPEATS repeats, each a burst start and one data packet.
    // No burst end is ever sent.
    EXPECT_EQ(rig.link->requests(TCSIPacket::FLASH_BURST_START).size(), 1 + DeviceInterfaceZntTest::MAX_SECTOR_REPEATS);
    EXPECT_EQ(rig.link->requests(TCSIPacket::WRITE).size(), 1 + DeviceInterfaceZntTest::MAX_SECTOR_REPEATS);
    EXPECT_TRUE(rig.link->requests(TCSIPacket::FLASH_BURST_END).empty());
}

TEST(TcsiDeviceInterface, CameraThatStopsAnsweringEndsTheFlashWrite) {
    {
        SCOPED_TRACE("five burst starts without answer");
        Rig rig;
        // Every request is lost, so five burst starts reach the limit.
        rig.link->setRule([](const InMemoryCameraLink::Request&) { return Action::LOST_WRITE; });
        expectError(rig.znt.writeData(pattern(8), FLASH, {}), "Too many errors!", "5 errors in last 8 packets",
                    core::connection::KIND_NO_RESPONSE);
        EXPECT_EQ(rig.link->requests().size(), 5u);
        EXPECT_TRUE(rig.engine->isConnectionLost());
    }
    {
        SCOPED_TRACE("data fails, then the repeated burst start");
        Rig rig;
        size_t seen = 0;
        // Only the first burst start is answered.
        rig.link->setRule([&](const InMemoryCameraLink::Request&) {
            return ++seen == 1 ? Action::ANSWER : Action::LOST_WRITE;
        });
        // Five lost data packets and a lost repeated burst start: six failures among seven
        // packets.
        expectError(rig.znt.writeData(pattern(8), FLASH, {}), "Too many errors!", "6 errors in last 8 packets",
                    core::connection::KIND_NO_RESPONSE);
        std::vector<uint8_t> commands;
        for (const auto& request : rig.link->requests()) {
            commands.push_back(request.command);
        }
        using C = TCSIPacket::Command;
        EXPECT_EQ(commands, (std::vector<uint8_t>{C::FLASH_BURST_START, C::WRITE, C::WRITE, C::WRITE, C::WRITE,
                                                  C::WRITE, C::FLASH_BURST_START}));
    }
}

TEST(TcsiDeviceInterface, CancelledFlashWriteLeavesTheBurstOpen) {
    Rig rig;
    Progress progress;
    // Cancels as soon as a data packet goes out.
    rig.link->setOnRequest([&](const InMemoryCameraLink::Request& request) {
        if (request.command == TCSIPacket::WRITE) {
            progress.notifier->cancelProgress();
        }
    });
    // One packet per sector: the data is written, the burst end is not sent.
    expectError(rig.znt.writeData(pattern(32), FLASH + 0x10000 - 16, progress.task), "Write error!",
                "User cancelled", core::connection::KIND_USER_CANCELLED);
    // Burst start and one data packet are sent. The sector's end is not sent, and the second
    // sector never starts.
    EXPECT_EQ(rig.link->requests().size(), 2u);
    EXPECT_TRUE(rig.link->requests(TCSIPacket::FLASH_BURST_END).empty());
}

TEST(TcsiDeviceInterface, NoReadComesBetweenABurstStartAndItsEnd) {
    Rig rig;
    std::future<VoidResult> reader;
    std::vector<uint8_t> readBack(4);
    rig.link->setOnRequest([&](const InMemoryCameraLink::Request& request) {
        // Starts the reader once, from inside the callback of the first burst start, while the
        // write has its burst open.
        if (request.command == TCSIPacket::FLASH_BURST_START && !reader.valid()) {
            reader = std::async(std::launch::async, [&] { return rig.znt.readData(readBack, 0x10, {}); });
            // Gives the reader every chance to slip in if the lock let it.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // 0x10000 + 8 bytes spans two sectors.
    ASSERT_TRUE(rig.znt.writeData(pattern(0x10000 + 8), FLASH, {}).isOk());
    ASSERT_TRUE(reader.valid());
    // get() waits for the reader, which uses the rig by reference.
    EXPECT_TRUE(reader.get().isOk());
    const auto requests = rig.link->requests();
    ASSERT_FALSE(requests.empty());
    // The read came last, after the second sector's burst end.
    EXPECT_EQ(requests.back().command, TCSIPacket::READ);
    EXPECT_EQ(rig.link->requests(TCSIPacket::READ).size(), 1u);
}

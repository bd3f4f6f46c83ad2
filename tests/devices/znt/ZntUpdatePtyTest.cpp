/*
 * Drives the ZNT640 firmware update end to end against the simulated core, then checks the
 * register traffic, progress titles, errors and device type it leaves behind. Each ZntUpdate test
 * connects, calls update with a TestPackage, and reads the recorded frames: trigger words for the
 * restarts, writes at or above FLASH for the transfer, and peeks for what landed in flash. SetUp
 * adds adapters for the plug-in type and loader version registers when the set lacks them. It also
 * turns the notifier's task starts into short strings such as "write 1000". Cases cover the loader
 * start, plug-in links, video checks, read-back failures, cancelling, and handing on a core the
 * set cannot take back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/connection/DataLinkUart.h"
#include "core/connection/LinkQueries.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/PropertiesZnt640Update.h"
#include "core/progress/ProgressNotifier.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "tests/connection/VideoFileWriter.h"
#include "tests/devices/znt/ZntTestSupport.h"
#include "tests/sim/Fault.h"
#include "tests/sim/ZntCoreV2.h"

namespace core {
namespace {

using sim::ZntCore;
using testutil::ZntFixture;

// A package as the update sees it: members in order, and the firmware type.
struct TestPackage {
    // One flash write: data goes to address, and members are written in vector order.
    struct Member {
        uint32_t address = 0;
        std::vector<uint8_t> data;
    };
    std::vector<Member> members;
    // USB unless a test sets another type.
    FirmwareType::Item type = FirmwareType::USB;

    // These two accessors are the whole package interface the tests give updateFirmware.
    const std::vector<Member>& getUpdateData() const { return members; }
    FirmwareType::Item getFirmwareType() const { return type; }
};

constexpr uint32_t FLASH = 0xD0000000;
constexpr uint32_t PLUGIN = 0x104;
constexpr uint32_t LOADER_VERSION = 0x170;
// Exact titles of the update's bound tasks; SetUp shortens them to "write N" and "check N".
const std::string WRITE_TEXT = "Updating part of firmware, please do not close the application, disconnect the device "
                               "or connect to the camera stream.";
const std::string CHECK_TEXT = "Checking updated part of firmware, please do not close the application, disconnect "
                               "the device or connect to the camera stream.";

// Bytes run seed, seed+7, seed+14 and so on, wrapping modulo 256. For example, pattern(3, 1) is
// {1, 8, 15}, and byte 37 of pattern(…, 1) is (1 + 259) mod 256 = 4. Different seeds give members
// contents that can be told apart.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

class ZntUpdate : public ZntFixture {
protected:
    void SetUp() override {
        ZntFixture::SetUp();
        // The plug-in word is masked before lookup, and an unknown value reads as ONVIF rather
        // than as an error.
        addRegisterAdapterIfMissing<Plugin::Item>(PropertyIdList::PLUGIN_TYPE, PLUGIN, [](uint32_t word) {
            return findEnumItemByDeviceValue(Plugin::ALL_ITEMS, word & Plugin::DEVICE_VALUE_MASK).value_or(Plugin::ONVIF);
        });
        // Top byte is major, next byte minor, low 16 bits patch: 0x02010008 reads as 2.1.8.
        addRegisterAdapterIfMissing<Version>(PropertyIdList::LOADER_FIRMWARE_VERSION, LOADER_VERSION, [](uint32_t word) {
            return Version(word >> 24, (word >> 16) & 0xFF, word & 0xFFFF);
        });
        // Unbound tasks are kept by name. Bound ones get their total appended, so one 1000-byte
        // member gives "write 1000" then "check 1000".
        notifier->unboundTaskStarted.connect([this](const std::string& name, bool) { tasks.push_back(name); });
        notifier->boundTaskStarted.connect([this](const std::string& name, int32_t total, bool) {
            tasks.push_back((name == WRITE_TEXT ? "write " : name == CHECK_TEXT ? "check " : name) +
                            std::to_string(total));
        });
        // Each error message is stored as sent; the tests compare it with result.toString().
        notifier->errorMessage.connect([this](const std::string& text) { errors.push_back(text); });
    }

    // Both registers are read by the update; the register groups may not have them yet.
    template <typename T>
    void addRegisterAdapterIfMissing(PropertyId id, uint32_t address, T (*decode)(uint32_t)) {
        // An id the set already has is skipped, so the set's own adapter wins.
        if (set->getPropertyAdapters().count(id) != 0) {
            return;
        }
        // Four bytes, from address to address+3 inclusive: one 32-bit register.
        const connection::AddressRange range{address, address + 3};
        // Readable in main firmware and in the loader, for admin and user logins, so the register
        // can be read from either mode.
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<T>>(
            id,
            PropertiesZnt640::createStatusFunction(PropertiesZnt640::MAIN | PropertiesZnt640::LOADER,
                                                   PropertiesZnt640::ADMIN | PropertiesZnt640::USER, 0, 0),
            Properties::AdapterTaskCreator(set), connection::AddressRanges(range),
            [range, decode](connection::IDeviceInterface* device) -> ValueResult<T> {
                // Only the first word of the range is decoded.
                auto words = device->readTypedDataFromRange<uint32_t>(range, ProgressTask());
                if (!words.isOk()) {
                    return ValueResult<T>::createFromError(words);
                }
                return decode(words.getValue().at(0));
            },
            nullptr);
        set->addValueAdapter(std::make_shared<PropertyValue<T>>(id, nullptr), adapter);
    }

    void pokeWord(uint32_t address, uint32_t value) {
        uint8_t bytes[4];
        // Bytes in host byte order, matching how wordsWrittenAt reads words back.
        std::memcpy(bytes, &value, 4);
        ASSERT_TRUE(camera->poke(address, bytes));
    }

    VoidResult update(const TestPackage& package) {
        // Frames from the connect are dropped, so frame checks see only the update's traffic.
        camera->clearFrames();
        return set->updateFirmware(package, notifier->getOrCreateProgressController());
    }

    size_t flashWrites() const {
        size_t count = 0;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            // Any write at or above FLASH counts as a flash write, whatever its length.
            count += frame.command == testutil::WRITE_COMMAND && frame.address >= FLASH ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<ProgressNotifier> notifier = ProgressNotifier::createProgressNotifier();
    std::vector<std::string> tasks;
    std::vector<std::string> errors;
};

TEST_F(ZntUpdate, MainFirmwareToLoaderAndBackKeepsTheStartingRate) {
    // Starts at 921600 so the test can see that rate restored after each reconnect.
    ASSERT_TRUE(connect(Baudrate::B_921600).isOk());
    const TestPackage package{{{FLASH, pattern(1000, 1)}, {FLASH + 0x10000, pattern(600, 9)}}, FirmwareType::USB};
    const VoidResult result = update(package);
    ASSERT_TRUE(result.isOk()) << result.toString();

    // Three trigger words, one for each restart title in the task list below.
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{2, 2, 1}));
    // Each of the three reconnects switches the core back to 921600.
    EXPECT_EQ(wordsWrittenAt(ZntCore::BAUDRATE), (std::vector<uint32_t>{7, 7, 7}));
    EXPECT_EQ(camera->lineRate(), 921600u);
    EXPECT_EQ(set->getCurrentBaudrateImpl(), Baudrate::B_921600);
    // The core ends back in main firmware under the user type.
    EXPECT_EQ(deviceType(), DevicesZnt640::MAIN_USER);
    for (const auto& member : package.members) {
        EXPECT_EQ(camera->peek(member.address, static_cast<uint32_t>(member.data.size())), member.data);
    }
    // Each restart title is followed by a reset title, and the members are written and checked one
    // after the other, in package order.
    EXPECT_EQ(tasks, (std::vector<std::string>{"Restarting to loader...", "Resetting core...", "Resetting loader...",
                                               "Resetting core...", "write 1000", "check 1000", "write 600",
                                               "check 600", "Restarting core...", "Resetting core..."}));
    EXPECT_TRUE(errors.empty());
    // The CMOS plug-in needs no video check: no stream was made.
    EXPECT_EQ(set->getStreamImpl().getGeneralErrorMessage(), "No stream is present!");
}

TEST_F(ZntUpdate, LoaderStartOldLoaderFlagAndTheExtraRestartRequest) {
    struct Case {
        const char* name;
        bool startInLoader;
        bool oldLoader;
        uint32_t loaderVersion; // major << 24 | minor << 16 | patch
        FirmwareType::Item type;
        std::vector<uint32_t> triggers;
        size_t restartTitles; // "Restarting core..." tasks: the extra request leaves one
    };
    // Rows differ in one setting at a time. Started in the loader, a full package on loader 1.2.0
    // gives one restart title. The old-loader flag, or a full package on loader 2.1.8, adds a
    // second. Loader 2.1.7, or a USB package on 2.1.8, does not.
    const std::vector<Case> cases = {
        {"in the loader", true, false, 0x01020000, FirmwareType::ALL, {2, 1}, 1},
        {"in the loader, old-loader flag", true, true, 0x01020000, FirmwareType::USB, {1}, 2},
        {"main firmware, old-loader flag", false, true, 0x01020000, FirmwareType::USB, {2, 1}, 2},
        {"loader 2.1.8, full package", true, false, 0x02010008, FirmwareType::ALL, {2, 1}, 2},
        {"loader 2.1.8, USB package", true, false, 0x02010008, FirmwareType::USB, {2, 1}, 1},
        {"loader 2.1.7, full package", true, false, 0x02010007, FirmwareType::ALL, {2, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ZntCoreOptions options;
        options.startInLoader = c.startInLoader;
        // A new core with this row's options; the set connects to it afresh below.
        startCore(options);
        // Poked before connecting, so the version adapter reads this row's value during the
        // update.
        pokeWord(LOADER_VERSION, c.loaderVersion);
        ASSERT_TRUE(connect().isOk());
        set->setOldLoaderUpdateInProgress(c.oldLoader);
        // Tasks from earlier rows are cleared here; update clears the frames itself.
        tasks.clear();
        const VoidResult result = update(TestPackage{{{FLASH, pattern(64, 3)}}, c.type});
        ASSERT_TRUE(result.isOk()) << result.toString();
        EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), c.triggers);
        EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "Restarting core..."), static_cast<long>(c.restartTitles));
        // A core that is already in the loader is never restarted into it.
        EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "Restarting to loader..."), c.startInLoader ? 0 : 1);
        EXPECT_EQ(camera->peek(FLASH, 64), pattern(64, 3));
        EXPECT_EQ(deviceType(), DevicesZnt640::MAIN_USER);
    }
}

TEST_F(ZntUpdate, UsbVideoDeviceHeldElsewhereStopsBeforeAnything) {
    // Plug-in word 14, the value the V2 test sets for the USB plug-in.
    pokeWord(PLUGIN, 14);
    // The capture device cannot be opened, as when another process has it.
    ASSERT_TRUE(installUartLink(
        [](const std::string&) { return connection::VideoDevice{"/nonexistent/video-held", ""}; }));
    // The finder's path cannot be opened, so the update fails before any restart or flash write.
    const VoidResult result = update(TestPackage{{{FLASH, pattern(64, 3)}}});
    EXPECT_EQ(result.getGeneralErrorMessage(), "Camera is in use by another application. Close it to update firmware!");
    EXPECT_EQ(result.getDetailErrorMessage(), "");
    // The error is reported once through the notifier as well as being returned.
    EXPECT_EQ(errors, (std::vector<std::string>{result.toString()}));
    EXPECT_EQ(writesAt(ZntCore::TRIGGER), 0u);
    EXPECT_EQ(flashWrites(), 0u);
    EXPECT_EQ(deviceType(), DevicesZnt640::MAIN_USER);
}

TEST_F(ZntUpdate, UsbStreamAlreadyRunningHereSkipsTheVideoCheck) {
    pokeWord(PLUGIN, 14);
    // mkdtemp replaces the XXXXXX in place, hence the writable dir.data().
    std::string dir = (std::filesystem::temp_directory_path() / "teskpy-update-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string file = dir + "/video.nut";
    // One 4x2 gray16le frame; an empty return means the file was written.
    ASSERT_EQ(testutil::writeRawVideo(file, 4, 2, "gray16le", {std::vector<uint8_t>(16, 1)}), "");
    auto link = installUartLink([file](const std::string&) { return connection::VideoDevice{file, "nut"}; });
    ASSERT_TRUE(link);
    auto stream = link->getOrCreateStream();
    // Only the stream is kept: a link held here would keep the port from the restarts' reconnects.
    link.reset();
    ASSERT_TRUE(stream.isOk());
    // Started here, so the update finds a stream already running in this process.
    ASSERT_TRUE(stream.getValue()->startStream(ImageData::Type::PRE_IGC).isOk());
    // The device is now held by this process alone: a fresh start would find nothing.
    std::filesystem::remove_all(dir);

    const VoidResult result = update(TestPackage{{{FLASH, pattern(64, 3)}}});
    ASSERT_TRUE(result.isOk()) << result.toString();
    // The update went on without a fresh video check, which would have failed on the removed file.
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{2, 2, 1}));
    EXPECT_EQ(camera->peek(FLASH, 64), pattern(64, 3));
    // The restart into the loader stopped it.
    EXPECT_FALSE(stream.getValue()->isRunning());
}

// Stopped, and unable to start: a video check on it would fail the update.
class UnstartableStream : public testutil::StubStream {
public:
    // Any start fails and isRunning stays false, so a video check that starts this stream would
    // fail the update.
    VoidResult startStream(ImageData::Type) override { return VoidResult::createError("Stream busy", ""); }
    bool isRunning() const override { return false; }
};

TEST_F(ZntUpdate, PluginLinksSkipTheVideoCheck) {
    pokeWord(PLUGIN, 14);
    // Runs once over a GigE link and once over an Hlx link, each with a new unstartable stream.
    for (const bool gige : {true, false}) {
        SCOPED_TRACE(gige ? "GigE" : "Hlx");
        auto stream = std::make_shared<UnstartableStream>();
        norvane.stream = stream;
        hlx.stream = stream;
        {
            auto state = set->createConnectionStateTransaction();
            ASSERT_TRUE((gige ? state.connectEbus({}) : state.connectHlx({})).isOk());
        }
        const VoidResult result = update(TestPackage{{{FLASH, pattern(64, 5)}}});
        ASSERT_TRUE(result.isOk()) << result.toString();
        EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{2, 2, 1}));
        // Only the restarts touched the stream: each stopped it, none started it.
        EXPECT_EQ(stream->stopCalls, 3);
        EXPECT_EQ(camera->peek(FLASH, 64), pattern(64, 5));
    }
}

TEST_F(ZntUpdate, ReadBackMismatchFailsAndLeavesEarlierMembersInTheLoader) {
    struct Case {
        const char* name;
        bool spoilSecond; // else the first
    };
    // One member gets a spoiled byte, so its read-back differs from what was written.
    for (const Case& c : {Case{"first member differs", false}, Case{"second member differs", true}}) {
        SCOPED_TRACE(c.name);
        sim::ZntCoreOptions options;
        const uint32_t second = FLASH + 0x10000;
        // Byte 17 of the chosen member reads back as 0x01, whatever was written.
        options.spoiledFlashBytes[(c.spoilSecond ? second : FLASH) + 17] = 0x01;
        startCore(options);
        ASSERT_TRUE(connect().isOk());
        tasks.clear();
        errors.clear();
        const TestPackage package{{{FLASH, pattern(256, 1)}, {second, pattern(256, 2)}}};
        const VoidResult result = update(package);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Incorrect data uploaded!");
        EXPECT_EQ(result.getDetailErrorMessage(), "possibly flash memory corrupted");
        EXPECT_EQ(errors, (std::vector<std::string>{result.toString()}));
        EXPECT_EQ(tasks.back(), "check 256");
        // Only two trigger words: there is no final restart, so the core stays in the loader.
        EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{2, 2}));
        EXPECT_EQ(deviceType(), DevicesZnt640::LOADER);
        if (c.spoilSecond) {
            // A failure on the second member leaves the first member's data in flash.
            EXPECT_EQ(camera->peek(FLASH, 256), package.members[0].data);
        } else {
            // A failure on the first member stops before the second one is written.
            EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "write 256"), 1);
        }
    }
}

TEST_F(ZntUpdate, ShortReadBackIsNeverTakenAsWritten) {
    ASSERT_TRUE(connect().isOk());
    sim::FaultRule rule;
    // Reads within the member's 256 flash bytes get the simulator's short reply.
    rule.fault = sim::Fault::shortReply(3);
    rule.command = testutil::READ_COMMAND;
    rule.firstAddress = FLASH;
    rule.lastAddress = FLASH + 255;
    camera->addRule(rule);
    const VoidResult result = update(TestPackage{{{FLASH, pattern(256, 1)}}});
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(errors, (std::vector<std::string>{result.toString()}));
    EXPECT_EQ(tasks.back(), "check 256");
    // As with a mismatch, the update ends in the loader.
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{2, 2}));
}

TEST(ZntReadBack, LengthAndContentMustBothMatch) {
    const std::vector<uint8_t> written = {1, 2, 3, 4};
    struct Case {
        const char* name;
        std::vector<uint8_t> read;
        bool ok;
    };
    // Length and content must both match: a prefix, an extra trailing byte, a changed byte and an
    // empty read all fail.
    for (const Case& c : {Case{"same", {1, 2, 3, 4}, true}, Case{"one byte short", {1, 2, 3}, false},
                          Case{"one byte long", {1, 2, 3, 4, 0}, false}, Case{"one byte differs", {1, 2, 3, 5}, false},
                          Case{"empty", {}, false}}) {
        SCOPED_TRACE(c.name);
        const VoidResult result = PropertiesZnt640::checkReadBack(written, c.read);
        EXPECT_EQ(result.isOk(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.getGeneralErrorMessage(), "Incorrect data uploaded!");
            EXPECT_EQ(result.getDetailErrorMessage(), "possibly flash memory corrupted");
        }
    }
}

TEST_F(ZntUpdate, EmptyPackageRestartsIntoTheLoaderAndOut) {
    ASSERT_TRUE(connect().isOk());
    ASSERT_TRUE(update(TestPackage{}).isOk());
    // Even with nothing to write, all three restarts happen.
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{2, 2, 1}));
    EXPECT_EQ(flashWrites(), 0u);
    EXPECT_EQ(deviceType(), DevicesZnt640::MAIN_USER);
}

TEST_F(ZntUpdate, CancelledMemberWriteEndsTheUpdateInTheLoader) {
    ASSERT_TRUE(connect().isOk());
    // Cancelling as soon as the first write title appears ends the transfer early.
    notifier->boundTaskStarted.connect([this](const std::string& name, int32_t, bool) {
        if (name == WRITE_TEXT) {
            notifier->cancelProgress();
        }
    });
    const VoidResult result = update(TestPackage{{{FLASH, pattern(4096, 1)}}});
    // The transfer stops at its next packet and gives its own cancel error.
    EXPECT_EQ(result.getGeneralErrorMessage(), "Write error!");
    EXPECT_EQ(result.getDetailErrorMessage(), "User cancelled");
    // 4096 / 252 is 16 in integer division, so fewer than 16 flash writes went out.
    EXPECT_LT(flashWrites(), 4096u / 252u);
    EXPECT_EQ(errors, (std::vector<std::string>{result.toString()}));
    // Cancelling leaves the core in the loader, as a read-back failure does.
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(deviceType(), DevicesZnt640::LOADER);
}

// The update hands on a core only when the final restart lost it, with where it was
// connected and the rate the update started with; the answer decides the result.
TEST_F(ZntUpdate, OnlyACoreLostByTheFinalRestartIsHandedOn) {
    // The answer a handler gives when it cannot take the core.
    const VoidResult notTaken = VoidResult::createError("Connect failed.", "");
    struct Case {
        const char* name;
        PersonalityMaker personality;
        bool lostInTheLoader; // identification refused from the first restart on
        VoidResult answer;
        const char* general; // empty: OK
        const char* detail;
        size_t handedOn;
        size_t flashWrites;
    };
    // The V2 rows come back as a core this set does not take, so the handler is called once and
    // its answer becomes the result. The ZNT640 row comes back to this set, so the handler is
    // never called and its refusing answer does not matter. The lost row fails before flash is
    // touched and is not handed on.
    const std::vector<Case> cases = {
        {"back as a ZNT640V2, taken", &sim::znt640v2Personality, false, VoidResult::createOk(), "", "", 1, 1},
        {"back as a ZNT640V2, not taken", &sim::znt640v2Personality, false, notTaken, "Unable to reconnect!",
         "all attempts failed - attempts count: 3", 1, 1},
        {"back as a ZNT640", &sim::znt640Personality, false, notTaken, "", "", 0, 1},
        {"lost before anything was written", &sim::znt640Personality, true, VoidResult::createOk(),
         "Unable to reconnect!", "all attempts failed - attempts count: 3", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ZntCoreOptions options;
        options.startInLoader = true;
        startCore(options, c.personality);
        ASSERT_TRUE(connect(Baudrate::B_921600).isOk());
        if (c.lostInTheLoader) {
            // Every identifier read returns an error status, so the set loses the core at the
            // first restart.
            camera->addRule({.fault = sim::Fault::errorStatus(4),
                             .command = testutil::READ_COMMAND,
                             .firstAddress = ZntCore::IDENTIFIER,
                             .lastAddress = ZntCore::IDENTIFIER});
        }
        std::vector<std::pair<PropertiesZnt640::Endpoint, std::optional<Baudrate::Item>>> handedOn;
        // Whether the port was still held, by the link handed on with the core.
        bool heldByKeptLink = false;
        camera->clearFrames();
        // The third argument is the hand-over handler; it records each call and returns the case's
        // answer.
        const VoidResult result = set->updateFirmware(
            TestPackage{{{FLASH, pattern(64, 5)}}}, notifier->getOrCreateProgressController(),
            [&](const PropertiesZnt640::Endpoint& endpoint, const auto& baudrate, const auto& keptLink) {
                handedOn.emplace_back(endpoint, baudrate);
                const auto keptPort = connection::uartPortInfo(keptLink.get());
                // True only when the kept link is still open on the simulator's path and a second
                // open of that port fails, which shows the port was held through the hand-over.
                heldByKeptLink = keptLink && keptLink->isOpened() && keptPort &&
                                 keptPort->systemLocation == camera->devicePath() &&
                                 !connection::DataLinkUart::createConnection(*keptPort, Baudrate::B_921600,
                                                                             PropertiesZnt640::STREAM_SIZE, 60)
                                      .isOk();
                return c.answer;
            });
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        EXPECT_EQ(flashWrites(), c.flashWrites);
        ASSERT_EQ(handedOn.size(), c.handedOn);
        if (!handedOn.empty()) {
            const PropertiesZnt640::Endpoint& endpoint = handedOn[0].first;
            ASSERT_TRUE(endpoint.uartPort.has_value());
            EXPECT_EQ(endpoint.uartPort->systemLocation, camera->devicePath());
            EXPECT_FALSE(endpoint.ebusDevice || endpoint.hlxDevice);
            // The rate passed on is the one the update started at, 921600.
            EXPECT_EQ(handedOn[0].second, Baudrate::B_921600);
            EXPECT_TRUE(heldByKeptLink) << "the port was free between the restart and the hand-over";
            // This set could not take the core back.
            EXPECT_EQ(deviceType(), std::nullopt);
        }
    }
}

} // namespace
} // namespace core

/*
 * Reads firmware packages through a target and updates simulated cores with them. It checks each
 * package against the active model and checks what reaches the core. ZNT models take ".uznt"
 * packages whose members are written to flash, while the PLV1280 takes a ".utesk" uploaded as one
 * file. The fixture builds both kinds in a temporary directory, and its helpers read the core's
 * received frames back: bytes written at FLASH and above, and words written to the
 * ZntCore::TRIGGER address. After each update the tests check which set is active and connected
 * and what device type it reports.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/DevicesZnt640V2.h"
#include "tests/sim/PlvCore.h"
#include "tests/sim/PlvUpdate.h"
#include "tests/sim/ZntCore.h"
#include "tests/sim/ZntCoreV2.h"
#include "tests/target/TargetTestSupport.h"
#include "tests/target/UteskFixtures.h"
#include "tests/target/ZipFixtures.h"

namespace targettest {
namespace {

using core::Baudrate;
using core::VoidResult;

// Writes at this address and above count as flash writes; the two package members sit at it and
// 0x10000 past it.
constexpr uint32_t FLASH = 0xD0000000;

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // Each byte is seed + 11·i reduced modulo 256: seed 9 gives 9, 20, 31, … and wraps to 6 at
        // i = 23, so members with different seeds hold different bytes.
        bytes[i] = static_cast<uint8_t>(seed + i * 11);
    }
    return bytes;
}

class TargetFirmware : public TargetFixture {
public:
    // A ".uznt" for `device` with two members, written by the package writer.
    std::string zntPackage(const std::string& device) {
        // main.bin holds 600 bytes at FLASH + 0x10000 and boot.bin 1000 bytes at FLASH, 1600 bytes
        // in all, in ranges that do not overlap.
        std::vector<core::FirmwareZnt::UpdateData> members = {
            {"", "main.bin", FLASH + 0x10000, pattern(600, 9)},
            {"", "boot.bin", FLASH, pattern(1000, 1)},
        };
        // The device name goes into the package; the later read compares it with the active model,
        // as the "device type in config" messages show.
        auto firmware = core::FirmwareZnt::createFirmware(std::move(members), core::Version(3, 1, 4),
                                                          core::FirmwareType::USB, device);
        // A failed build records a non-fatal failure and still returns a path, so the calling test
        // fails later at its read.
        EXPECT_TRUE(firmware.isOk()) << firmware.getDetailErrorMessage();
        const std::string path = dir.file(device + ".uznt");
        EXPECT_TRUE(firmware.getValue().saveToFile(path).isOk());
        return path;
    }
    std::string uteskPackage(const std::string& device = "PLV1280") {
        const std::string path = dir.file(device + ".utesk");
        // The manifest names the device and version 5.6.7, and the package bytes are written to
        // the file as they are.
        core::test::writeBytes(path, core::test::uteskBytes(dir, core::test::plvManifest(device, "5.6.7")));
        return path;
    }

    static size_t flashBytesWritten(const sim::SimulatedCamera& core) {
        size_t bytes = 0;
        for (const sim::ReceivedFrame& frame : core.frames()) {
            // Only write commands count, and writes below FLASH are left out.
            if (frame.command == testutil::WRITE_COMMAND && frame.address >= FLASH) {
                bytes += frame.payload.size();
            }
        }
        return bytes;
    }
    static std::vector<uint32_t> triggerWords(const sim::SimulatedCamera& core) {
        std::vector<uint32_t> words;
        for (const sim::ReceivedFrame& frame : core.frames()) {
            if (frame.command == testutil::WRITE_COMMAND && frame.address == sim::ZntCore::TRIGGER &&
                frame.payload.size() == 4) {
                // Little-endian: a payload of {2, 0, 0, 0} gives 2. The top byte is widened to
                // uint32_t before its 24-bit shift, since a promoted int cannot hold bytes of 0x80
                // and up shifted that far.
                words.push_back(frame.payload[0] | frame.payload[1] << 8 | frame.payload[2] << 16 |
                                static_cast<uint32_t>(frame.payload[3]) << 24);
            }
        }
        return words;
    }
    bool connected(core::Properties& set) {
        // A set counts as connected while it reports a device type.
        return set.getCurrentDeviceType(set.createPropertiesTransaction()).has_value();
    }

    core::test::TempDir dir;
};

// The package must suit the active model; errors come back from the package unchanged.
TEST_F(TargetFirmware, ReadChecksThePackageForTheActiveModel) {
    struct Case {
        const char* name;
        Target target;
        std::function<std::string(TargetFirmware&)> path;
        // An empty general and an empty detail together mean the read was accepted.
        const char* general; // empty: accepted
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"ZNT640, its package", Target::ZNT640, [](auto& t) { return t.zntPackage("ZNT640"); }, "", ""},
        {"ZNT640V2, its package", Target::ZNT640V2, [](auto& t) { return t.zntPackage("ZNT640V2"); }, "", ""},
        {"PLV1280, its package", Target::PLV1280, [](auto& t) { return t.uteskPackage(); }, "", ""},
        {"ZNT640V2, a ZNT640 package", Target::ZNT640V2, [](auto& t) { return t.zntPackage("ZNT640"); },
         "Invalid device type!", "device type in config: ZNT640 expected: ZNT640V2"},
        // The device check comes before the kind.
        {"ZNT640, a PLV1280 package", Target::ZNT640, [](auto& t) { return t.uteskPackage(); },
         "Invalid device type!", "device type in manifest: PLV1280 expected: ZNT640"},
        {"PLV1280, a ZNT package named for it", Target::PLV1280, [](auto& t) { return t.zntPackage("PLV1280"); },
         "Unsupported firmware update format!", "The device requires a .utesk update file."},
        {"ZNT640, a ZNT package named for it", Target::ZNT640, [](auto& t) { return t.uteskPackage("ZNT640"); },
         "Unsupported firmware update format!", "The device requires a .uznt update file."},
        {"no such target", static_cast<Target>(7), [](auto& t) { return t.zntPackage("ZNT640"); },
         "Unknown thermal core target", ""},
        {"neither suffix", Target::ZNT640, [](auto& t) { return t.dir.file("missing.zip"); },
         "Unsupported firmware update file!", "Expected .uznt or .utesk file."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The active model alone decides which package is accepted; no core is connected in this
        // test.
        target->setActiveTarget(row.target);
        const auto read = target->readFirmwareFromFile(row.path(*this));
        EXPECT_EQ(read.getGeneralErrorMessage(), row.general);
        EXPECT_EQ(read.getDetailErrorMessage(), row.detail);
    }
}

TEST_F(TargetFirmware, ZntPackageLandsInFlashThroughTheOneActiveModel) {
    sim::SimulatedCamera& core = startCore(sim::znt640Personality());
    ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), Baudrate::B_921600, {}).isOk());
    const auto read = target->readFirmwareFromFile(zntPackage("ZNT640"));
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    // getValue().get() unwraps the result and then the reference it holds to the ZNT640 firmware
    // inside the package.
    const auto& members = read.getValue().getZntFirmwareForDevice("ZNT640").getValue().get().getUpdateData();
    ASSERT_EQ(members.size(), 2u);

    // Frames from connecting are dropped, so the checks below cover the update alone.
    core.clearFrames();
    const VoidResult result = target->updateFirmware(read.getValue(), controller());
    ASSERT_TRUE(result.isOk()) << result.getGeneralErrorMessage() << ": " << result.getDetailErrorMessage();
    size_t total = 0;
    for (const auto& member : members) {
        SCOPED_TRACE(member.filename);
        EXPECT_EQ(core.peek(member.address, static_cast<uint32_t>(member.data.size())), member.data);
        total += member.data.size();
    }
    // One update: into the loader, kept there, every member written once, then back.
    EXPECT_EQ(triggerWords(core), (std::vector<uint32_t>{2, 2, 1}));
    // 600 + 1000 = 1600 bytes: nothing reaches flash twice or outside the members.
    EXPECT_EQ(flashBytesWritten(core), total);
    EXPECT_EQ(target->getActiveTarget(), Target::ZNT640);
    EXPECT_EQ(target->getCurrentDeviceType(target->createPropertiesTransaction()), core::DevicesZnt640::MAIN_USER);
    // After the update only the ZNT640 set holds the core.
    EXPECT_FALSE(connected(*target->znt640V2Properties));
    EXPECT_FALSE(connected(*target->plv1280Properties));
}

// Kept as it is: a ZNT640V2 in its loader answers as a ZNT640, which is tried
// first, so its own package is refused and nothing reaches the core.
TEST_F(TargetFirmware, Znt640V2InItsLoaderRefusesItsOwnPackage) {
    sim::ZntCoreOptions options;
    options.startInLoader = true;
    sim::SimulatedCamera& core = startCore(sim::znt640v2Personality(options));
    ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), Baudrate::B_921600, {}).isOk());
    ASSERT_EQ(target->getActiveTarget(), Target::ZNT640);

    const std::string path = zntPackage("ZNT640V2");
    const auto read = target->readFirmwareFromFile(path);
    EXPECT_EQ(read.getGeneralErrorMessage(), "Invalid device type!");
    EXPECT_EQ(read.getDetailErrorMessage(), "device type in config: ZNT640V2 expected: ZNT640");

    // Handed over without the read's check, the update checks it again.
    core.clearFrames();
    // FirmwareUpdate::readFromFile loads the package without comparing it to the active model.
    const VoidResult result = target->updateFirmware(FirmwareUpdate::readFromFile(path).getValue(), controller());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid device type!");
    // The update is refused before any frame is sent, and the core stays in its loader.
    EXPECT_TRUE(core.frames().empty());
    EXPECT_TRUE(target->isCurrentDeviceLoader(target->createPropertiesTransaction()));
}

// New firmware may bring a ZNT core back as the other ZNT model: the update then
// connects it as that one, at the rate it started with, and reports OK.
TEST_F(TargetFirmware, ZntCoreFromItsLoaderComesBackAsTheModelItNowRuns) {
    struct Case {
        const char* name;
        sim::Personality (*personality)(const sim::ZntCoreOptions&);
        bool gige;
        Target connectedAs;
        const char* package;
        Target comesBackAs;
        core::DeviceType type;
        uint32_t lineRate; // a GigE link keeps no rate: the core answers at any
    };
    const std::vector<Case> cases = {
        {"ZNT640V2", &sim::znt640v2Personality, false, Target::ZNT640, "ZNT640", Target::ZNT640V2,
         core::DevicesZnt640V2::MAIN_USER, 921600},
        {"ZNT640V2 over GigE", &sim::znt640v2Personality, true, Target::ZNT640, "ZNT640", Target::ZNT640V2,
         core::DevicesZnt640V2::MAIN_USER, 0},
        {"ZNT640", &sim::znt640Personality, false, Target::ZNT640, "ZNT640", Target::ZNT640,
         core::DevicesZnt640::MAIN_USER, 921600},
        // The loaders answer alike: a core in the ZNT640V2 set's loader may come
        // back as a ZNT640.
        {"ZNT640 in the ZNT640V2 set's loader", &sim::znt640Personality, false, Target::ZNT640V2, "ZNT640V2",
         Target::ZNT640, core::DevicesZnt640::MAIN_USER, 921600},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        sim::ZntCoreOptions options;
        options.startInLoader = true;
        sim::SimulatedCamera& core = startCore(row.personality(options));
        // GigE rows connect through the ebus plug-in road.
        if (row.gige) {
            ASSERT_TRUE(target->connectEbus({}).isOk());
        } else if (row.connectedAs == Target::ZNT640) {
            ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), Baudrate::B_921600, {}).isOk());
        } else {
            ASSERT_TRUE(target->znt640V2Properties->createConnectionStateTransaction()
                            .connectUart(portOf(core, "sim0"), Baudrate::B_921600, {})
                            .isOk());
            target->setActiveTarget(row.connectedAs);
        }
        ASSERT_EQ(target->getActiveTarget(), row.connectedAs);
        ASSERT_TRUE(target->isCurrentDeviceLoader(target->createPropertiesTransaction()));
        // The package suits the set the core is connected as, not the model it comes back as.
        const auto read = target->readFirmwareFromFile(zntPackage(row.package));
        ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();

        core.clearFrames();
        const VoidResult result = target->updateFirmware(read.getValue(), controller());
        ASSERT_TRUE(result.isOk()) << result.getGeneralErrorMessage() << ": " << result.getDetailErrorMessage();
        const auto& package = read.getValue().getZntFirmwareForDevice(row.package).getValue().get();
        for (const auto& member : package.getUpdateData()) {
            EXPECT_EQ(core.peek(member.address, static_cast<uint32_t>(member.data.size())), member.data);
        }
        // Starting in the loader, only two words are written, against three when the ZNT640 update
        // above began from the main firmware.
        EXPECT_EQ(triggerWords(core), (std::vector<uint32_t>{2, 1}));
        EXPECT_EQ(target->getActiveTarget(), row.comesBackAs);
        EXPECT_EQ(target->getCurrentDeviceType(target->createPropertiesTransaction()), row.type);
        // A UART core ends at 921600, the rate it was connected at, while the GigE row expects 0.
        EXPECT_EQ(core.lineRate(), row.lineRate);
        // Only the set the core came back as is connected.
        core::Properties& inactive =
            row.comesBackAs == Target::ZNT640 ? *target->znt640V2Properties : *target->znt640Properties;
        EXPECT_FALSE(connected(inactive));
        EXPECT_FALSE(connected(*target->plv1280Properties));
        // Disconnects before the next row starts its core.
        target->disconnectCore();
    }
}

TEST_F(TargetFirmware, UteskPackageIsUploadedWholeToThePlv1280) {
    sim::SimulatedCamera& core = startCore(sim::plv1280Personality());
    ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), Baudrate::B_921600, {}).isOk());
    ASSERT_EQ(target->getActiveTarget(), Target::PLV1280);
    const std::string path = uteskPackage();
    const auto read = target->readFirmwareFromFile(path);
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();

    const VoidResult result = target->updateFirmware(read.getValue(), controller());
    ASSERT_TRUE(result.isOk()) << result.getGeneralErrorMessage() << ": " << result.getDetailErrorMessage();
    const std::string file = core::test::readBytes(path);
    // The file at UPDATE_PACKAGE_PATH on the core matches the package byte for byte.
    EXPECT_EQ(core.readFile(sim::UPDATE_PACKAGE_PATH), std::vector<uint8_t>(file.begin(), file.end()));
    // After the upload the PLV1280 set reports the main user device type.
    EXPECT_EQ(target->getCurrentDeviceType(target->createPropertiesTransaction()), core::DevicesPlv1280::MAIN_USER);
    EXPECT_FALSE(connected(*target->znt640Properties));
    EXPECT_FALSE(connected(*target->znt640V2Properties));
}

TEST_F(TargetFirmware, UnknownTargetUpdatesNothing) {
    sim::SimulatedCamera& core = startCore(sim::znt640Personality());
    ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), Baudrate::B_921600, {}).isOk());
    const FirmwareUpdate update = FirmwareUpdate::readFromFile(zntPackage("ZNT640")).getValue();
    core.clearFrames();
    // The target is switched to an unknown value only after connecting and reading, so
    // updateFirmware's own check is the one exercised.
    target->setActiveTarget(static_cast<Target>(7));
    const VoidResult result = target->updateFirmware(update, controller());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unknown thermal core target");
    EXPECT_EQ(result.getDetailErrorMessage(), "");
    // The unknown target is refused before anything is sent to the core.
    EXPECT_TRUE(core.frames().empty());
}

} // namespace
} // namespace targettest

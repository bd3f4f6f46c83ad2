/*
 * These tests check that FirmwareUpdate::readFromFile chooses a reader by the exact file suffix
 * and then wraps a ZNT or UTESK package behind one interface. The fixture builds real packages in
 * a temporary directory. ZNT ones are made with FirmwareZnt::createFirmware and saveToFile, and
 * UTESK ones from a manifest through the shared fixtures. The tests then check that per-device
 * lookups test the device name before the package kind, and that the core/plugin check can reject
 * only ZNT packages.
 */
#include <gtest/gtest.h>

#include "core/target/FirmwareUpdate.h"
#include "tests/target/UteskFixtures.h"
#include "tests/target/ZipFixtures.h"

namespace core::test {
namespace {

// Both messages are compared exactly, so a case that expects no detail must pass an empty string.
void expectError(const Result& result, const std::string& general, const std::string& detail) {
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
}

class FirmwareUpdateFrontEnd : public ::testing::Test {
protected:
    // A ZNT package of the given device and firmware type, written with the package writer.
    std::string zntPackage(const std::string& device, FirmwareType::Item type = FirmwareType::CMOS_GIGE) {
        // Builds one member with an eight-byte payload at offset 0, and the tests later read back
        // only its filename.
        FirmwareZnt::UpdateData member{"", "main.bin", 0x0, {1, 2, 3, 4, 5, 6, 7, 8}};
        auto firmware = FirmwareZnt::createFirmware({member}, Version(3, 1, 4), type, device);
        EXPECT_TRUE(firmware.isOk());
        // The file is named after the device, so a second call for the same device writes over the
        // same path.
        const std::string path = dir.file(device + ".uznt");
        EXPECT_TRUE(firmware.getValue().saveToFile(path).isOk());
        return path;
    }
    std::string uteskPackage(const std::string& device = "PLV1280") {
        const std::string path = dir.file(device + ".utesk");
        // The manifest states version 5.6.7, which the interface test expects to read back.
        writeBytes(path, uteskBytes(dir, plvManifest(device, "5.6.7")));
        return path;
    }

    // Every path handed out by dir.file lies inside this directory, which belongs to the fixture.
    TempDir dir;
};

TEST_F(FirmwareUpdateFrontEnd, SuffixPicksTheReaderCaseSensitively) {
    // Upper-case suffixes, a name without a dot and an empty name all fail. The empty name is
    // passed as it stands instead of being joined onto dir.
    for (const std::string name : {"p.UZNT", "p.Utesk", "p.zip", "uznt", ""}) {
        SCOPED_TRACE(name);
        expectError(FirmwareUpdate::readFromFile(name.empty() ? name : dir.file(name)),
                    "Unsupported firmware update file!", "Expected .uznt or .utesk file.");
    }
    // Bare suffixes reach their readers, whose errors come back unchanged.
    expectError(FirmwareUpdate::readFromFile(".utesk"), "Failed to open firmware update.", "file: .utesk");
    // ".uznt" alone passes the suffix test and fails inside libzip, so only the prefix of its
    // detail is fixed.
    const auto bare = FirmwareUpdate::readFromFile(".uznt");
    EXPECT_EQ(bare.getGeneralErrorMessage(), "Failed to open UZNT file.");
    EXPECT_TRUE(bare.getDetailErrorMessage().starts_with("libzip error: "));
}

TEST_F(FirmwareUpdateFrontEnd, HoldsEitherKindBehindOneInterface) {
    const auto utesk = FirmwareUpdate::readFromFile(uteskPackage());
    ASSERT_TRUE(utesk.isOk()) << utesk.getDetailErrorMessage();
    EXPECT_EQ(utesk.getValue().getDeviceName(), "PLV1280");
    EXPECT_EQ(utesk.getValue().getDisplayName(), "PLV1280");
    EXPECT_EQ(utesk.getValue().getFirmwareVersion(), Version(5, 6, 7));

    const auto znt = FirmwareUpdate::readFromFile(zntPackage("ZNT640"));
    ASSERT_TRUE(znt.isOk()) << znt.getDetailErrorMessage();
    EXPECT_EQ(znt.getValue().getDeviceName(), "ZNT640");
    // For a ZNT package the display name follows the firmware type (CMOS_GIGE gives "CMOS/GigE"),
    // not the device name.
    EXPECT_EQ(znt.getValue().getDisplayName(), "CMOS/GigE");
    EXPECT_EQ(znt.getValue().getFirmwareVersion(), Version(3, 1, 4));
    // The value is a reference wrapper, which is why it is unwrapped with get().
    const auto held = znt.getValue().getZntFirmwareForDevice("ZNT640");
    ASSERT_TRUE(held.isOk());
    ASSERT_EQ(held.getValue().get().getUpdateData().size(), 1u);
    EXPECT_EQ(held.getValue().get().getUpdateData()[0].filename, "main.bin");
}

TEST_F(FirmwareUpdateFrontEnd, DeviceCheckComesBeforeTheKind) {
    const std::string uteskPath = uteskPackage();
    // These reads are assumed to succeed, since the previous test asserts that the same packages
    // load.
    const FirmwareUpdate utesk = FirmwareUpdate::readFromFile(uteskPath).getValue();
    const FirmwareUpdate znt = FirmwareUpdate::readFromFile(zntPackage("ZNT640")).getValue();

    // A PLV1280 package while a ZNT model is active: the package's own device error.
    expectError(utesk.getZntFirmwareForDevice("ZNT640"), "Invalid device type!",
                "device type in manifest: PLV1280 expected: ZNT640");
    // The ZNT640 model asks for a ZNT640 package, so one built for the ZNT640V2 is refused.
    const FirmwareUpdate v2 = FirmwareUpdate::readFromFile(zntPackage("ZNT640V2")).getValue();
    // Device names are compared exactly, so "ZNT640V2" does not satisfy a request for "ZNT640".
    expectError(v2.getZntFirmwareForDevice("ZNT640"), "Invalid device type!",
                "device type in config: ZNT640V2 expected: ZNT640");
    // A matching device of the wrong kind names the file the device needs.
    expectError(FirmwareUpdate(FirmwareUtesk("ZNT640", Version(1, 0, 0), {1})).getZntFirmwareForDevice("ZNT640"),
                "Unsupported firmware update format!", "The device requires a .uznt update file.");
    // A ZNT package for the right device is still refused when the UTESK form is requested.
    expectError(znt.getUteskFirmwareForDevice("ZNT640"), "Unsupported firmware update format!",
                "The device requires a .utesk update file.");

    const auto plv = utesk.getUteskFirmwareForDevice("PLV1280");
    ASSERT_TRUE(plv.isOk());
    const std::string file = readBytes(uteskPath);
    // The UTESK view returns the whole package file byte for byte.
    EXPECT_EQ(plv.getValue().get().getData(), std::vector<uint8_t>(file.begin(), file.end()));
}

TEST_F(FirmwareUpdateFrontEnd, CoreCheckAppliesToZntPackagesOnly) {
    const FirmwareUpdate utesk = FirmwareUpdate::readFromFile(uteskPackage()).getValue();
    const FirmwareUpdate usb = FirmwareUpdate::readFromFile(zntPackage("ZNT640", FirmwareType::USB)).getValue();
    // UTESK packages pass the core check for every plugin tried and any core range.
    for (const auto plugin : {Plugin::HDMI, Plugin::USB, Plugin::QOMB}) {
        SCOPED_TRACE(plugin);
        EXPECT_TRUE(utesk.validateForCore(Version(0, 0, 0), Version(99, 0, 0), plugin).isOk());
    }
    EXPECT_TRUE(usb.validateForCore(Version(0, 0, 0), Version(1, 0, 0), Plugin::ONVIF).isOk());
    // A USB-type ZNT package is accepted with ONVIF but refused with HDMI, and the refusal has an
    // empty detail.
    expectError(usb.validateForCore(Version(0, 0, 0), Version(1, 0, 0), Plugin::HDMI), "Wrong plugin type", "");
}

} // namespace
} // namespace core::test

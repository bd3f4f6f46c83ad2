/*
 * Exercises the PLV1280 core from the host side: each test starts a SimulatedCamera from
 * plv1280Personality with chosen options, sends frames through a RequestHost whose answers come
 * back as text, and compares that text. Core bundles the camera with its host, and act runs a
 * lambda on the PlvCore inside the camera to change its state directly. Holds and raised bits
 * count STATUS reads down, so the order of reads in each test matters. The file-store test uses
 * the personality's numbers alone, and the last test starts the simulator program with
 * command-line options and its control channel.
 */
#include "tests/sim/FileStore.h"
#include "tests/sim/HostPort.h"
#include "tests/sim/HostRequests.h"
#include "tests/sim/PlvCore.h"
#include "tests/sim/SimulatedCamera.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using sim::Duration;
using sim::PlvCore;
using sim::PlvCoreOptions;
using sim::SimulatedCamera;
using sim::test::hex;
using sim::test::okWord;

namespace {

class Host : public sim::test::RequestHost {
public:
    explicit Host(const SimulatedCamera& camera) : RequestHost(camera, PlvCore::STATUS) {}
    explicit Host(sim::test::SimulatorProcess& program) : RequestHost(program, PlvCore::STATUS) {}

    std::string writeText(uint32_t address, const std::string& text) {
        // The characters become the payload of a 0x81 request with no terminator, so a
        // 128-character password fills the area exactly.
        return send(0x81, address, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

struct Core {
    explicit Core(PlvCoreOptions options = {}) : camera(sim::plv1280Personality(options)) {
        // A failed start is reported with the camera's lastError, and construction carries on to
        // build the host.
        EXPECT_TRUE(camera.start()) << camera.lastError();
        host = std::make_unique<Host>(camera);
    }
    template <class F>
    void act(F&& action) {
        EXPECT_TRUE(camera.with<PlvCore>(action));
    }
    SimulatedCamera camera;
    std::unique_ptr<Host> host;
};

const std::string PASSWORD = PlvCoreOptions::defaultAdminPassword();

} // namespace

TEST(PlvCoreTest, IdentifiesAndMapsItsRegisters) {
    Core core;
    struct Request {
        bool write; // a word of 1, or a read of `size` bytes
        uint32_t address;
        uint8_t size;
        const char* answer;
    };
    const std::vector<Request> requests = {
        {false, 0x000, 4, "OK: 4B 06 56 06"},
        {false, 0x008, 4, "OK: 00 00 00 00"},
        {false, 0x00C, 4, "OK: 00 00 00 00"},
        {false, 0x100, 4, "OK: 03 00 02 01"}, // 1.2.3
        {false, 0x104, 4, "OK: 01 00 00 00"}, // HDMI
        {false, 0x400, 4, "OK: 00 00 00 00"}, // 115200
        {false, 0xB06, 4, "OK: 00 00 00 00"}, // the host, not the core, keeps to its map
        {false, 0x000, 129, "status 5"},
        {true, 0x000, 4, "status 4"}, // read-only: identifier, STATUS, UPDATE_STATUS
        {true, 0x008, 4, "status 4"},
        {true, 0x00C, 4, "status 4"},
        {true, 0x200, 4, "OK:"},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.address);
        // Reads of more than 128 bytes and writes to the three read-only regions are answered with
        // a status instead of OK.
        EXPECT_EQ(request.write ? core.host->write32(request.address, 1) : core.host->read(request.address, request.size),
                  request.answer);
    }
    // Every region takes 1 to 128 bytes: a wide read from 0 runs over the identifier, STATUS
    // and UPDATE_STATUS into the password area.
    const std::string wide = core.host->read(0x00, 128);
    // "OK: " plus twelve bytes of three characters less the last space make 39 characters, so this
    // checks the identifier followed by eight zero bytes of STATUS and UPDATE_STATUS.
    EXPECT_EQ(wide.substr(0, 39), "OK: 4B 06 56 06 00 00 00 00 00 00 00 00");
    // The serial number fills 16 of its 32 bytes; reading just 16 leaves out the zero padding.
    EXPECT_EQ(core.host->read(0x110, 16), "OK: " + hex(std::vector<uint8_t>{'P', 'L', 'V', '1', '2', '8', '0', '-',
                                                                             'S', 'I', 'M', '-', '0', '0', '0', '1'}));
    EXPECT_EQ(core.host->send(0xA1, 0x10050, {2, 0x01, 0x00, 2}), "OK: 00 00"); // FRAM on the I2C bus
    // The answer carries the personality's block size and count as little-endian words: 00 10 00
    // 00 is 4096 and 00 30 00 00 is 12288.
    EXPECT_EQ(core.host->send(0x98, 0, {}), "OK: 00 10 00 00 00 30 00 00");  // 4096 x 12288
}

TEST(PlvCoreTest, StatusWordComposesWhatTestsSetAndRaisedBitsCountDown) {
    Core core;
    core.act([](PlvCore& plv, sim::CameraControl& control) {
        plv.setBusy(control, true);
        plv.setError(control, true);
        // ADMIN is one of the core's own bits, so composeStatus masks it out and only bit 3 of
        // these shows.
        plv.setOtherBits(control, (1u << 3) | PlvCore::ADMIN); // the core's own bits are not taken
    });
    EXPECT_EQ(core.host->status(), okWord(PlvCore::BUSY | PlvCore::IN_ERROR | (1u << 3)));
    core.act([](PlvCore& plv, sim::CameraControl& control) {
        plv.setBusy(control, false);
        plv.setError(control, false);
        plv.setOtherBits(control, 0);
        plv.setAdmin(control, true);
        plv.setUpdateMode(control, true);
        // 17 is the 0x11 in the UPDATE_STATUS reads below.
        plv.setUpdateStatus(control, 17);
        plv.raiseStatusBits(control, PlvCore::NUC_CHANGED | PlvCore::BOLOMETER_CHANGED, Duration::statusReads(2));
        // The expectations follow this later one-read raise of NUC_CHANGED: it is gone after one
        // STATUS read, while BOLOMETER_CHANGED lasts two.
        plv.raiseStatusBits(control, PlvCore::NUC_CHANGED, Duration::statusReads(1));
    });
    // 0xC..0xF alone does not cover STATUS, so this read counts no raised bits down.
    EXPECT_EQ(core.host->read(0x0C, 4), "OK: 11 00 00 00");
    const uint32_t base = PlvCore::ADMIN | PlvCore::UPDATE_MODE;
    // A read over the head of the map is a STATUS read as well; other reads count nothing.
    EXPECT_EQ(core.host->read(0x00, 16),
              "OK: 4B 06 56 06 00 00 00 00 " + okWord(base | PlvCore::NUC_CHANGED | PlvCore::BOLOMETER_CHANGED).substr(4) +
                  " 11 00 00 00");
    // The wide read was the first STATUS read, so this second one has lost NUC_CHANGED and the
    // third loses BOLOMETER_CHANGED as well.
    EXPECT_EQ(core.host->status(), okWord(base | PlvCore::BOLOMETER_CHANGED));
    EXPECT_EQ(core.host->status(), okWord(base));
}

TEST(PlvCoreTest, TriggersHoldBitTwoAndAdminOnlyValuesNeedAdminMode) {
    PlvCoreOptions options;
    // Every trigger holds bit 2 for two STATUS reads, except the preset trigger, which
    // triggerHolds leaves unheld.
    options.triggerHold = Duration::statusReads(2);
    options.triggerHolds[PlvCore::SET_SELECTED_PRESET] = Duration::none();
    Core core(options);
    const std::string busy = okWord(PlvCore::TRIGGER_ACTIVE);
    EXPECT_EQ(core.host->write32(PlvCore::TRIGGER, PlvCore::NUC_OFFSET_UPDATE), "OK:");
    EXPECT_EQ(core.host->read(0x100, 4), "OK: 03 00 02 01"); // not a STATUS read
    // The two reads of the hold show bit 2; the third shows nothing.
    EXPECT_EQ(core.host->status(), busy);
    EXPECT_EQ(core.host->status(), busy);
    EXPECT_EQ(core.host->status(), okWord(0));
    EXPECT_EQ(core.host->write32(PlvCore::TRIGGER, PlvCore::SET_SELECTED_PRESET), "OK:");
    EXPECT_EQ(core.host->status(), okWord(0));

    for (const uint32_t value : {PlvCore::ADMIN_ONLY_HIGH, PlvCore::ADMIN_ONLY_LOW}) {
        SCOPED_TRACE(value);
        // Refused outside admin mode, and the next STATUS read shows that a refused write starts
        // no hold.
        EXPECT_EQ(core.host->write32(PlvCore::TRIGGER, value), "status 7");
        EXPECT_EQ(core.host->status(), okWord(0));
        core.act([](PlvCore& plv, sim::CameraControl& control) { plv.setAdmin(control, true); });
        EXPECT_EQ(core.host->write32(PlvCore::TRIGGER, value), "OK:");
        // This read uses up the first of the two hold reads.
        EXPECT_EQ(core.host->status(), okWord(PlvCore::ADMIN | PlvCore::TRIGGER_ACTIVE));
        core.act([](PlvCore& plv, sim::CameraControl& control) { plv.setAdmin(control, false); });
        // setAdmin recomposes without consuming, so the second hold read still shows bit 2 after
        // admin mode is left.
        EXPECT_EQ(core.host->status(), okWord(PlvCore::TRIGGER_ACTIVE));
        EXPECT_EQ(core.host->status(), okWord(0));
    }

    // Update mode comes and goes with its two triggers.
    core.act([](PlvCore& plv, sim::CameraControl&) { plv.options().triggerHold = Duration::none(); });
    // With the hold now none, only the mode bit shows after each update-mode trigger.
    EXPECT_EQ(core.host->write32(PlvCore::TRIGGER, PlvCore::ENTER_UPDATE_MODE), "OK:");
    EXPECT_EQ(core.host->status(), okWord(PlvCore::UPDATE_MODE));
    EXPECT_EQ(core.host->write32(PlvCore::TRIGGER, PlvCore::EXIT_UPDATE_MODE), "OK:");
    EXPECT_EQ(core.host->status(), okWord(0));
}

TEST(PlvCoreTest, ResetsKeepSilentThenComeBackWithOrWithoutTheirRegisters) {
    struct Row {
        const char* name;
        uint32_t value;
        Duration silence;
        size_t silentRequests;
        const char* register200;
    };
    const std::vector<Row> rows = {
        {"software reset", PlvCore::SOFTWARE_RESET, Duration::requests(2), 2, "OK: 05 00 00 00"},
        {"factory reset", PlvCore::FACTORY_RESET, Duration::statusReads(1), 2, "OK: 00 00 00 00"},
        {"factory reset, no silence", PlvCore::FACTORY_RESET, Duration::none(), 0, "OK: 00 00 00 00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlvCoreOptions options;
        options.resetSilence = row.silence;
        options.triggerHold = Duration::forever(); // a reset is not held
        Core core(options);
        // A plain register: a software reset keeps its 5, a factory reset restores it to zero.
        EXPECT_EQ(core.host->write32(0x200, 5), "OK:");
        EXPECT_EQ(core.host->writeText(PlvCore::ADMIN_PASSWORD, PASSWORD), "OK:");
        // This login succeeds, so the reset below has admin mode to clear.
        EXPECT_EQ(core.host->write32(PlvCore::TRIGGER, PlvCore::ADMIN_LOGIN), "OK:");
        core.act([](PlvCore& plv, sim::CameraControl& control) {
            plv.setUpdateMode(control, true);
            // This 5 at UPDATE_STATUS survives a software reset but not a factory one.
            plv.setUpdateStatus(control, 5);
        });
        EXPECT_EQ(core.host->write32(PlvCore::TRIGGER, row.value), "OK:");
        // The first silent request is the identifier read, any further one a STATUS poll.
        for (size_t i = 0; i < row.silentRequests; ++i) {
            // With requests(2) both requests go unanswered; with statusReads(1) the identifier
            // read does not count, so one STATUS poll follows it and is silent too.
            EXPECT_EQ(i == 0 ? core.host->read(0x000, 4) : core.host->status(), "silent");
        }
        EXPECT_EQ(core.host->read(0x000, 4), "OK: 4B 06 56 06");
        // Admin and update mode are gone, and so is the password it was given.
        EXPECT_EQ(core.host->status(), okWord(0));
        EXPECT_EQ(core.host->read(0x200, 4), row.register200);
        EXPECT_EQ(core.host->read(0x0C, 4), row.value == PlvCore::FACTORY_RESET ? "OK: 00 00 00 00" : "OK: 05 00 00 00");
        core.act([](PlvCore& plv, sim::CameraControl&) {
            EXPECT_EQ(plv.passwordBytes(), (std::array<uint8_t, PlvCore::ADMIN_PASSWORD_SIZE>{}));
        });
        // The captured password is all zeros after the reset, so this login fails and only its
        // unending hold shows.
        EXPECT_EQ(core.host->write32(PlvCore::TRIGGER, PlvCore::ADMIN_LOGIN), "OK:");
        EXPECT_EQ(core.host->status(), okWord(PlvCore::TRIGGER_ACTIVE));
    }
}

TEST(PlvCoreTest, LoginGrantsAdminOnlyForTheConfiguredPassword) {
    std::string almost = PASSWORD;
    // Changes only the last of the 128 characters.
    almost.back() = 'e';
    const std::string other(128, 'a');
    struct Row {
        const char* name;
        std::optional<std::string> configured;
        std::vector<std::string> pieces; // written one after the other from 0x10
        bool admin;
    };
    const std::vector<Row> rows = {
        {"default password", PASSWORD, {PASSWORD}, true},
        {"written in two halves", PASSWORD, {PASSWORD.substr(0, 64), PASSWORD.substr(64)}, true},
        {"one character off", PASSWORD, {almost}, false},
        {"nothing written", PASSWORD, {}, false},
        {"a password of its own", other, {other}, true},
        {"no password configured", std::nullopt, {PASSWORD}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlvCoreOptions options;
        options.adminPassword = row.configured;
        Core core(options);
        uint32_t address = PlvCore::ADMIN_PASSWORD;
        // With no pieces the captured bytes stay 128 zeros, which match no configured password.
        for (const auto& piece : row.pieces) {
            EXPECT_EQ(core.host->writeText(address, piece), "OK:");
            // Each piece continues where the last ended, so two halves land at 0x10 and 0x50.
            address += static_cast<uint32_t>(piece.size());
        }
        // Write-only: the bytes read back as zeros.
        EXPECT_EQ(core.host->read(PlvCore::ADMIN_PASSWORD, 128), "OK: " + hex(std::vector<uint8_t>(128, 0)));
        EXPECT_EQ(core.host->write32(PlvCore::TRIGGER, PlvCore::ADMIN_LOGIN), "OK:");
        // In place: the core keeps answering, no restart.
        EXPECT_EQ(core.host->status(), okWord(row.admin ? PlvCore::ADMIN : 0));
        EXPECT_EQ(core.host->read(0x000, 4), "OK: 4B 06 56 06");
    }
}

TEST(PlvCoreTest, AnswersOnlyAtItsLineRateAndSwitchesWithTheBaudRegister) {
    PlvCoreOptions options;
    // The core starts at 3000000 while the host opens at 115200, so the first poll gets no answer.
    options.powerOnRate = 3000000;
    Core core(options);
    auto& host = *core.host;
    EXPECT_EQ(host.status(), "silent"); // the host opens at 115200
    ASSERT_TRUE(host.port().setSpeed(3000000));
    EXPECT_EQ(host.read(PlvCore::BAUDRATE, 4), "OK: 02 00 00 00");
    // 4 is not one of this core's codes and is refused.
    EXPECT_EQ(host.write32(PlvCore::BAUDRATE, 4), "status 8"); // a ZNT code, not ours
    EXPECT_EQ(host.write32(PlvCore::BAUDRATE, 1), "OK:");      // still answered at the old rate
    EXPECT_EQ(host.status(), "silent");
    ASSERT_TRUE(host.port().setSpeed(921600));
    EXPECT_EQ(host.read(PlvCore::BAUDRATE, 4), "OK: 01 00 00 00");
    // A restart comes back at the power-on rate.
    EXPECT_EQ(host.write32(PlvCore::TRIGGER, PlvCore::SOFTWARE_RESET), "OK:");
    // The restart goes back to the power-on rate of 3000000, which the host, still at 921600, does
    // not hear.
    EXPECT_EQ(host.status(), "silent");
    ASSERT_TRUE(host.port().setSpeed(3000000));
    EXPECT_EQ(host.read(PlvCore::BAUDRATE, 4), "OK: 02 00 00 00");
}

// Eight presets of two gain matrices, with a few small files beside them.
TEST(PlvCoreTest, FileStoreHoldsEightPresetsOfTwoMatrices) {
    // Only the personality's block numbers are used; no camera runs.
    const sim::Personality p = sim::plv1280Personality();
    sim::FileStore store(p.fileSystemBlockSize, p.fileSystemBlockCount);
    // 2621440 bytes are 640 blocks of 4096, so the sixteen matrices take 10240 of the 12288
    // blocks.
    const std::vector<uint8_t> matrix(2621440, 0x5A);
    const std::vector<uint8_t> small(4096, 1);
    const auto path = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    // Each file is created or truncated for writing, written whole and closed before the next is
    // opened.
    const uint32_t create = sim::FileStore::WRITE | sim::FileStore::CREATE | sim::FileStore::TRUNCATE;
    ASSERT_EQ(store.mkdir(path("/presets")).status, 0);
    for (int preset = 0; preset < 8; ++preset) {
        SCOPED_TRACE(preset);
        const std::string dir = "/presets/" + std::to_string(preset);
        ASSERT_EQ(store.mkdir(path(dir)).status, 0);
        for (const auto& [name, bytes] : {std::pair{"/gain.bin", &matrix}, std::pair{"/offset.bin", &matrix},
                                          std::pair{"/meta.cbor", &small}}) {
            ASSERT_EQ(store.open(create, path(dir + name)).status, 0);
            EXPECT_EQ(store.write(*bytes).status, 0);
            ASSERT_EQ(store.close().status, 0);
        }
    }
}

// The program's options reach the core.
TEST(PlvCoreTest, ProgramStartsACoreAtAChosenRateWithItsPassword) {
    const std::string password(128, 'f');
    // The exchanges below show the options at work: answers only at 921600, one silent request
    // after a reset, one STATUS read of trigger hold, and a login against 128 'f' characters.
    sim::test::SimulatorProcess program(CAMERA_SIM_PROGRAM, {"--personality", "plv1280", "--baud-start", "921600",
                                                             "--reset-silence", "1requests", "--trigger-hold",
                                                             "1reads", "--admin-password", password},
                                        sim::test::SimulatorProcess::Control::On);
    ASSERT_FALSE(program.path().empty());
    {
        Host host(program);
        // The core starts at 921600 while the host opens at 115200.
        EXPECT_EQ(host.read(0x000, 4), "silent");
        ASSERT_TRUE(host.port().setSpeed(921600));
        EXPECT_EQ(host.read(0x000, 4), "OK: 4B 06 56 06");
        EXPECT_EQ(host.writeText(PlvCore::ADMIN_PASSWORD, password), "OK:");
        EXPECT_EQ(host.write32(PlvCore::TRIGGER, PlvCore::ADMIN_LOGIN), "OK:");
        // The one-read hold shows on the first STATUS read after the login only.
        EXPECT_EQ(host.status(), okWord(PlvCore::ADMIN | PlvCore::TRIGGER_ACTIVE));
        EXPECT_EQ(host.status(), okWord(PlvCore::ADMIN));
        EXPECT_EQ(host.write32(PlvCore::TRIGGER, PlvCore::SOFTWARE_RESET), "OK:");
        // The one-request silence after the reset takes this read; the following poll already
        // shows admin mode gone.
        EXPECT_EQ(host.read(0x000, 4), "silent");
        EXPECT_EQ(host.status(), okWord(0));
    }
    EXPECT_EQ(program.terminate(), 0);
}

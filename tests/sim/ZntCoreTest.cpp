/*
 * Drives the ZNT640 core through a simulated camera and a host, comparing every answer as text:
 * "OK: " with the payload bytes, "status N" for an error code, or "silent" when nothing came back.
 * Most tests build a Core, which starts a camera on the znt640 personality and attaches a Host;
 * act runs a lambda on the camera's ZntCore. Several tests then check camera.frames(), the record
 * of each request with the line speed it arrived at and the kind of silence, if any, that replaced
 * its answer. The last test runs the simulator as a separate program.
 */
#include "tests/sim/CameraModel.h"
#include "tests/sim/HostPort.h"
#include "tests/sim/HostRequests.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"

#include <gtest/gtest.h>


using namespace std::chrono_literals;
using sim::Duration;
using sim::SimulatedCamera;
using sim::ZntCore;
using sim::ZntCoreOptions;
using sim::test::HostPort;
using sim::test::hex;

namespace {

// The host side: "OK: payload", "status N", or "silent" when nothing came.
class Host : public sim::test::RequestHost {
public:
    // STATUS is handed to the base so that status() polls register 0xC; the second constructor
    // talks to a simulator running as its own process instead of an in-process camera.
    explicit Host(const SimulatedCamera& camera) : RequestHost(camera, ZntCore::STATUS) {}
    explicit Host(sim::test::SimulatorProcess& program) : RequestHost(program, ZntCore::STATUS) {}
};

// The expected answer of a successful 4-byte read returning word; used wherever a STATUS value is
// compared.
std::string ok(uint32_t word) {
    return sim::test::okWord(word);
}

// The device-type field shifted into bits 3-4 gives 0x08, 0x10 and 0x18; READY_USER, 0x0C, is what
// STATUS shows in main firmware as MAIN_USER with Tfpa valid and nothing else set.
constexpr uint32_t USER = 1u << ZntCore::TYPE_SHIFT;
constexpr uint32_t ADMIN = 2u << ZntCore::TYPE_SHIFT;
constexpr uint32_t LOADER = 3u << ZntCore::TYPE_SHIFT;
constexpr uint32_t READY_USER = ZntCore::TFPA_VALID | USER;

// Every other option keeps its default: the default admin key, no trigger hold, no presets and a
// power-on rate of 0, so the core answers at any host speed.
ZntCoreOptions inLoader(bool loader, Duration resetSilence = Duration::none()) {
    ZntCoreOptions options;
    options.startInLoader = loader;
    options.resetSilence = resetSilence;
    return options;
}

// With a non-zero rate the core answers only a host at that speed, from power-on and again after
// each restart.
ZntCoreOptions atRate(uint32_t bitsPerSecond) {
    ZntCoreOptions options;
    options.powerOnRate = bitsPerSecond;
    return options;
}

struct Core {
    // start() must run before the host exists, so the host is made in the body and held by
    // unique_ptr rather than built as a plain member; a failed start is reported with lastError
    // but the test goes on.
    explicit Core(ZntCoreOptions options = {}) : camera(sim::znt640Personality(options)) {
        EXPECT_TRUE(camera.start()) << camera.lastError();
        host = std::make_unique<Host>(camera);
    }
    template <class F>
    void act(F&& action) {
        // with<ZntCore> returns false when the camera's behaviour is not a ZntCore, as the hook
        // test below shows, so a wrong personality fails here.
        EXPECT_TRUE(camera.with<ZntCore>(action));
    }
    SimulatedCamera camera;
    std::unique_ptr<Host> host;
};

} // namespace

TEST(ZntCoreTest, IdentifiesAndMapsMainFirmwareAndLoader) {
    struct Row {
        const char* name;
        bool loader;
        std::vector<std::pair<uint32_t, std::string>> reads; // 4-byte reads and their answers
    };
    // In the loader 0x008, 0x114 and RAM at 0xE0000000 are all refused with status 4, while flash
    // at 0xD0000000 still reads FF bytes.
    const std::vector<Row> rows = {
        {"main firmware", false,
         {{0x000, "OK: 4B 06 4D 06"},
          {0x00C, ok(READY_USER)},
          {0x100, "OK: 0D 00 01 03"},
          {0x114, "OK: 31 32 33 34"}, // the serial number, "1234..."
          {0x400, "OK: 04 00 00 00"},
          {0x1000, "status 4"},
          {0x20002000, "status 4"}}},
        {"loader", true,
         {{0x000, "OK: 4B 06 4C 06"},
          {0x00C, ok(ZntCore::TFPA_VALID | LOADER)},
          {0x170, "OK: 00 00 02 01"},
          {0x400, "OK: 04 00 00 00"},
          {0x008, "status 4"},
          {0x114, "status 4"},
          {0xD0000000, "OK: FF FF FF FF"},
          {0xE0000000, "status 4"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts its own Core, so the mode comes from startInLoader rather than from a
        // reset.
        Core core(inLoader(row.loader));
        for (const auto& [address, answer] : row.reads) {
            SCOPED_TRACE(address);
            EXPECT_EQ(core.host->read(address, 4), answer);
        }
    }
    // The sizes of the main map's kinds of memory.
    Core core;
    // Reads of the wrong size are status 5: a sensor register takes exactly one byte, RAM takes
    // 248 but not 4, and the 8-byte read at 0x30000000 is refused too; only the first byte of the
    // long answers is compared, the six characters "OK: XX".
    EXPECT_EQ(core.host->read(0x50000000, 1), "OK: 30"); // the bolometer serial number
    EXPECT_EQ(core.host->read(0x50000000, 2), "status 5");
    EXPECT_EQ(core.host->read(0xE0000000, 248).substr(0, 6), "OK: 00");
    EXPECT_EQ(core.host->read(0xE0000000, 4), "status 5");
    EXPECT_EQ(core.host->read(0xD0000000, 252).substr(0, 6), "OK: FF");
    EXPECT_EQ(core.host->read(0x30000000, 8), "status 5");
    EXPECT_EQ(core.host->write32(0xD0000000, 1), "status 6"); // flash only inside a burst
}

TEST(ZntCoreTest, StatusWordComposesItsBitsAndRaisedBitsCountDown) {
    Core core;
    // setMode changes the type field at once; the STATUS poll right after shows MAIN_ADMIN with no
    // silent request.
    core.act([](ZntCore& znt, sim::CameraControl& control) { znt.setMode(control, sim::ZntMode::MainAdmin); });
    EXPECT_EQ(core.host->status(), ok(ZntCore::TFPA_VALID | ADMIN));
    core.act([](ZntCore& znt, sim::CameraControl& control) { znt.setMode(control, sim::ZntMode::MainUser); });
    core.act([](ZntCore& znt, sim::CameraControl&) {
        znt.setNotReady(true);
        znt.options().tfpaValid = false;
    });
    // NOT_READY (0x02) with the user type 0x08 and without TFPA_VALID gives 0x0A.
    EXPECT_EQ(core.host->status(), ok(ZntCore::NOT_READY | USER));
    core.act([](ZntCore& znt, sim::CameraControl&) {
        znt.setNotReady(false);
        znt.options().tfpaValid = true;
        // A forced type field of 0 wins over the mode, so STATUS shows just TFPA_VALID, 0x04.
        znt.setTypeField(0);
    });
    EXPECT_EQ(core.host->status(), ok(ZntCore::TFPA_VALID));
    core.act([](ZntCore& znt, sim::CameraControl& control) {
        znt.setTypeField(std::nullopt);
        // Two durations run side by side: the focus bit drops after one STATUS read, the NUC and
        // presets bits after two.
        znt.raiseStatusBits(control, ZntCore::NUC_CHANGED | ZntCore::PRESETS_CHANGED, Duration::statusReads(2));
        znt.raiseStatusBits(control, ZntCore::FOCUS_CHANGED, Duration::statusReads(1));
    });
    // Other requests do not count the reads down.
    EXPECT_EQ(core.host->read(0x000, 4), "OK: 4B 06 4D 06");
    const uint32_t changed = ZntCore::NUC_CHANGED | ZntCore::PRESETS_CHANGED;
    EXPECT_EQ(core.host->status(), ok(READY_USER | changed | ZntCore::FOCUS_CHANGED));
    EXPECT_EQ(core.host->status(), ok(READY_USER | changed));
    EXPECT_EQ(core.host->status(), ok(READY_USER));
}

TEST(ZntCoreTest, TriggersHoldBitElevenForTheirReads) {
    ZntCoreOptions options;
    // Address and value together pick a hold: a write of 4 to TRIGGER falls back to the two-read
    // default, 0x10 there never sets bit 11, and 1 at ADMIN_TRIGGER keeps it set until something
    // ends it.
    options.triggerHold = Duration::statusReads(2);
    options.triggerHolds[{ZntCore::ADMIN_TRIGGER, 1}] = Duration::forever();
    options.triggerHolds[{ZntCore::TRIGGER, 0x10}] = Duration::none();
    Core core(options);
    const std::string busy = ok(READY_USER | ZntCore::TRIGGER_ACTIVE);
    EXPECT_EQ(core.host->write32(ZntCore::TRIGGER, 4), "OK:"); // NUC offset update
    EXPECT_EQ(core.host->status(), busy);
    EXPECT_EQ(core.host->status(), busy);
    EXPECT_EQ(core.host->status(), ok(READY_USER));
    EXPECT_EQ(core.host->write32(ZntCore::TRIGGER, 0x10), "OK:");
    EXPECT_EQ(core.host->status(), ok(READY_USER));
    EXPECT_EQ(core.host->write32(ZntCore::ADMIN_TRIGGER, 1), "OK:");
    // Five reads stand for a hold that never counts down.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(core.host->status(), busy);
    }
    // A reset ends whatever ran.
    EXPECT_EQ(core.host->write32(ZntCore::TRIGGER, ZntCore::SOFTWARE_RESET), "OK:");
    EXPECT_EQ(core.host->status(), ok(READY_USER));
}

TEST(ZntCoreTest, ResetsKeepSilentThenComeBackAsTheTriggerSays) {
    struct Row {
        const char* name;
        bool fromLoader;
        uint32_t value;
        Duration silence;
        size_t silentRequests;
        const char* identifier;
        uint32_t type;
    };
    // Silence is counted in its own unit: requests(2) silences the next two requests whatever they
    // are, while statusReads(1) lets the identifier read go silent uncounted and ends with the
    // first STATUS poll, which is why that row has two silent requests; none answers at once.
    const std::vector<Row> rows = {
        {"software reset", false, ZntCore::SOFTWARE_RESET, Duration::requests(2), 2, "OK: 4B 06 4D 06", USER},
        {"reset to the loader", false, ZntCore::RESET_TO_LOADER, Duration::statusReads(1), 2, "OK: 4B 06 4C 06", LOADER},
        {"factory reset", false, ZntCore::FACTORY_RESET, Duration::none(), 0, "OK: 4B 06 4D 06", USER},
        {"loader starts the main firmware", true, 1, Duration::requests(1), 1, "OK: 4B 06 4D 06", USER},
        {"loader stays in the loader", true, 2, Duration::requests(1), 1, "OK: 4B 06 4C 06", LOADER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Core core(inLoader(row.fromLoader, row.silence));
        EXPECT_EQ(core.host->write32(ZntCore::TRIGGER, row.value), "OK:");
        // The first silent request is the identifier read, any further one a STATUS poll,
        // so that a STATUS count ends the window.
        for (size_t i = 0; i < row.silentRequests; ++i) {
            EXPECT_EQ(i == 0 ? core.host->read(0x000, 4) : core.host->status(), "silent");
        }
        EXPECT_EQ(core.host->read(0x000, 4), row.identifier);
        EXPECT_EQ(core.host->status(), ok(ZntCore::TFPA_VALID | row.type));
        // Frame 0 is the trigger write and the last two are the answered identifier read and
        // STATUS poll, hence silentRequests + 3; frame 1 is the first request after the reset.
        const auto frames = core.camera.frames();
        ASSERT_EQ(frames.size(), row.silentRequests + 3);
        EXPECT_EQ(frames[1].silence, row.silentRequests > 0 ? sim::Silence::Window : sim::Silence::None);
        EXPECT_EQ(frames[row.silentRequests + 1].silence, sim::Silence::None);
    }
}

TEST(ZntCoreTest, RestartKeepsMemoryFactoryResetRestoresDefaultsButNotFlash) {
    Core core;
    // Poked straight into memory so no burst is needed; the factory reset below must leave these
    // flash bytes alone.
    core.camera.poke(0xD0800400, hex("07 00 00 00"));
    EXPECT_EQ(core.host->write32(0x200, 5), "OK:");
    // This request opens a flash burst that the software reset below must close.
    EXPECT_EQ(core.host->send(0x82, 0xD0000000, hex("00 00 00 04")), "OK:");
    EXPECT_TRUE(core.camera.isBurstOpen());
    EXPECT_EQ(core.host->write32(ZntCore::TRIGGER, ZntCore::SOFTWARE_RESET), "OK:");
    EXPECT_FALSE(core.camera.isBurstOpen());
    EXPECT_EQ(core.host->read(0x200, 4), "OK: 05 00 00 00");
    EXPECT_EQ(core.host->write32(ZntCore::TRIGGER, ZntCore::FACTORY_RESET), "OK:");
    // The factory reset puts 0x200 back to 0 while 0x100 keeps its value and the poked flash bytes
    // survive.
    EXPECT_EQ(core.host->read(0x200, 4), "OK: 00 00 00 00");
    EXPECT_EQ(core.host->read(0x100, 4), "OK: 0D 00 01 03");
    EXPECT_EQ(hex(core.camera.peek(0xD0800400, 4)), "07 00 00 00");
}

TEST(ZntCoreTest, AdminResetGrantsAdminOnlyForTheConfiguredKey) {
    // Written in address order at 0x154; the same bytes as the default adminKey.
    const std::vector<uint8_t> key = hex("33 22 11 00 77 66 55 44 BB AA 99 88 FF EE DD CC");
    struct Row {
        const char* name;
        std::optional<std::array<uint8_t, 16>> configured;
        std::vector<uint8_t> written;
        uint32_t type;
    };
    std::array<uint8_t, 16> other{};
    other.fill(0x5A);
    // almost differs from key only in the lowest bit of its last byte, so a match needs all 16
    // bytes compared.
    std::vector<uint8_t> almost = key;
    almost.back() ^= 1;
    // With nothing written the key register does not match and admin is refused; with no key
    // configured even the matching bytes give MAIN_USER.
    const std::vector<Row> rows = {
        {"default key", ZntCoreOptions{}.adminKey, key, ADMIN},
        {"one bit off", ZntCoreOptions{}.adminKey, almost, USER},
        {"nothing written", ZntCoreOptions{}.adminKey, {}, USER},
        {"a key of its own", other, std::vector<uint8_t>(16, 0x5A), ADMIN},
        {"no key configured", std::nullopt, key, USER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZntCoreOptions options;
        options.adminKey = row.configured;
        Core core(options);
        // Sends the key as 4-byte writes; every written vector has 0 or 16 bytes, so each slice is
        // whole.
        for (size_t i = 0; i < row.written.size(); i += 4) {
            EXPECT_EQ(core.host->send(0x81, ZntCore::ADMIN_KEY + static_cast<uint32_t>(i),
                                      {row.written.begin() + static_cast<long>(i),
                                       row.written.begin() + static_cast<long>(i) + 4}),
                      "OK:");
        }
        EXPECT_EQ(core.host->write32(ZntCore::TRIGGER, ZntCore::ADMIN_RESET), "OK:");
        EXPECT_EQ(core.host->status(), ok(ZntCore::TFPA_VALID | row.type));
        // The key is gone after the restart: the next restart is a user again.
        EXPECT_EQ(core.host->read(ZntCore::ADMIN_KEY, 4), "OK: 00 00 00 00");
        EXPECT_EQ(core.host->write32(ZntCore::TRIGGER, ZntCore::ADMIN_RESET), "OK:");
        EXPECT_EQ(core.host->status(), ok(READY_USER));
    }
}

// The host's speed is read from the line before every answer; the record keeps it.
TEST(ZntCoreTest, AnswersOnlyAtItsLineRateAndSwitchesWithTheBaudRegister) {
    // Power-on rate 3000000, so the baud register reads code 9 until it is written.
    Core core(atRate(3000000));
    auto& host = *core.host;
    EXPECT_EQ(host.status(), "silent"); // the host opens at 115200
    ASSERT_TRUE(host.port().setSpeed(3000000));
    EXPECT_EQ(host.read(0x400, 4), "OK: 09 00 00 00");
    // Code 5 is not one of 4, 7 and 9, so the write is refused with status 8 and the rate stays.
    EXPECT_EQ(host.write32(ZntCore::BAUDRATE, 5), "status 8");
    EXPECT_EQ(host.write32(ZntCore::BAUDRATE, 7), "OK:"); // still answered at the old rate
    // From this request on the core expects 921600, so a poll at 3000000 is dropped as WrongRate.
    EXPECT_EQ(host.status(), "silent");
    ASSERT_TRUE(host.port().setSpeed(921600));
    EXPECT_EQ(host.read(0x400, 4), "OK: 07 00 00 00");
    EXPECT_EQ(core.camera.lineRate(), 921600u);
    // A restart comes back at the power-on rate.
    EXPECT_EQ(host.write32(ZntCore::TRIGGER, ZntCore::RESET_TO_LOADER), "OK:");
    EXPECT_EQ(host.status(), "silent");
    ASSERT_TRUE(host.port().setSpeed(3000000));
    EXPECT_EQ(host.status(), ok(ZntCore::TFPA_VALID | LOADER));

    // One entry per request above, in order; the three WrongRate frames are the polls made at the
    // wrong speed, and only they have an empty answer.
    const std::vector<std::pair<uint32_t, sim::Silence>> expected = {
        {115200, sim::Silence::WrongRate}, {3000000, sim::Silence::None},   {3000000, sim::Silence::None},
        {3000000, sim::Silence::None},     {3000000, sim::Silence::WrongRate}, {921600, sim::Silence::None},
        {921600, sim::Silence::None},      {921600, sim::Silence::WrongRate},  {3000000, sim::Silence::None},
    };
    const auto frames = core.camera.frames();
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].lineSpeed, expected[i].first);
        EXPECT_EQ(frames[i].silence, expected[i].second);
        EXPECT_EQ(frames[i].answer.empty(), expected[i].second != sim::Silence::None);
    }
}

// The data-only personalities keep answering at any speed; the line speed is recorded.
TEST(ZntCoreTest, NoRateCheckUnlessARateIsSet) {
    // zntTestPersonality sets no rate, so a host at 921600 is answered until setLineRate imposes
    // 115200 from outside.
    SimulatedCamera camera(sim::zntTestPersonality());
    ASSERT_TRUE(camera.start());
    Host host(camera);
    ASSERT_TRUE(host.port().setSpeed(921600));
    EXPECT_EQ(host.status(), ok(1));
    camera.setLineRate(115200);
    EXPECT_EQ(host.status(), "silent");
    ASSERT_TRUE(host.port().setSpeed(115200));
    EXPECT_EQ(host.status(), ok(1));
    const auto frames = camera.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].lineSpeed, 921600u);
    EXPECT_EQ(frames[1].silence, sim::Silence::WrongRate);
    EXPECT_EQ(frames[2].lineSpeed, 115200u);
}

namespace {

// Counts what the hook sees and answers every write to 0x20 with a silent window.
class Recorder : public sim::Behaviour {
public:
    // Addresses of the writes that reached the hook, in order.
    std::vector<uint32_t> writes;
    int statusReads = 0;
    void afterWrite(sim::CameraControl& control, uint32_t address, std::span<const uint8_t>) override {
        writes.push_back(address);
        // A silence set on the control makes the request after this write go unanswered.
        if (address == 0x20) {
            control.silence = Duration::requests(1);
        }
    }
    void beforeStatusRead(sim::CameraControl& control) override {
        // Each STATUS read that reaches the hook shows how many have done so, so the answers
        // reveal which polls ran it.
        control.model.setStatusWord(static_cast<uint32_t>(++statusReads));
    }
};

} // namespace

TEST(ZntCoreTest, HookSeesExecutedWritesAndStatusReadsOnly) {
    SimulatedCamera camera(sim::zntTestPersonality());
    camera.setBehaviour(std::make_unique<Recorder>());
    ASSERT_TRUE(camera.start());
    Host host(camera);
    // The first request gets error status 1 instead of being carried out, and the second runs
    // normally.
    camera.queueFaults({sim::Fault::errorStatus(1), sim::Fault::none()});
    EXPECT_EQ(host.write32(0x10, 1), "status 1"); // not carried out
    EXPECT_EQ(host.write32(0x14, 1), "OK:");
    EXPECT_EQ(host.write32(0x00, 1), "status 4"); // read-only: refused
    EXPECT_EQ(host.status(), ok(1));
    EXPECT_EQ(host.read(0x08, 4), "OK: 78 56 34 12");
    EXPECT_EQ(host.send(0x80, 0x0C, {2}), "status 5"); // refused read: not a STATUS read
    EXPECT_EQ(host.status(), ok(2));
    EXPECT_EQ(host.write32(0x20, 1), "OK:");
    // This silent poll does not reach beforeStatusRead: the next one shows 3, and the count ends
    // at 3.
    EXPECT_EQ(host.status(), "silent");
    EXPECT_EQ(host.status(), ok(3));
    EXPECT_TRUE(camera.with<Recorder>([](Recorder& recorder, sim::CameraControl&) {
        // Only 0x14 and 0x20 were carried out; the faulted and refused writes never reached
        // afterWrite.
        EXPECT_EQ(recorder.writes, (std::vector<uint32_t>{0x14, 0x20}));
        EXPECT_EQ(recorder.statusReads, 3);
    }));
    // The behaviour is a Recorder, so asking for a ZntCore gives false.
    EXPECT_FALSE(camera.with<ZntCore>([](ZntCore&, sim::CameraControl&) {}));
}

// The program's options reach the core: a loader at 921600 bit/s.
TEST(ZntCoreTest, ProgramStartsACoreAtAChosenRateAndMode) {
    // The admin key option is the 16 bytes 00 to 0F in address order, the same bytes the loop
    // below writes; reset silence is one request.
    sim::test::SimulatorProcess program(CAMERA_SIM_PROGRAM,
                                        {"--personality", "znt640", "--baud-start", "921600", "--loader",
                                         "--reset-silence", "1requests", "--admin-key",
                                         "000102030405060708090a0b0c0d0e0f"},
                                        sim::test::SimulatorProcess::Control::On);
    ASSERT_FALSE(program.path().empty());
    {
        Host host(program);
        // Unanswered until the host switches to the program's 921600.
        EXPECT_EQ(host.read(0x000, 4), "silent");
        ASSERT_TRUE(host.port().setSpeed(921600));
        EXPECT_EQ(host.read(0x000, 4), "OK: 4B 06 4C 06");
        EXPECT_EQ(host.write32(ZntCore::TRIGGER, 1), "OK:");
        EXPECT_EQ(host.read(0x000, 4), "silent");
        EXPECT_EQ(host.read(0x000, 4), "OK: 4B 06 4D 06");
        for (uint32_t i = 0; i < 16; i += 4) {
            EXPECT_EQ(host.send(0x81, ZntCore::ADMIN_KEY + i,
                                {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 2),
                                 static_cast<uint8_t>(i + 3)}),
                      "OK:");
        }
        EXPECT_EQ(host.write32(ZntCore::TRIGGER, ZntCore::ADMIN_RESET), "OK:");
        // The restart comes back at 921600, the power-on rate, so only the one-request silence is
        // seen.
        EXPECT_EQ(host.status(), "silent");
        EXPECT_EQ(host.status(), ok(ZntCore::TFPA_VALID | ADMIN));
    }
    EXPECT_EQ(program.terminate(), 0);
}

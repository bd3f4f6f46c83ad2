#pragma once

#include "tests/sim/Behaviour.h"
#include "tests/sim/CoreRegisters.h"
#include "tests/sim/Personality.h"
#include "tests/sim/PlvUpdate.h"
#include "tests/sim/PlvFiles.h"
#include "tests/sim/PlvPersistence.h"

#include <array>
#include <map>
#include <optional>
#include <string>

namespace sim {

struct PlvCoreOptions {
    // Line speed at power-on and after every reset, bit/s (115200, 921600 or 3000000);
    // 0: any host speed until the baud register is written.
    uint32_t powerOnRate = 0;
    // What the login trigger compares the 128 bytes at 0x10 with; empty: it never grants
    // admin mode. The default is "0123456789abcdef" eight times.
    std::optional<std::string> adminPassword = defaultAdminPassword();
    // How long a trigger keeps STATUS bit 2 set; triggerHolds overrides it by the value
    // written. The two resets are not held: they go silent instead.
    Duration triggerHold = Duration::none();
    std::map<uint32_t, Duration> triggerHolds;
    // How long a restarting core answers nothing after the reset trigger's answer.
    Duration resetSilence = Duration::none();
    // What UPDATE_STATUS goes through after APPLY_UPDATE (PlvUpdate.h).
    PlvUpdateScript update;
    // The palette and dead-pixel files at power-on, and how long a group save takes.
    PlvFilesOptions files;
    PlvPersistenceOptions persistence;

    static std::string defaultAdminPassword();
};

// The code side of a PLV1280 core.
//
// STATUS (at 0x8) is composed at every STATUS read from the state below: bit 0 busy, bit 1
// error, bit 2 while a trigger runs, bit 5 in update mode, bit 31 in admin mode, bits raised
// for a while on demand (the change bits 27 and 28), and any further bits a test sets.
// UPDATE_STATUS (at 0xC) is read-only to the host and holds what setUpdateStatus put there,
// until an APPLY_UPDATE runs the update script: then each read of it shows the script's
// word for that read.
// The 128 bytes at 0x10 take the admin password; they read back as zeros. A write to the
// trigger register at 4:
//   0x1 restarts the core, 0x10 restores the default registers and restarts;
//   0x80000000 enters admin mode when the 128 bytes at 0x10 equal the configured password,
//   and leaves the mode as it is otherwise;
//   0x40000000 and 0x20000000 are answered OPERATION UNAVAILABLE outside admin mode;
//   0x40 enters update mode, 0x80 leaves it; 0x20 runs the update script from the next
//   UPDATE_STATUS read on, and is answered OPERATION UNAVAILABLE outside update mode;
//   0x8 puts the selected preset in use (PlvPresets.h);
//   every value but the two resets holds bit 2 for its hold.
// A mask written to 0xB04 sets those bits of the dirty word at 0xB00 for the options'
// save time (PlvPersistence.h). Power-on puts the palette and dead-pixel files of
// `files` into the file store (PlvFiles.h).
// A restart leaves admin and update mode, forgets the password bytes, goes back to the
// power-on line rate and keeps silent for resetSilence; busy, error and the further bits
// stay as the test set them. The baud register at 0x400 takes the codes 0, 1 and 2
// (115200, 921600, 3000000 bit/s), others are answered INCORRECT VALUE; the core answers at
// the new rate from the next request on.
//
// Called like every Behaviour with the camera locked; from a test, reach it through
// SimulatedCamera::with<PlvCore>(...).
class PlvCore : public Behaviour {
public:
    static constexpr uint32_t IDENTIFIER = 0x000;
    static constexpr uint32_t TRIGGER = 0x004;
    static constexpr uint32_t STATUS = 0x008;
    static constexpr uint32_t UPDATE_STATUS = 0x00C;
    static constexpr uint32_t ADMIN_PASSWORD = 0x010;
    static constexpr uint32_t ADMIN_PASSWORD_SIZE = 128;
    static constexpr uint32_t PLUGIN_TYPE = 0x104;
    static constexpr uint32_t BAUDRATE = 0x400;

    static constexpr uint32_t BUSY = 1u << 0;
    static constexpr uint32_t IN_ERROR = 1u << 1;
    static constexpr uint32_t TRIGGER_ACTIVE = 1u << 2;
    static constexpr uint32_t UPDATE_MODE = 1u << 5;
    static constexpr uint32_t NUC_CHANGED = 1u << 27;
    static constexpr uint32_t BOLOMETER_CHANGED = 1u << 28;
    static constexpr uint32_t ADMIN = 1u << 31;

    static constexpr uint32_t SOFTWARE_RESET = 0x1;
    static constexpr uint32_t NUC_OFFSET_UPDATE = 0x4;
    static constexpr uint32_t SET_SELECTED_PRESET = 0x8;
    static constexpr uint32_t FACTORY_RESET = 0x10;
    static constexpr uint32_t APPLY_UPDATE = 0x20;
    static constexpr uint32_t ENTER_UPDATE_MODE = 0x40;
    static constexpr uint32_t EXIT_UPDATE_MODE = 0x80;
    static constexpr uint32_t ADMIN_ONLY_LOW = 0x20000000;
    static constexpr uint32_t ADMIN_ONLY_HIGH = 0x40000000;
    static constexpr uint32_t ADMIN_LOGIN = 0x80000000;

    explicit PlvCore(PlvCoreOptions options = {});

    // Changes take effect at the next event that reads them.
    PlvCoreOptions& options() { return m_options; }
    bool isAdmin() const { return m_admin; }
    bool isUpdateMode() const { return m_updateMode; }
    // The bytes the host wrote at 0x10 since the last restart (zeros where it wrote none).
    const std::array<uint8_t, ADMIN_PASSWORD_SIZE>& passwordBytes() const { return m_password; }

    void setBusy(CameraControl& control, bool busy);
    void setError(CameraControl& control, bool error);
    void setAdmin(CameraControl& control, bool admin);
    void setUpdateMode(CameraControl& control, bool updateMode);
    // Further STATUS bits (those the core does not compose itself), as given.
    void setOtherBits(CameraControl& control, uint32_t bits);
    // Sets these STATUS bits for a while, e.g. the change bits for the next k STATUS reads.
    void raiseStatusBits(CameraControl& control, uint32_t bits, const Duration& duration);
    void setUpdateStatus(CameraControl& control, uint32_t word);
    // Restarts now, as the reset trigger does (silence, power-on rate); with `factory`, the
    // registers go back to their defaults first.
    void restart(CameraControl& control, bool factory);

    // Line speed of a baud register code and back; empty for anything else.
    static std::optional<uint32_t> rateOfCode(uint32_t code);
    static std::optional<uint32_t> codeOfRate(uint32_t bitsPerSecond);

    void powerOn(CameraControl& control) override;
    std::optional<uint8_t> refuseWrite(CameraControl& control, uint32_t address, std::span<const uint8_t> bytes) override;
    void afterWrite(CameraControl& control, uint32_t address, std::span<const uint8_t> bytes) override;
    void beforeStatusRead(CameraControl& control) override;
    void beforeRead(CameraControl& control, uint32_t address, uint32_t size) override;

private:
    void takePassword(CameraControl& control, uint32_t address, std::span<const uint8_t> bytes);
    void fireTrigger(CameraControl& control, uint32_t value);
    void applyPowerOnRate(CameraControl& control);
    // The word that the next STATUS read shows; `consume` counts that read down.
    uint32_t composeStatus(Clock::time_point now, bool consume);
    void storeStatus(CameraControl& control, bool consume);

    PlvCoreOptions m_options;
    bool m_busy = false;
    bool m_error = false;
    bool m_admin = false;
    bool m_updateMode = false;
    uint32_t m_otherBits = 0;
    std::array<uint8_t, ADMIN_PASSWORD_SIZE> m_password{};
    Countdown m_trigger;
    RaisedBits m_raised;
    PlvUpdateTimeline m_update;
    PlvPersistence m_persistence;
};

// "plv1280": the PLV1280 memory map, every region 1/128 (identifier, trigger, STATUS,
// UPDATE_STATUS, the admin password, the configuration registers up to 0xB07 and the rest
// of the device); identifier 4B 06 56 06, main firmware 1.2.3, HDMI plug-in, serial number
// "PLV1280-SIM-0001"; the bus devices of the core's I2C and SPI buses; a file store of
// 48 MiB, room for eight presets of two 2621440-byte matrices.
Personality plv1280Personality(const PlvCoreOptions& options = {});

} // namespace sim

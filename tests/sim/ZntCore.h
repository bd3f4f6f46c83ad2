#pragma once

#include "tests/sim/Behaviour.h"
#include "tests/sim/CoreRegisters.h"
#include "tests/sim/Personality.h"
#include "tests/sim/ZntPresets.h"

#include <array>
#include <compare>
#include <map>
#include <optional>

namespace sim {

// Where a ZNT core runs, as the device-type field of its STATUS word (bits 3-4) says.
enum class ZntMode : uint8_t { MainUser = 1, MainAdmin = 2, Loader = 3 };

// A trigger as the host fires it: the register written and the 32-bit value.
struct TriggerKey {
    uint32_t address = 0;
    uint32_t value = 0;
    auto operator<=>(const TriggerKey&) const = default;
};

struct ZntCoreOptions {
    bool startInLoader = false;
    // Line speed at power-on and after every reset, bit/s (115200, 921600 or 3000000);
    // 0: any host speed until the baud register is written.
    uint32_t powerOnRate = 0;
    // What the admin reset compares the 16 bytes at 0x154 with (address order); empty: it
    // never grants MAIN_ADMIN. The default is the key that the password
    // 00112233445566778899AABBCCDDEEFF gives.
    std::optional<std::array<uint8_t, 16>> adminKey = std::array<uint8_t, 16>{
        0x33, 0x22, 0x11, 0x00, 0x77, 0x66, 0x55, 0x44, 0xBB, 0xAA, 0x99, 0x88, 0xFF, 0xEE, 0xDD, 0xCC};
    // How long a trigger at 4 or 8 keeps STATUS bit 11 set; triggerHolds overrides it for
    // single triggers. Resets are not held: they go silent instead.
    Duration triggerHold = Duration::none();
    std::map<TriggerKey, Duration> triggerHolds;
    // How long a restarting core answers nothing after the reset trigger's answer.
    Duration resetSilence = Duration::none();
    bool tfpaValid = true; // STATUS bit 2
    // The lens-range presets announced at power-on (none by default).
    ZntPresetTable presets;
    // Loader flash bytes stored XORed with the mask once written (ZntLoaderFlash.h).
    std::map<uint32_t, uint8_t> spoiledFlashBytes;
};

// The code side of a ZNT core (ZNT640; the ZNT640V2 differs only in its data).
//
// STATUS (at 0xC) is composed at every STATUS read (so SimulatedCamera::setStatusWord
// lasts only until then; use the setters below): bit 1 not ready, bit 2 Tfpa valid,
// bits 3-4 the mode, bit 11 while a trigger runs, and bits raised for a while on demand
// (the change bits 27, 28, 30, 31). A write to the trigger register at 4:
//   main firmware: 1 restarts it, 2 restarts into the loader, 0x80 restores the factory
//   defaults and restarts, 0x80000000 restarts as MAIN_ADMIN when the admin key at 0x154
//   matches (else MAIN_USER); any other value is a trigger that holds bit 11;
//   loader: 1 starts the main firmware, 2 restarts the loader; other values hold bit 11.
//   In main firmware 0x40 also captures frames into RAM (ZntCapture.h).
// A write at 8 (main firmware) holds bit 11. A restart keeps the memory but clears the
// admin key register and any unfinished flash burst, goes back to the power-on line rate
// and keeps silent for resetSilence. The baud register at
// 0x400 takes the codes 4, 7 and 9 (115200, 921600, 3000000 bit/s), others are answered
// INCORRECT VALUE; the core answers at the new rate from the next request on.
//
// Called like every Behaviour with the camera locked; from a test, reach it through
// SimulatedCamera::with<ZntCore>(...).
class ZntCore : public Behaviour {
public:
    static constexpr uint32_t IDENTIFIER = 0x000;
    static constexpr uint32_t TRIGGER = 0x004;
    static constexpr uint32_t ADMIN_TRIGGER = 0x008;
    static constexpr uint32_t STATUS = 0x00C;
    static constexpr uint32_t ADMIN_KEY = 0x154; // 16 bytes
    static constexpr uint32_t BAUDRATE = 0x400;

    static constexpr uint32_t NOT_READY = 1u << 1;
    static constexpr uint32_t TFPA_VALID = 1u << 2;
    static constexpr uint32_t TYPE_SHIFT = 3;
    static constexpr uint32_t TYPE_MASK = 3u << TYPE_SHIFT;
    static constexpr uint32_t TRIGGER_ACTIVE = 1u << 11;
    static constexpr uint32_t NUC_CHANGED = 1u << 27;
    static constexpr uint32_t BOLOMETER_CHANGED = 1u << 28;
    static constexpr uint32_t FOCUS_CHANGED = 1u << 30;
    static constexpr uint32_t PRESETS_CHANGED = 1u << 31;

    static constexpr uint32_t SOFTWARE_RESET = 0x1;       // in the loader: start the main firmware
    static constexpr uint32_t RESET_TO_LOADER = 0x2;      // in the loader: stay in it
    static constexpr uint32_t FACTORY_RESET = 0x80;
    static constexpr uint32_t ADMIN_RESET = 0x80000000;

    explicit ZntCore(ZntCoreOptions options = {});

    // Changes take effect at the next event that reads them.
    ZntCoreOptions& options() { return m_options; }
    ZntMode mode() const { return m_mode; }

    void setNotReady(bool notReady) { m_notReady = notReady; }
    // Forces the device-type field (0 to 3) whatever the mode; empty: the mode's.
    void setTypeField(std::optional<uint8_t> field) { m_typeField = field; }
    // Further STATUS bits (those the core does not compose itself), as given.
    void setOtherBits(uint32_t bits) { m_otherBits = bits; }
    // Sets these STATUS bits for a while, e.g. the change bits for the next k STATUS reads.
    void raiseStatusBits(CameraControl& control, uint32_t bits, const Duration& duration);
    // Runs as `mode` from now on (memory map, identifier, STATUS), as if it had started so.
    void setMode(CameraControl& control, ZntMode mode);
    // Restarts now into `mode`, as a reset trigger does (silence, power-on rate).
    void restart(CameraControl& control, ZntMode mode);

    // Line speed of a baud register code and back; empty for anything else.
    static std::optional<uint32_t> rateOfCode(uint32_t code);
    static std::optional<uint32_t> codeOfRate(uint32_t bitsPerSecond);

    void powerOn(CameraControl& control) override;
    std::optional<uint8_t> refuseWrite(CameraControl& control, uint32_t address, std::span<const uint8_t> bytes) override;
    void afterWrite(CameraControl& control, uint32_t address, std::span<const uint8_t> bytes) override;
    void beforeStatusRead(CameraControl& control) override;

private:
    void enter(CameraControl& control, ZntMode mode);
    void fireTrigger(CameraControl& control, uint32_t address, uint32_t value);
    bool adminKeyMatches(const CameraControl& control) const;
    // The word that the next STATUS read shows; `consume` counts that read down.
    uint32_t composeStatus(Clock::time_point now, bool consume);
    void storeStatus(CameraControl& control, bool consume);

    ZntCoreOptions m_options;
    ZntMode m_mode = ZntMode::MainUser;
    bool m_notReady = false;
    std::optional<uint8_t> m_typeField;
    uint32_t m_otherBits = 0;
    Countdown m_trigger;
    RaisedBits m_raised;
};

// "znt640": the ZNT640 memory map (word registers 4/4, sensor registers 1/1, flash 4/252
// in 64 KiB sectors, RAM 8/248) and the loader's smaller map; identifier 4B 06 4D 06 in
// main firmware and 4B 06 4C 06 in the loader; main firmware 3.1.13, loader 1.2.0. The
// palettes and the dead-pixel lists, with their clearing triggers: ZntBulkTables.h; frame
// capture and the post-processing area: ZntCapture.h.
Personality znt640Personality(const ZntCoreOptions& options = {});

} // namespace sim

/*
 * Models the ZNT640 core. ZntCore is the behaviour of the personality that znt640Personality()
 * builds. It keeps the running mode (loader, main user or main admin), swaps the memory map and
 * the loader's overlay bytes on each mode change, and acts on register writes: baud-rate codes,
 * resets, the admin key, and the bulk-table and capture triggers. Each change ends by storing a
 * freshly composed status word in the model; a status read composes it with consume set, so
 * countdowns measured in reads run down. powerOn() comes first, and restart() restores the
 * power-on line rate.
 */
#include "tests/sim/ZntCore.h"

#include "tests/sim/CameraModel.h"
#include "tests/sim/CoreRegisters.h"
#include "tests/sim/WireFrame.h"
#include "tests/sim/ZntCapture.h"
#include "tests/sim/ZntRegisters.h"
#include "tests/sim/ZntBulkTables.h"
#include "tests/sim/ZntLoaderFlash.h"

#include <algorithm>
#include <bit>

namespace sim {

namespace {

// Baud-rate register codes and their rates: 4 is 115200, 7 is 921600 and 9 is 3000000 bit/s; other
// codes have no rate.
constexpr RateCode RATE_CODES[] = {{4, 115200}, {7, 921600}, {9, 3000000}};

Region words(const char* name, uint32_t first, uint32_t last, RegionKind kind = RegionKind::ReadWrite) {
    return {name, first, last, 4, 4, kind};
}

Region flash(const char* name, uint32_t first, uint32_t last) {
    return {name, first, last, 4, 252, RegionKind::Flash, 0xFF};
}

} // namespace

ZntCore::ZntCore(ZntCoreOptions options) : m_options(std::move(options)) {}

std::optional<uint32_t> ZntCore::rateOfCode(uint32_t code) {
    return sim::rateOfCode(RATE_CODES, code);
}

std::optional<uint32_t> ZntCore::codeOfRate(uint32_t bitsPerSecond) {
    return sim::codeOfRate(RATE_CODES, bitsPerSecond);
}

void ZntCore::powerOn(CameraControl& control) {
    enter(control, m_options.startInLoader ? ZntMode::Loader : ZntMode::MainUser);
    control.lineRate = m_options.powerOnRate;
    // A power-on rate that has a code is also stored in BAUDRATE, so the register reads back the
    // line's code; a rate without one leaves the initial bytes there.
    if (const auto code = codeOfRate(m_options.powerOnRate)) {
        control.model.poke(BAUDRATE, wordBytes(*code));
    }
    presetsPowerOn(control, m_options.presets);
    storeStatus(control, false);
}

void ZntCore::enter(CameraControl& control, ZntMode mode) {
    const Personality& p = control.personality;
    // A personality without loader regions has no loader map, so Loader mode is recorded but the
    // main map and bytes stay.
    const bool loader = mode == ZntMode::Loader && !p.loaderRegions.empty();
    m_mode = mode;
    control.model.setRegions(loader ? p.loaderRegions : p.regions);
    // The loader's bytes lie over the main firmware's: put back whichever runs now.
    for (const auto& over : p.loaderBytes) {
        if (loader) {
            control.model.poke(over.address, over.bytes);
            continue;
        }
        for (const auto& initial : p.initialBytes) {
            if (initial.address == over.address) {
                control.model.poke(initial.address, initial.bytes);
            }
        }
    }
}

void ZntCore::setMode(CameraControl& control, ZntMode mode) {
    enter(control, mode);
    storeStatus(control, false);
}

void ZntCore::restart(CameraControl& control, ZntMode mode) {
    // A restarted core has forgotten the key it was given and any unfinished burst.
    control.model.poke(ADMIN_KEY, std::vector<uint8_t>(16, 0));
    control.model.abortBurst();
    enter(control, mode);
    control.lineRate = m_options.powerOnRate;
    if (const auto code = codeOfRate(m_options.powerOnRate)) {
        control.model.poke(BAUDRATE, wordBytes(*code));
    }
    // A reset silence in the options replaces the line's silence; with none set, the current
    // silence is left.
    if (!m_options.resetSilence.isNone()) {
        control.silence = m_options.resetSilence;
    }
    // Stopping both countdowns drops TRIGGER_ACTIVE and any raised bits from the next status word.
    m_trigger.stop();
    m_raised.stop();
    storeStatus(control, false);
}

void ZntCore::raiseStatusBits(CameraControl& control, uint32_t bits, const Duration& duration) {
    // The bits stay in the status word for the given duration from now, e.g.
    // Duration::statusReads(1) for a single status read.
    m_raised.raise(bits, duration, control.now);
    storeStatus(control, false);
}

std::optional<uint8_t> ZntCore::refuseWrite(CameraControl&, uint32_t address, std::span<const uint8_t> bytes) {
    // Only a full 4-byte write of BAUDRATE is checked: code 5 gets INCORRECT_VALUE and code 7
    // passes; writes of other lengths there are not refused.
    if (address == BAUDRATE && bytes.size() == 4 && !rateOfCode(littleEndianWord(bytes))) {
        return wire::status::INCORRECT_VALUE;
    }
    return std::nullopt;
}

void ZntCore::afterWrite(CameraControl& control, uint32_t address, std::span<const uint8_t> bytes) {
    // In the loader every write, whatever its length, first goes through the flash-spoiling step.
    if (m_mode == ZntMode::Loader) {
        spoilLoaderFlashWrite(control.model, m_options.spoiledFlashBytes, address, bytes.size());
    }
    // Only 4-byte writes are taken as register values; other writes are plain memory.
    if (bytes.size() != 4) {
        return;
    }
    const uint32_t value = littleEndianWord(bytes);
    // The last argument allows preset changes only outside the loader; a change raises
    // PRESETS_CHANGED for one status read.
    if (presetsAfterWrite(control, m_options.presets, address, bytes, m_mode != ZntMode::Loader)) {
        raiseStatusBits(control, PRESETS_CHANGED, Duration::statusReads(1));
    }
    if (address == BAUDRATE) {
        // An unknown code keeps the current rate, though refuseWrite() already refuses such a
        // 4-byte write.
        control.lineRate = rateOfCode(value).value_or(control.lineRate);
        return;
    }
    if (address == ADMIN_TRIGGER) {
        fireTrigger(control, address, value);
        return;
    }
    if (address != TRIGGER) {
        return;
    }
    // The loader acts only on the two resets; any other trigger value just starts the trigger
    // hold.
    if (m_mode == ZntMode::Loader) {
        if (value == SOFTWARE_RESET || value == RESET_TO_LOADER) {
            restart(control, value == SOFTWARE_RESET ? ZntMode::MainUser : ZntMode::Loader);
        } else {
            fireTrigger(control, address, value);
        }
        return;
    }
    switch (value) {
    case SOFTWARE_RESET: restart(control, ZntMode::MainUser); break;
    case RESET_TO_LOADER: restart(control, ZntMode::Loader); break;
    // Defaults are restored before the restart, so the restarted core starts from them.
    case FACTORY_RESET:
        control.model.restoreDefaults();
        restart(control, ZntMode::MainUser);
        break;
    // The key is checked before restart() zeroes it; with no configured key or a mismatch, the
    // reset enters user mode.
    case ADMIN_RESET: restart(control, adminKeyMatches(control) ? ZntMode::MainAdmin : ZntMode::MainUser); break;
    default: fireTrigger(control, address, value); break;
    }
}

void ZntCore::fireTrigger(CameraControl& control, uint32_t address, uint32_t value) {
    // The bulk-table and capture triggers exist only in main firmware; each checks the address and
    // value itself, so calling both is harmless.
    if (m_mode != ZntMode::Loader) {
        znt_tables::runListTrigger(control.model, address, value);
        znt_capture::runCaptureTrigger(control.model, address, value);
    }
    // A hold set for this address and value wins over the default triggerHold; while it runs, the
    // status word shows TRIGGER_ACTIVE.
    const auto held = m_options.triggerHolds.find({address, value});
    m_trigger.start(held != m_options.triggerHolds.end() ? held->second : m_options.triggerHold, control.now);
    storeStatus(control, false);
}

bool ZntCore::adminKeyMatches(const CameraControl& control) const {
    if (!m_options.adminKey) {
        return false;
    }
    const auto key = control.model.peek(ADMIN_KEY, 16);
    // Compares the 16 bytes read back with the configured key; std::equal over both ranges is
    // false when their lengths differ.
    return std::equal(key.begin(), key.end(), m_options.adminKey->begin(), m_options.adminKey->end());
}

void ZntCore::beforeStatusRead(CameraControl& control) {
    storeStatus(control, true);
}

uint32_t ZntCore::composeStatus(Clock::time_point now, bool consume) {
    // The computed bits are cleared from m_otherBits first, so stored values cannot set them.
    uint32_t word = m_otherBits & ~(NOT_READY | TFPA_VALID | TYPE_MASK | TRIGGER_ACTIVE);
    word |= m_notReady ? NOT_READY : 0;
    word |= m_options.tfpaValid ? TFPA_VALID : 0;
    // An explicit type field overrides the mode's number, and only its two low bits are kept.
    word |= static_cast<uint32_t>(m_typeField.value_or(static_cast<uint8_t>(m_mode)) & 3u) << TYPE_SHIFT;
    // With consume, take() counts this read against the countdown; without it, the countdown is
    // only queried.
    const auto runs = [&](Countdown& countdown) { return consume ? countdown.take(now, true) : countdown.running(now); };
    word |= runs(m_trigger) ? TRIGGER_ACTIVE : 0;
    return word | m_raised.bits(now, consume);
}

void ZntCore::storeStatus(CameraControl& control, bool consume) {
    control.model.setStatusWord(composeStatus(control.now, consume));
}

Personality znt640Personality(const ZntCoreOptions& options) {
    Personality p;
    p.name = "znt640";
    p.regions = {
        words("identifier", 0x000, 0x003, RegionKind::ReadOnly),
        words("trigger registers", 0x004, 0x00B),
        words("status", 0x00C, 0x00F, RegionKind::ReadOnly),
        words("configuration registers", 0x010, 0x0FF),
        words("main firmware version and plug-in type", 0x100, 0x107, RegionKind::ReadOnly),
        words("configuration registers", 0x108, 0x16F),
        words("loader firmware version", 0x170, 0x173, RegionKind::ReadOnly),
        words("configuration registers", 0x174, 0xFFF),
        words("factory dead pixels", 0x20000000, 0x20001FFF),
        words("factory dead-pixel replacements", 0x21000000, 0x21007FFF),
        words("user dead pixels", 0x22000000, 0x22001FFF),
        words("user dead-pixel replacements", 0x23000000, 0x23007FFF),
        words("palettes", 0x30000000, 0x300040FF),
        {"sensor registers", 0x50000000, 0x500000F9, 1, 1, RegionKind::ReadWrite},
        flash("flash", 0xD0000000, 0xDFFFFFFF),
        {"RAM", 0xE0000000, 0xFFFFFFFF, 8, 248, RegionKind::ReadWrite},
        flash("old loader firmware data", 0x003F0000, 0x007FC543),
    };
    p.loaderRegions = {
        words("identifier", 0x000, 0x003, RegionKind::ReadOnly),
        words("trigger", 0x004, 0x007),
        words("status", 0x00C, 0x00F, RegionKind::ReadOnly),
        words("main firmware version and plug-in type", 0x100, 0x107, RegionKind::ReadOnly),
        words("loader firmware version", 0x170, 0x173, RegionKind::ReadOnly),
        words("baud rate", 0x400, 0x403),
        flash("firmware data", 0xD0000000, 0xDFFFFFFF),
        flash("old firmware data", 0x003F0000, 0x007FC543),
    };
    p.statusAddress = ZntCore::STATUS;
    // The power-on status has TFPA_VALID set and type 1.
    p.statusValue = ZntCore::TFPA_VALID | (1u << ZntCore::TYPE_SHIFT);
    // BAUDRATE starts at code 4, 115200 bit/s; powerOn() overwrites it when the power-on rate has
    // a code.
    p.initialBytes = {
        {ZntCore::IDENTIFIER, {0x4B, 0x06, 0x4D, 0x06}},
        {0x100, {0x0D, 0x00, 0x01, 0x03}}, // 3.1.13: patch (16 bits), minor, major
        {0x170, {0x00, 0x00, 0x02, 0x01}}, // 1.2.0
        {ZntCore::BAUDRATE, {0x04, 0x00, 0x00, 0x00}},
    };
    addZnt640Registers(p);
    // The loader's identifier differs from the main one only in its third byte (4C against 4D);
    // enter() swaps between the two.
    p.loaderBytes = {{ZntCore::IDENTIFIER, {0x4B, 0x06, 0x4C, 0x06}}};
    znt_tables::addPowerOnContents(p);
    znt_capture::addPowerOnContents(p);
    // The lambda holds its own copy of the options and makes a fresh ZntCore on each call.
    p.behaviour = [options] { return std::make_unique<ZntCore>(options); };
    return p;
}

} // namespace sim

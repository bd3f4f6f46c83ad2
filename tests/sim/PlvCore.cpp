/*
 * Implements the code side of a PLV1280 core on top of the generic camera model, and builds the
 * "plv1280" personality that carries it. The camera calls powerOn, refuseWrite before a write
 * lands, afterWrite once it has, and beforeRead or beforeStatusRead before reads; each gets the
 * CameraControl whose model, clock and line rate it changes. The flags, captured password bytes
 * and countdowns live in the core, and every change to them recomposes the STATUS word in memory
 * through storeStatus. Only beforeStatusRead composes with consume set, so only STATUS reads count
 * holds and raised bits down.
 */
#include "tests/sim/PlvCore.h"

#include "tests/sim/CameraModel.h"
#include "tests/sim/CoreRegisters.h"
#include "tests/sim/PlvRegisters.h"
#include "tests/sim/PlvPresets.h"
#include "tests/sim/WireFrame.h"

#include <algorithm>

namespace sim {

namespace {

// Baud register codes and their rates, looked up in either direction: code 2 gives 3000000, rate
// 921600 gives code 1, and anything not listed gives nothing.
constexpr RateCode RATE_CODES[] = {{0, 115200}, {1, 921600}, {2, 3000000}};

// A text register: the characters, padded with zero bytes to the register's size.
std::vector<uint8_t> textBytes(const std::string& text, size_t size) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(size, 0);
    return bytes;
}

Region registers(const char* name, uint32_t first, uint32_t last, RegionKind kind = RegionKind::ReadWrite) {
    return {name, first, last, 1, 128, kind};
}

// Only a write of exactly four bytes starting at the trigger register counts, so a wider write
// that runs over 0x4 is neither checked for admin rights nor acted on as a trigger.
bool isTriggerWrite(uint32_t address, std::span<const uint8_t> bytes) {
    return address == PlvCore::TRIGGER && bytes.size() == 4;
}

} // namespace

// Sixteen characters repeated eight times give 128, the size of the password area, which the
// length check of the login in afterWrite requires.
std::string PlvCoreOptions::defaultAdminPassword() {
    std::string password;
    for (int i = 0; i < 8; ++i) {
        password += "0123456789abcdef";
    }
    return password;
}

PlvCore::PlvCore(PlvCoreOptions options) : m_options(std::move(options)) {}

std::optional<uint32_t> PlvCore::rateOfCode(uint32_t code) {
    return sim::rateOfCode(RATE_CODES, code);
}

std::optional<uint32_t> PlvCore::codeOfRate(uint32_t bitsPerSecond) {
    return sim::codeOfRate(RATE_CODES, bitsPerSecond);
}

void PlvCore::powerOn(CameraControl& control) {
    installPlvFiles(control.model.files(), m_options.files);
    applyPowerOnRate(control);
    // Publishes the first STATUS word from the default flags without counting down any STATUS
    // read.
    storeStatus(control, false);
}

void PlvCore::applyPowerOnRate(CameraControl& control) {
    // With powerOnRate 0, codeOfRate finds no code, so the line rate becomes 0 and the baud
    // register keeps whatever value it holds.
    control.lineRate = m_options.powerOnRate;
    if (const auto code = codeOfRate(m_options.powerOnRate)) {
        control.model.poke(BAUDRATE, wordBytes(*code));
    }
}

void PlvCore::setBusy(CameraControl& control, bool busy) {
    m_busy = busy;
    storeStatus(control, false);
}

void PlvCore::setError(CameraControl& control, bool error) {
    m_error = error;
    storeStatus(control, false);
}

void PlvCore::setAdmin(CameraControl& control, bool admin) {
    m_admin = admin;
    storeStatus(control, false);
}

void PlvCore::setUpdateMode(CameraControl& control, bool updateMode) {
    m_updateMode = updateMode;
    storeStatus(control, false);
}

void PlvCore::setOtherBits(CameraControl& control, uint32_t bits) {
    m_otherBits = bits;
    storeStatus(control, false);
}

void PlvCore::raiseStatusBits(CameraControl& control, uint32_t bits, const Duration& duration) {
    m_raised.raise(bits, duration, control.now);
    storeStatus(control, false);
}

void PlvCore::setUpdateStatus(CameraControl& control, uint32_t word) {
    // Pokes the word straight into memory, outside the STATUS composition; beforeRead replaces it
    // only while an update script yields words.
    control.model.poke(UPDATE_STATUS, wordBytes(word));
}

void PlvCore::restart(CameraControl& control, bool factory) {
    // Defaults are restored before applyPowerOnRate, so the baud register ends on the power-on
    // rate's code, not on its default.
    if (factory) {
        control.model.restoreDefaults();
    }
    m_admin = false;
    m_updateMode = false;
    m_password.fill(0);
    applyPowerOnRate(control);
    // With no configured silence, control.silence is left as it is rather than cleared.
    if (!m_options.resetSilence.isNone()) {
        control.silence = m_options.resetSilence;
    }
    // Stopping the trigger countdown means a reset shows no TRIGGER_ACTIVE afterwards, since
    // afterWrite returns straight after restart and never reaches fireTrigger; busy, error and the
    // other bits are kept.
    m_trigger.stop();
    m_raised.stop();
    m_update.stop();
    storeStatus(control, false);
}

std::optional<uint8_t> PlvCore::refuseWrite(CameraControl&, uint32_t address, std::span<const uint8_t> bytes) {
    // Only a whole 4-byte write at the baud register is checked; code 4, for one, has no rate and
    // is refused with INCORRECT_VALUE.
    if (address == BAUDRATE && bytes.size() == 4 && !rateOfCode(littleEndianWord(bytes))) {
        return wire::status::INCORRECT_VALUE;
    }
    // Both refusals apply only outside admin mode: in admin mode every trigger value passes,
    // APPLY_UPDATE included even outside update mode.
    if (isTriggerWrite(address, bytes) && !m_admin) {
        const uint32_t value = littleEndianWord(bytes);
        if (value == ADMIN_ONLY_LOW || value == ADMIN_ONLY_HIGH) {
            return wire::status::OPERATION_UNAVAILABLE;
        }
        if (value == APPLY_UPDATE && !m_updateMode) {
            return wire::status::OPERATION_UNAVAILABLE;
        }
    }
    return std::nullopt;
}

void PlvCore::afterWrite(CameraControl& control, uint32_t address, std::span<const uint8_t> bytes) {
    // These two run for every write, trigger or not, before the baud and trigger handling below.
    takePassword(control, address, bytes);
    m_persistence.afterWrite(control, address, bytes, m_options.persistence);
    if (address == BAUDRATE && bytes.size() == 4) {
        // The baud write updates the line rate and returns here, so it is never treated as a
        // trigger; value_or keeps the current rate for a code without one.
        control.lineRate = rateOfCode(littleEndianWord(bytes)).value_or(control.lineRate);
        return;
    }
    if (!isTriggerWrite(address, bytes)) {
        return;
    }
    const uint32_t value = littleEndianWord(bytes);
    // Values are matched exactly, so a word with two trigger bits set, such as 0x41, falls to
    // plvPresetsOnTrigger rather than entering update mode.
    switch (value) {
    case SOFTWARE_RESET: restart(control, false); return;
    case FACTORY_RESET: restart(control, true); return;
    case ADMIN_LOGIN:
        // All 128 captured bytes must equal the configured password, so one written half or one
        // character off fails; a failed login leaves admin mode as it was and still fires the
        // trigger below.
        if (m_options.adminPassword && m_options.adminPassword->size() == m_password.size() &&
            std::equal(m_password.begin(), m_password.end(), m_options.adminPassword->begin())) {
            m_admin = true;
        }
        break;
    case ENTER_UPDATE_MODE: m_updateMode = true; break;
    case EXIT_UPDATE_MODE: m_updateMode = false; break;
    case APPLY_UPDATE: m_update.start(m_options.update, control.model, control.now); break;
    default: plvPresetsOnTrigger(control, value); break;
    }
    // Reached by every trigger value except the two resets, the login included whether or not it
    // granted admin mode.
    fireTrigger(control, value);
}

// The password area is write-only: its bytes go to the core's own keeping and the
// memory reads back zeros.
void PlvCore::takePassword(CameraControl& control, uint32_t address, std::span<const uint8_t> bytes) {
    // The overlap with 0x10..0x8F is computed in 64 bits so address plus length cannot wrap; e.g.
    // 128 bytes at 0x50 give first 0x50 and end 0x90, copying 64 bytes into m_password[64..127]
    // and poking 64 zeros back at 0x50.
    const uint64_t first = std::max<uint64_t>(address, ADMIN_PASSWORD);
    const uint64_t end = std::min<uint64_t>(uint64_t{address} + bytes.size(), ADMIN_PASSWORD + ADMIN_PASSWORD_SIZE);
    // A write that misses the password area leaves the captured bytes alone.
    if (first >= end) {
        return;
    }
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first - address),
              bytes.begin() + static_cast<std::ptrdiff_t>(end - address),
              m_password.begin() + static_cast<std::ptrdiff_t>(first - ADMIN_PASSWORD));
    control.model.poke(static_cast<uint32_t>(first), std::vector<uint8_t>(end - first, 0));
}

void PlvCore::fireTrigger(CameraControl& control, uint32_t value) {
    const auto held = m_options.triggerHolds.find(value);
    // A per-value hold from triggerHolds wins over the common triggerHold; the word is recomposed
    // without consuming, so the next STATUS read is the first to count the hold.
    m_trigger.start(held != m_options.triggerHolds.end() ? held->second : m_options.triggerHold, control.now);
    storeStatus(control, false);
}

void PlvCore::beforeStatusRead(CameraControl& control) {
    // Each STATUS read counts the trigger hold and the raised bits down by one read.
    storeStatus(control, true);
}

void PlvCore::beforeRead(CameraControl& control, uint32_t address, uint32_t size) {
    m_persistence.beforeRead(control, address, size);
    // Skips reads that miss UPDATE_STATUS at 0xC..0xF: a 16-byte read from 0 ends at 16 and
    // passes, a 4-byte read at 0x8 ends at 0xC and is skipped.
    if (address >= UPDATE_STATUS + 4 || uint64_t{address} + size <= UPDATE_STATUS) {
        return;
    }
    if (const auto word = m_update.read(control.now)) {
        setUpdateStatus(control, *word);
        // Going through setUpdateMode drops STATUS bit 5 in the stored word at once.
        if (m_update.leavesUpdateMode() && m_updateMode) {
            setUpdateMode(control, false);
        }
    }
}

uint32_t PlvCore::composeStatus(Clock::time_point now, bool consume) {
    // Masks the core's own bits out of the test's bits, so setOtherBits(0x8 | ADMIN) shows only
    // 0x8 unless admin mode is set.
    uint32_t word = m_otherBits & ~(BUSY | IN_ERROR | TRIGGER_ACTIVE | UPDATE_MODE | ADMIN);
    word |= m_busy ? BUSY : 0;
    word |= m_error ? IN_ERROR : 0;
    word |= m_updateMode ? UPDATE_MODE : 0;
    word |= m_admin ? ADMIN : 0;
    // With consume, take counts this read against the hold; without it, running only asks and
    // leaves the countdown as it is.
    const auto runs = [&](Countdown& countdown) { return consume ? countdown.take(now, true) : countdown.running(now); };
    word |= runs(m_trigger) ? TRIGGER_ACTIVE : 0;
    return word | m_raised.bits(now, consume);
}

void PlvCore::storeStatus(CameraControl& control, bool consume) {
    control.model.setStatusWord(composeStatus(control.now, consume));
}

Personality plv1280Personality(const PlvCoreOptions& options) {
    Personality p;
    p.name = "plv1280";
    // Every region is 1/128 through registers(); the password area is plain read-write in the map,
    // and takePassword is what makes it read back as zeros.
    p.regions = {
        registers("identifier", 0x000, 0x003, RegionKind::ReadOnly),
        registers("trigger", 0x004, 0x007),
        registers("status", 0x008, 0x00B, RegionKind::ReadOnly),
        registers("update status", 0x00C, 0x00F, RegionKind::ReadOnly),
        registers("admin password", 0x010, 0x08F),
        registers("configuration registers", 0x090, 0xB07),
        registers("rest of the device", 0xB08, 0xFFFFFFFF),
    };
    p.statusAddress = PlvCore::STATUS;
    // Zero, as STATUS is composed by the core from its flags.
    p.statusValue = 0;
    p.initialBytes = {
        {PlvCore::IDENTIFIER, {0x4B, 0x06, 0x56, 0x06}},
        {0x100, wordBytes(0x01020003)},     // 1.2.3: major, minor, 16-bit patch from the top
        {PlvCore::PLUGIN_TYPE, wordBytes(1)}, // HDMI
        {0x108, wordBytes(30815)},          // FPGA board at 35 °C, hundredths of a kelvin
        {0x10C, wordBytes(29815)},          // shutter at 25 °C
        {0x110, textBytes("PLV1280-SIM-0001", 32)},
        {0x130, textBytes("ART-1280-00", 32)},
        {0x50C, wordBytes(30315)},          // bolometer at 30 °C
        {0x900, wordBytes(0x1)},            // preset 0 stored
        {PlvCore::BAUDRATE, wordBytes(0)},  // 115200
    };
    addPlv1280Registers(p);
    p.busDevices = {
        {0x10050, 0x10000}, // FRAM, 16-bit register addresses
        {0x10053, 256},     // FPGA temperature
        {0x10051, 256},     // shutter temperature
        {0x10030, 256},     // KTD LED
        {0x10020, 256},     // plug-in expander
        {0x10012, 256},     // sensor
        {0x10070, 256},     // clock generator
        {0x0, 256},         // SPI ADC
    };
    // Eight presets of two 2621440-byte matrices take 40 MiB; the rest is for their small
    // files, palettes and dead-pixel lists.
    p.fileSystemBlockSize = 4096;
    // 12288 blocks of 4096 bytes are 48 MiB, of which the eight presets' matrices, 8 × 2 × 2621440
    // bytes, take 40 MiB.
    p.fileSystemBlockCount = 12288;
    // The options are captured by value, so each camera built from this personality gets a PlvCore
    // with its own copy.
    p.behaviour = [options] { return std::make_unique<PlvCore>(options); };
    return p;
}

} // namespace sim

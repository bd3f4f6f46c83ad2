/*
 * Simulates a settings save. A trigger write marks groups dirty in the dirty word and restarts a
 * countdown, and a later read that touches the dirty word clears those bits once the countdown
 * allows it.
 */
#include "tests/sim/PlvPersistence.h"

#include "tests/sim/CameraModel.h"
#include "tests/sim/CoreRegisters.h"

namespace sim {

namespace {

uint32_t dirtyWord(const CameraControl& control) {
    return littleEndianWord(control.model.peek(PlvPersistence::GROUP_DIRTY_FLAGS, 4));
}

} // namespace

void PlvPersistence::afterWrite(CameraControl& control, uint32_t address, std::span<const uint8_t> bytes,
                                const PlvPersistenceOptions& options) {
    if (address != GROUP_SAVE_TRIGGER || bytes.size() != 4) {
        return;
    }
    const uint32_t mask = littleEndianWord(bytes);
    // Masks of repeated saves accumulate, so one later clear removes the bits of every save since
    // the last clear.
    m_saved |= mask;
    control.model.poke(GROUP_DIRTY_FLAGS, wordBytes(dirtyWord(control) | mask));
    m_saving.start(options.saveTime, control.now);
}

void PlvPersistence::beforeRead(CameraControl& control, uint32_t address, uint32_t size) {
    // The 64-bit end keeps the overlap test from wrapping: a 4-byte read at 0xB02 overlaps the
    // dirty word, while one at 0xB04 does not.
    const uint64_t end = uint64_t{address} + size;
    if (m_saved == 0 || address >= GROUP_DIRTY_FLAGS + 4 || end <= GROUP_DIRTY_FLAGS) {
        return;
    }
    if (!m_saving.take(control.now, false)) {
        control.model.poke(GROUP_DIRTY_FLAGS, wordBytes(dirtyWord(control) & ~m_saved));
        m_saved = 0;
    }
}

} // namespace sim

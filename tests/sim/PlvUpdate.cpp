/*
 * Plays one PlvUpdateScript back as the UPDATE_STATUS word. start() takes a copy of the script and
 * arms the first stage's countdown. Each read() steps past spent stages before it answers, and
 * leavesUpdateMode() tells the core when a run that ended in OK should leave update mode.
 */
#include "tests/sim/PlvUpdate.h"

#include "tests/sim/CameraModel.h"

namespace sim {

void PlvUpdateTimeline::start(const PlvUpdateScript& script, const CameraModel& model, Clock::time_point now) {
    m_script = script;
    if (!model.files().exists(UPDATE_PACKAGE_PATH)) {
        // Without a package at UPDATE_PACKAGE_PATH the copy loses its stages, so the very first
        // read already shows FAIL_MALFORMED.
        m_script->stages.clear();
        m_script->last = update::FAIL_MALFORMED;
    }
    m_stage = 0;
    if (!m_script->stages.empty()) {
        m_countdown.start(m_script->stages.front().duration, now);
    }
}

std::optional<uint32_t> PlvUpdateTimeline::read(Clock::time_point now) {
    if (!m_script) {
        return std::nullopt;
    }
    const auto& stages = m_script->stages;
    // A stage of no duration is skipped; the next one starts at this read.
    while (m_stage < stages.size() && !m_countdown.take(now, true)) {
        if (++m_stage < stages.size()) {
            m_countdown.start(stages[m_stage].duration, now);
        }
    }
    // With stages {LOADING 2 reads, WRITING none, VERIFYING 1 read}, successive reads give
    // LOADING, LOADING, VERIFYING and then `last`, as PlvUpdateTest checks.
    return m_stage < stages.size() ? stages[m_stage].word : m_script->last;
}

bool PlvUpdateTimeline::leavesUpdateMode() const {
    return m_script && m_stage >= m_script->stages.size() && m_script->last == update::OK &&
           m_script->leaveUpdateModeOnOk;
}

} // namespace sim

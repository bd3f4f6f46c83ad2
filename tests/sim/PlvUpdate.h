#pragma once

#include "tests/sim/Behaviour.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class CameraModel;

// UPDATE_STATUS words of a PLV1280 core (the word is the item number).
namespace update {
inline constexpr uint32_t IDLE = 0;
inline constexpr uint32_t RUNNING_LOADING = 1;
inline constexpr uint32_t RUNNING_VALIDATING = 2;
inline constexpr uint32_t RUNNING_VERIFYING = 3;
inline constexpr uint32_t RUNNING_WRITING = 4;
inline constexpr uint32_t OK = 5;
inline constexpr uint32_t FAIL_MALFORMED = 6;
inline constexpr uint32_t FAIL_HASH_MISMATCH = 12;
} // namespace update

// What UPDATE_STATUS shows after APPLY_UPDATE. Each stage shows its word for its duration,
// counted in UPDATE_STATUS reads (Duration::statusReads: a host polling every 100 ms of
// virtual time sees a 120 s stage as 1200 reads) or in time; then `last` shows for ever.
// The scripts a test needs:
//   stages, then OK or a failure item: an update that runs and ends;
//   stages, then IDLE: a core that stops reporting after a running stage;
//   no stages and `last` equal to the word before: a core that never starts.
struct PlvUpdateScript {
    struct Stage {
        uint32_t word;
        Duration duration;
    };
    std::vector<Stage> stages = {{update::RUNNING_LOADING, Duration::statusReads(2)},
                                 {update::RUNNING_VALIDATING, Duration::statusReads(2)},
                                 {update::RUNNING_VERIFYING, Duration::statusReads(2)},
                                 {update::RUNNING_WRITING, Duration::statusReads(2)}};
    uint32_t last = update::OK;
    // A core that reaches OK leaves update mode by itself.
    bool leaveUpdateModeOnOk = true;
};

// The package the host uploads before applying it, and where it stays afterwards.
inline constexpr const char* UPDATE_PACKAGE_PATH = "/update.utesk";

// One run of a script, from the APPLY_UPDATE write on. Applying without an uploaded
// package shows FAIL_MALFORMED at once, as a core with nothing to check would.
class PlvUpdateTimeline {
public:
    void start(const PlvUpdateScript& script, const CameraModel& model, Clock::time_point now);
    void stop() { m_script.reset(); }
    bool running() const { return m_script.has_value(); }
    // The word this UPDATE_STATUS read shows; counts the read. Empty when not running.
    std::optional<uint32_t> read(Clock::time_point now);
    // The run has reached OK, with a script whose core then leaves update mode.
    bool leavesUpdateMode() const;

private:
    std::optional<PlvUpdateScript> m_script;
    size_t m_stage = 0;
    Countdown m_countdown;
};

} // namespace sim

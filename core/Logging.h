#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>

#include "core/Result.h"

namespace logging {

enum severityLevel : uint8_t {
    DEBUG = 0,
    INFO = 1,
    WARNING = 2,
    CRITICAL = 3,
    FATAL = 4,
};

// 5 as a channel's minimum severity lets nothing through.
inline constexpr severityLevel LEVEL_OFF = static_cast<severityLevel>(5);

std::ostream& operator<<(std::ostream& stream, severityLevel level);

inline constexpr std::string_view CORE_PROPERTIES_CHANNEL_NAME = "CORE_PROPERTIES";
inline constexpr std::string_view CORE_CONNECTION_CHANNEL_NAME = "CORE_CONNECTION";

using Logger = boost::log::sources::severity_channel_logger<severityLevel, std::string_view>;

extern Logger CORE_PROPERTIES;
extern Logger CORE_CONNECTION;

// Minimum severity per channel, shared by the module and the plug-in so that one
// change refilters both. Callbacks run on the thread that calls set().
class ChannelFilters {
public:
    using Callback = void (*)();

    ChannelFilters() = default;
    ChannelFilters(const ChannelFilters&) = delete;
    ChannelFilters& operator=(const ChannelFilters&) = delete;

    // 5 for any name other than the two channels (case-sensitive).
    severityLevel operator[](std::string_view channel) const;
    void set(std::string_view channel, severityLevel level);

    void addCallback(Callback callback);
    // A deliverable that is about to be unloaded takes its refresh back, so a later
    // set() never calls into unloaded code.
    void removeCallback(Callback callback);
    void notifyCallbacks() const;

    std::atomic<severityLevel> connectionLevel{LEVEL_OFF};
    std::atomic<severityLevel> propertiesLevel{LEVEL_OFF};
    std::vector<Callback> callbacks;
};

// The filter object in use; null until initLogging runs.
extern ChannelFilters* channelFilters;

namespace detail {
// False until initLogging has installed the sink and the filter. Until then no
// record of ours is even opened: Boost.Log's default sink would print every one
// of them.
extern std::atomic<bool> recordsEnabled;
// Each channel's minimum as applyFilters last took it. Our records are filtered at
// their source, never in the logging core, whose one filter belongs to every
// Boost.Log user of the process: a sink of another library gets none of ours
// below these levels, and keeps getting its own.
extern std::atomic<severityLevel> connectionGate;
extern std::atomic<severityLevel> propertiesGate;

inline bool passes(const Logger& logger, severityLevel severity) {
    if (!recordsEnabled.load(std::memory_order_acquire)) {
        return false;
    }
    const auto& gate = &logger == &CORE_CONNECTION ? connectionGate : propertiesGate;
    return severity >= gate.load(std::memory_order_relaxed);
}
} // namespace detail

// Takes the levels of channelFilters into this deliverable's channel gates and
// refilters its console sinks, which print our two channels only.
void applyFilters();

// Null uses this deliverable's own filter object. Every call adds a console sink.
// Nothing of ours is printed before the first call.
void initLogging(ChannelFilters* filters);

// Removes this deliverable's filter refresh from the object in use.
void releaseLogging();

// Before initLogging, setting a level sets logging up with this deliverable's own
// filter object first: whoever lowers a level wants the records.
core::VoidResult setChannelFilter(const std::string& channel, severityLevel level);
// Disabled means FATAL, not off: fatal records still print.
core::VoidResult setChannelEnabled(const std::string& channel, bool enabled);
// 5 before initLogging.
severityLevel getLoggingLevel(const std::string& channel);
std::vector<severityLevel> getSeverityLevels();

} // namespace logging

// The message is only built when the record passes its channel's level. The empty
// branch keeps an `else` after the statement bound to the caller's own `if`.
#define TESKPY_LOG(logger, severity)                                                   \
    if (!::logging::detail::passes(logger, severity)) {                                \
    } else                                                                             \
        BOOST_LOG_SEV(logger, severity)
#define LOG_CONNECTION(severity) TESKPY_LOG(::logging::CORE_CONNECTION, ::logging::severity)
#define LOG_PROPERTIES(severity) TESKPY_LOG(::logging::CORE_PROPERTIES, ::logging::severity)

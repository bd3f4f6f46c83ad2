/*
 * Defines the two channel loggers, the shared per-channel minimum levels and the console sinks
 * that print them. initLogging picks a filter object, adds a console sink, registers applyFilters
 * as a callback and runs it, then joins the sink to the Boost.Log core and enables records. Each
 * later ChannelFilters::set calls every registered callback, so applyFilters copies the new levels
 * into the source gates and rebuilds every sink's filter. releaseLogging takes the callback back,
 * and setChannelFilter initialises logging on demand.
 */
#include "core/Logging.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
// GCC 12 reports an overlapping memcpy (-Wrestrict) in std::string appends that the
// date formatter's parser makes of the format's literals: a known false positive.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include <boost/log/support/date_time.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>

namespace logging {

namespace expr = boost::log::expressions;
namespace keywords = boost::log::keywords;

// Each logger carries its channel name as the Channel attribute that the sink filters and the
// formatter read.
Logger CORE_PROPERTIES{keywords::channel = CORE_PROPERTIES_CHANNEL_NAME};
Logger CORE_CONNECTION{keywords::channel = CORE_CONNECTION_CHANNEL_NAME};

ChannelFilters* channelFilters = nullptr;

// Records stay closed, and both gates stay at 5, until initLogging and applyFilters change them.
std::atomic<bool> detail::recordsEnabled{false};
std::atomic<severityLevel> detail::connectionGate{LEVEL_OFF};
std::atomic<severityLevel> detail::propertiesGate{LEVEL_OFF};

std::ostream& operator<<(std::ostream& stream, severityLevel level) {
    switch (level) {
    case DEBUG:
        return stream << "DEBUG";
    case INFO:
        return stream << "INFO";
    case WARNING:
        return stream << "WARNING";
    case CRITICAL:
        return stream << "CRITICAL";
    case FATAL:
        return stream << "FATAL";
    }
    // A value outside the enumeration, such as LEVEL_OFF, prints as UNKNOWN.
    return stream << "UNKNOWN";
}

// Exact, case-sensitive match on the channel name.
severityLevel ChannelFilters::operator[](std::string_view channel) const {
    if (channel == CORE_CONNECTION_CHANNEL_NAME) {
        return connectionLevel.load();
    }
    if (channel == CORE_PROPERTIES_CHANNEL_NAME) {
        return propertiesLevel.load();
    }
    return LEVEL_OFF;
}

// An unknown channel changes no level but still notifies every callback.
void ChannelFilters::set(std::string_view channel, severityLevel level) {
    if (channel == CORE_CONNECTION_CHANNEL_NAME) {
        connectionLevel.exchange(level);
    } else if (channel == CORE_PROPERTIES_CHANNEL_NAME) {
        propertiesLevel.exchange(level);
    }
    notifyCallbacks();
}

void ChannelFilters::addCallback(Callback callback) {
    callbacks.push_back(callback);
}

void ChannelFilters::removeCallback(Callback callback) {
    // Removes every copy of the callback, so one added by two initLogging calls is fully taken
    // back.
    callbacks.erase(std::remove(callbacks.begin(), callbacks.end(), callback), callbacks.end());
}

void ChannelFilters::notifyCallbacks() const {
    // Iterates the vector directly, so a callback must not add or remove callbacks while it runs.
    for (const Callback callback : callbacks) {
        callback();
    }
}

// Typed keywords for the Channel and Severity attributes, used both in the sink filters and in the
// formatter.
BOOST_LOG_ATTRIBUTE_KEYWORD(channelAttribute, "Channel", std::string_view)
BOOST_LOG_ATTRIBUTE_KEYWORD(severityAttribute, "Severity", severityLevel)

namespace {

using ConsoleSink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

// This deliverable's console sinks, one per initLogging call.
std::mutex sinksMutex;
std::vector<boost::shared_ptr<ConsoleSink>> consoleSinks;

} // namespace

// Dereferences channelFilters, so it must only run after initLogging has set it.
void applyFilters() {
    const severityLevel connection = channelFilters->connectionLevel.load();
    const severityLevel properties = channelFilters->propertiesLevel.load();
    detail::connectionGate.store(connection, std::memory_order_relaxed);
    detail::propertiesGate.store(properties, std::memory_order_relaxed);
    std::lock_guard lock(sinksMutex);
    for (const auto& sink : consoleSinks) {
        // A record needs both attributes and must reach its own channel's level. For example, with
        // connection at WARNING, a CORE_CONNECTION INFO record is dropped; records of any other
        // channel never match.
        sink->set_filter((expr::has_attr(channelAttribute) && expr::has_attr(severityAttribute)) &&
                         ((channelAttribute == CORE_CONNECTION_CHANNEL_NAME && severityAttribute >= connection) ||
                          (channelAttribute == CORE_PROPERTIES_CHANNEL_NAME && severityAttribute >= properties)));
    }
}

void initLogging(ChannelFilters* filters) {
    // The function-local static lives for the rest of the process, so the stored pointer stays
    // valid.
    if (filters == nullptr) {
        static ChannelFilters staticFilters;
        filters = &staticFilters;
    }
    channelFilters = filters;
    // Adds the TimeStamp attribute that the formatter reads, among others.
    boost::log::add_common_attributes();
    auto sink = boost::make_shared<ConsoleSink>();
    // null_deleter keeps the sink from deleting std::clog when the sink is released.
    sink->locked_backend()->add_stream(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()));
    // Produces lines of the form [dd:mm:YYYY-HH:MM:SS:fraction][CORE_CONNECTION][INFO] message.
    sink->set_formatter(expr::stream
                        << "[" << expr::format_date_time<boost::posix_time::ptime>("TimeStamp", "%d:%m:%Y-%H:%M:%S:%f")
                        << "][" << channelAttribute << "][" << severityAttribute << "] " << expr::smessage);
    {
        std::lock_guard lock(sinksMutex);
        consoleSinks.push_back(sink);
    }
    // Registering before the first applyFilters means every later set call also refilters this
    // sink.
    filters->addCallback(&applyFilters);
    applyFilters();
    // Filtered before it joins the core, so it never prints a record of another library.
    boost::log::core::get()->add_sink(sink);
    // The release store pairs with the acquire load in passes, so a thread that sees true also
    // sees the gates set above.
    detail::recordsEnabled.store(true, std::memory_order_release);
}

void releaseLogging() {
    // Only the callback is removed; the sinks stay attached to the core.
    if (channelFilters != nullptr) {
        channelFilters->removeCallback(&applyFilters);
    }
}

core::VoidResult setChannelFilter(const std::string& channel, severityLevel level) {
    if (channelFilters == nullptr) {
        // Before initLogging has run, this sets logging up with this deliverable's own filter
        // object.
        initLogging(nullptr);
    }
    channelFilters->set(channel, level);
    return core::VoidResult::createOk();
}

core::VoidResult setChannelEnabled(const std::string& channel, bool enabled) {
    return setChannelFilter(channel, enabled ? DEBUG : FATAL);
}

severityLevel getLoggingLevel(const std::string& channel) {
    if (channelFilters == nullptr) {
        // Level 5, the same as a channel that lets nothing through.
        return LEVEL_OFF;
    }
    return (*channelFilters)[channel];
}

std::vector<severityLevel> getSeverityLevels() {
    // The five printable levels in ascending order; LEVEL_OFF is not among them.
    return {DEBUG, INFO, WARNING, CRITICAL, FATAL};
}

} // namespace logging

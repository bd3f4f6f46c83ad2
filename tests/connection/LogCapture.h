/*
 * Swaps std::clog's buffer for an in-memory one and sets each channel's filter to the given level.
 * The destructor undoes this in reverse: flush, then turn the channels off, then restore the saved
 * buffer.
 */
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/log/core.hpp>

#include "core/Logging.h"

namespace testutil {

// Sends the records of the given channels (both by default) from `level` on into
// a string while alive.
class LogCapture {
public:
    explicit LogCapture(logging::severityLevel level = logging::INFO,
                        std::vector<std::string> channels = {std::string(logging::CORE_CONNECTION_CHANNEL_NAME),
                                                             std::string(logging::CORE_PROPERTIES_CHANNEL_NAME)})
        : m_channels(std::move(channels)) {
        m_old = std::clog.rdbuf(m_captured.rdbuf());
        setLevels(level);
    }
    ~LogCapture() {
        boost::log::core::get()->flush();
        // Channels end at LEVEL_OFF, not at the level they had before, so each capture leaves them
        // silenced.
        setLevels(logging::LEVEL_OFF);
        std::clog.rdbuf(m_old);
    }
    // Not copyable: two copies would each restore the same saved buffer.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Flushes first, so records still held by the logging core show in the returned text.
    std::string text() {
        boost::log::core::get()->flush();
        return m_captured.str();
    }

private:
    void setLevels(logging::severityLevel level) {
        for (const std::string& channel : m_channels) {
            logging::setChannelFilter(channel, level);
        }
    }

    std::vector<std::string> m_channels;
    std::ostringstream m_captured;
    std::streambuf* m_old = nullptr;
};

} // namespace testutil

#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/log/core.hpp>

#include "core/Logging.h"

namespace testutil {

// Sends the records of the given channels (the connection channel by default)
// from `level` on into a string while alive.
class LogCapture {
public:
    explicit LogCapture(logging::severityLevel level = logging::INFO,
                        std::vector<std::string> channels = {"CORE_CONNECTION"})
        : m_channels(std::move(channels)) {
        for (const std::string& channel : m_channels) {
            logging::setChannelFilter(channel, level);
        }
        m_old = std::clog.rdbuf(m_captured.rdbuf());
    }
    ~LogCapture() {
        boost::log::core::get()->flush();
        std::clog.rdbuf(m_old);
        for (const std::string& channel : m_channels) {
            logging::setChannelFilter(channel, logging::LEVEL_OFF);
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() {
        boost::log::core::get()->flush();
        return m_captured.str();
    }

private:
    std::vector<std::string> m_channels;
    std::ostringstream m_captured;
    std::streambuf* m_old = nullptr;
};

} // namespace testutil

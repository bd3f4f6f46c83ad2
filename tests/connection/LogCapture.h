#pragma once

#include <iostream>
#include <sstream>
#include <string>

#include <boost/log/core.hpp>

#include "core/Logging.h"

namespace testutil {

// Sends the records of both channels from `level` on into a string while alive.
class LogCapture {
public:
    explicit LogCapture(logging::severityLevel level = logging::INFO) {
        m_old = std::clog.rdbuf(m_captured.rdbuf());
        setLevels(level);
    }
    ~LogCapture() {
        boost::log::core::get()->flush();
        setLevels(logging::LEVEL_OFF);
        std::clog.rdbuf(m_old);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() {
        boost::log::core::get()->flush();
        return m_captured.str();
    }

private:
    static void setLevels(logging::severityLevel level) {
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), level);
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), level);
    }

    std::ostringstream m_captured;
    std::streambuf* m_old = nullptr;
};

} // namespace testutil

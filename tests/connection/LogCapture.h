#pragma once

#include <iostream>
#include <sstream>
#include <string>

#include <boost/log/core.hpp>

#include "core/Logging.h"

namespace testutil {

// Sends the connection channel's records from `level` on into a string while alive.
class LogCapture {
public:
    explicit LogCapture(logging::severityLevel level = logging::INFO) {
        logging::setChannelFilter("CORE_CONNECTION", level);
        m_old = std::clog.rdbuf(m_captured.rdbuf());
    }
    ~LogCapture() {
        boost::log::core::get()->flush();
        std::clog.rdbuf(m_old);
        logging::setChannelFilter("CORE_CONNECTION", logging::LEVEL_OFF);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() {
        boost::log::core::get()->flush();
        return m_captured.str();
    }

private:
    std::ostringstream m_captured;
    std::streambuf* m_old = nullptr;
};

} // namespace testutil

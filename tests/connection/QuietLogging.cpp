#include "core/Logging.h"

namespace {

// Without a filter object every record would print; the tests start with both channels off.
const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

} // namespace

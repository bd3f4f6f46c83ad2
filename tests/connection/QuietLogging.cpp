#include "core/Logging.h"

namespace {

// Logging set up as a program using the library would, both channels off, so the
// sink exists before any test lowers a level.
const bool LOGGING_INITIALISED = [] {
    logging::initLogging(nullptr);
    return true;
}();

} // namespace

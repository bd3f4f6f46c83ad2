#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "core/ValueResult.h"
#include "core/imaging/PixelCoordinates.h"
#include "python/PyPixelCoordinates.h"

// Conversions of the property value types that the binding layer cannot carry by
// itself. Each builds a new value and keeps nothing of its input.
namespace python {

// Time stamps cross as unsigned 32-bit Unix seconds, without a time zone. Reading
// keeps the low 32 bits of the whole seconds, so times outside 1970..2106 wrap and
// the special values read as their tick counts would.
uint32_t timeToUnixSeconds(const boost::posix_time::ptime& time);
core::ValueResult<boost::posix_time::ptime> unixSecondsToTime(const uint32_t& seconds);

std::vector<PixelCoordinates> toPythonPixelCoordinates(const std::vector<core::PixelCoordinates>& coordinates);
core::ValueResult<std::vector<core::PixelCoordinates>> toCorePixelCoordinates(
    const std::vector<PixelCoordinates>& coordinates);

} // namespace python

/*
 * Converts time stamps between boost ptime and unsigned Unix seconds, and pixel coordinate vectors
 * between the core and binding types, element by element in input order. The conversions toward
 * the core return a ValueResult that is always built from a value here, never from an error.
 */
#include "python/ValueConversions.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace python {

namespace {

const boost::posix_time::ptime& unixEpoch() {
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return epoch;
}

} // namespace

uint32_t timeToUnixSeconds(const boost::posix_time::ptime& time) {
    const boost::posix_time::time_duration sinceEpoch = time - unixEpoch();
    // Integer division truncates toward zero, also for the special tick counts.
    const int64_t seconds = sinceEpoch.ticks() / boost::posix_time::time_duration::ticks_per_second();
    // The cast keeps the low 32 bits: one second before the epoch is -1 and reads as 4294967295.
    return static_cast<uint32_t>(seconds);
}

core::ValueResult<boost::posix_time::ptime> unixSecondsToTime(const uint32_t& seconds) {
    // Widened to 64 bits before multiplying, since 4294967295 * 1000000 does not fit in 32 bits;
    // every input maps to a time from 1970 up to 2106.
    return core::ValueResult<boost::posix_time::ptime>(
        unixEpoch() + boost::posix_time::microseconds(static_cast<int64_t>(seconds) * 1000000));
}

std::vector<PixelCoordinates> toPythonPixelCoordinates(const std::vector<core::PixelCoordinates>& coordinates) {
    std::vector<PixelCoordinates> converted;
    // One allocation up front; each element is converted in place by the binding type's
    // constructor.
    converted.reserve(coordinates.size());
    for (const auto& element : coordinates) {
        converted.emplace_back(element);
    }
    return converted;
}

core::ValueResult<std::vector<core::PixelCoordinates>> toCorePixelCoordinates(
    const std::vector<PixelCoordinates>& coordinates) {
    std::vector<core::PixelCoordinates> converted;
    converted.reserve(coordinates.size());
    for (const auto& element : coordinates) {
        converted.push_back(element.getPixelCoordinates());
    }
    return core::ValueResult<std::vector<core::PixelCoordinates>>(std::move(converted));
}

} // namespace python

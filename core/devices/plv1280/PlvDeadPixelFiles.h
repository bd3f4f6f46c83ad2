#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/IDeviceInterface.h"
#include "core/imaging/PixelCoordinates.h"
#include "core/progress/ProgressController.h"

namespace core {

inline constexpr std::size_t PLV_MAX_DEAD_PIXELS = 2048;
inline constexpr uint64_t PLV_DEAD_PIXELS_VERSION = 1;
inline constexpr const char* PLV_DEAD_PIXELS_USER_FILE = "/deadpixels.cbor";
inline constexpr const char* PLV_DEAD_PIXELS_FACTORY_FILE = "/deadpixels_factory.cbor";

// At most 2048 entries, each on the 1280 × 1024 sensor; duplicates are allowed.
VoidResult validatePlvDeadPixels(const std::vector<PixelCoordinates>& pixels);

// A map of "pixels" ([column, row] per entry, in list order) and "version" 1;
// other keys are ignored. Stops at the first fault of the file.
ValueResult<std::vector<PixelCoordinates>> readPlvDeadPixelsCbor(connection::IDeviceInterface* device,
                                                                 std::string_view path, ProgressController progress);
// Refuses an invalid list before any transfer; replaces the file.
VoidResult writePlvDeadPixelsCbor(connection::IDeviceInterface* device, std::string_view path,
                                  const std::vector<PixelCoordinates>& pixels, ProgressController progress);

} // namespace core

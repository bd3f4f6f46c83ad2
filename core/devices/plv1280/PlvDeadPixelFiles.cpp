/*
 * Reads and writes a device's dead-pixel list as a CBOR document on the PLV1280 file system. A
 * read gets the decoded document through the file-system interface. interpret then checks the
 * version, the shape of each entry and whether it lies on the sensor, and validatePlvDeadPixels
 * checks the whole list; an exception raised while interpreting becomes the same invalid-CBOR
 * error. A write validates the list first, builds a map of "pixels" and "version", and hands it to
 * writePlvCborFileCreatingParent. The file stores column then row, and the list is filled with the
 * row given first in the braces.
 */
#include "core/devices/plv1280/PlvDeadPixelFiles.h"

#include <string>

#include <boost/json.hpp>

#include "core/Format.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/PlvFileSystem.h"
#include "core/devices/plv1280/PlvPresetJson.h"

namespace core {

namespace {

using Pixels = std::vector<PixelCoordinates>;
using PixelsResult = ValueResult<Pixels>;

// General message for every format fault of a dead-pixel file, also passed to
// getPlvPresetJsonValue so a bad "version" key reports the same kind of error.
constexpr const char* INVALID_CBOR = "Invalid PLV dead pixels CBOR!";

// Wraps a detail text in the invalid-CBOR error, so each format fault of the file carries one
// general message and differs only in the detail.
PixelsResult invalid(const std::string& detail) { return PixelsResult::createError(INVALID_CBOR, detail); }

// The file's x is the column, its y the row.
VoidResult checkOnSensor(uint64_t x, uint64_t y) {
    // Both values are unsigned, so only the upper bounds need testing; indices start at zero, so x
    // equal to WIDTH already fails.
    if (x >= DevicesPlv1280::WIDTH || y >= DevicesPlv1280::HEIGHT) {
        // The detail carries both coordinates and the sensor size, so the offending entry can be
        // identified.
        return VoidResult::createError("Invalid PLV dead pixel coordinates!",
                                       utils::format("x: {} y: {} width: {} height: {}", x, y, DevicesPlv1280::WIDTH,
                                                     DevicesPlv1280::HEIGHT));
    }
    // On success this step is silent; callers go on to the next entry.
    return VoidResult::createOk();
}

// Turns the decoded document into a pixel list and stops at the first fault; where the fault is in
// an entry's shape, the detail names that entry's index.
PixelsResult interpret(const boost::json::value& document) {
    if (!document.is_object()) {
        return invalid("root is not an object");
    }
    const boost::json::object& root = document.get_object();
    // The version must be present and convert to a whole unsigned number; a missing or wrongly
    // typed key fails with the dead-pixel message, not the preset one.
    const ValueResult<uint64_t> version = getPlvPresetJsonValue<uint64_t>(root, "version", INVALID_CBOR);
    if (!version.isOk()) {
        return PixelsResult::createFromError(version);
    }
    // Only exactly PLV_DEAD_PIXELS_VERSION is read; any other number gets its own message, with
    // both versions in the detail.
    if (version.getValue() != PLV_DEAD_PIXELS_VERSION) {
        return PixelsResult::createError(
            "Unsupported PLV dead pixels CBOR version!",
            utils::format("version: {} supported: {}", version.getValue(), PLV_DEAD_PIXELS_VERSION));
    }
    // A missing key and a key of the wrong type get separate details.
    const boost::json::value* pixels = root.if_contains("pixels");
    if (pixels == nullptr) {
        return invalid("missing key: pixels");
    }
    if (!pixels->is_array()) {
        return invalid("pixels is not an array");
    }
    Pixels list;
    // The reservation is capped one above the limit, so an array of 10000 entries reserves 2049
    // slots and not 10000. The list still grows to the full length, and the count is refused
    // afterward by validatePlvDeadPixels.
    list.reserve(std::min(pixels->get_array().size(), PLV_MAX_DEAD_PIXELS + 1));
    // Counts entries only to name them in error details.
    size_t index = 0;
    for (const boost::json::value& element : pixels->get_array()) {
        if (!element.is_array()) {
            return invalid(utils::format("pixel {} is not an array", index));
        }
        const boost::json::array& pair = element.get_array();
        // Each entry must be exactly [x, y]: for example [3] or [3, 4, 5] fails, and the detail
        // gives the count.
        if (pair.size() != 2) {
            return invalid(utils::format("pixel {} coordinate count: {}", index, pair.size()));
        }
        // try_value_to refuses negative and fractional numbers; its own message becomes the
        // detail, without the entry index.
        const auto x = boost::json::try_value_to<uint64_t>(pair[0]);
        if (!x) {
            return invalid(x.error().message());
        }
        const auto y = boost::json::try_value_to<uint64_t>(pair[1]);
        if (!y) {
            return invalid(y.error().message());
        }
        // Each entry is checked as soon as it is read, so an off-sensor pixel ends the read before
        // the list grows further.
        const VoidResult onSensor = checkOnSensor(*x, *y);
        if (!onSensor.isOk()) {
            return PixelsResult::createFromError(onSensor);
        }
        // Narrowing to uint32_t comes after the sensor check, which bounds both values by the
        // sensor size. The file's y fills the first brace slot.
        list.push_back({static_cast<uint32_t>(*y), static_cast<uint32_t>(*x)});
        ++index;
    }
    // The per-entry check already passed; what this adds for the list is the count limit.
    const VoidResult valid = validatePlvDeadPixels(list);
    if (!valid.isOk()) {
        return PixelsResult::createFromError(valid);
    }
    return list;
}

} // namespace

// Checks the count first, then each pixel. An empty list passes, and duplicates are checked like
// any other entry.
VoidResult validatePlvDeadPixels(const std::vector<PixelCoordinates>& pixels) {
    if (pixels.size() > PLV_MAX_DEAD_PIXELS) {
        return VoidResult::createError("Too many PLV dead pixels!",
                                       utils::format("size: {} max: {}", pixels.size(), PLV_MAX_DEAD_PIXELS));
    }
    for (const PixelCoordinates& pixel : pixels) {
        const VoidResult onSensor = checkOnSensor(pixel.column, pixel.row);
        if (!onSensor.isOk()) {
            return onSensor;
        }
    }
    return VoidResult::createOk();
}

// The progress task is created before the file-system lookup, so it exists even when the device
// has no file system.
ValueResult<std::vector<PixelCoordinates>> readPlvDeadPixelsCbor(connection::IDeviceInterface* device,
                                                                 std::string_view path, ProgressController progress) {
    ProgressTask task = progress.createTaskUnbound(utils::format("reading {}", path), true);
    const auto fileSystem = getPlvFileSystemDeviceInterface(device);
    if (!fileSystem.isOk()) {
        return PixelsResult::createFromError(fileSystem);
    }
    // The string_view goes through std::string to build a filesystem path.
    const ValueResult<boost::json::value> document =
        fileSystem.getValue()->readCborFile(std::filesystem::path(std::string(path)), task);
    if (!document.isOk()) {
        return PixelsResult::createFromError(document);
    }
    // interpret calls get_object and get_array only after the matching is_ checks. Any
    // std::exception it still raises is turned into the invalid-CBOR error and does not escape.
    try {
        return interpret(document.getValue());
    } catch (const std::exception& error) {
        return invalid(error.what());
    }
}

// Validation runs before the progress task and the file-system lookup, so an invalid list touches
// nothing on the device.
VoidResult writePlvDeadPixelsCbor(connection::IDeviceInterface* device, std::string_view path,
                                  const std::vector<PixelCoordinates>& pixels, ProgressController progress) {
    const VoidResult valid = validatePlvDeadPixels(pixels);
    if (!valid.isOk()) {
        return valid;
    }
    ProgressTask task = progress.createTaskUnbound(utils::format("writing {}", path), false);
    const auto fileSystem = getPlvFileSystemDeviceInterface(device);
    if (!fileSystem.isOk()) {
        return fileSystem.toVoidResult();
    }
    // Each entry is written column first, then row: the same order interpret reads, so a written
    // list reads back unchanged.
    boost::json::array list;
    list.reserve(pixels.size());
    for (const PixelCoordinates& pixel : pixels) {
        list.push_back(boost::json::array{uint64_t{pixel.column}, uint64_t{pixel.row}});
    }
    boost::json::object document;
    document["pixels"] = std::move(list);
    // The version written is always the one interpret accepts.
    document["version"] = PLV_DEAD_PIXELS_VERSION;
    // If the first write fails for any reason other than a user cancel, the parent directory is
    // created and the write is tried once more.
    return writePlvCborFileCreatingParent(fileSystem.getValue(), std::filesystem::path(std::string(path)), document,
                                          task);
}

} // namespace core

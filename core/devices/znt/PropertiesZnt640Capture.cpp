/*
 * Captures a burst of image frames from the ZNT640 inside an exclusive connection transaction,
 * reads them back, and fetches post-processing matrices. captureImages checks the freeze setting
 * and the frame count and loads the core image parameters. captureImagesAndReadAddress then writes
 * the count, fires the frame-capture trigger, waits for it and reads where the frames were stored,
 * and readCapturedFrames reads that many frames back to back from that address. Errors at each
 * stage are sent to the progress reporter through reportError and returned unchanged, while
 * progress moves from an unbound task during capture to a bound task counted in bytes during
 * readout.
 */
#include <limits>

#include "core/Format.h"
#include "core/devices/znt/CoreImageParametersZnt.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/PropertiesDeviceAccess.h"
#include "core/properties/PropertyIdList.h"

namespace core {

namespace {

using Exclusive = PropertiesZnt640::ConnectionExclusiveTransactionZnt640;

// The count register is written before the trigger, and the address register is read after it to
// find where the frames start; each is one 32-bit word.
constexpr uint32_t CAPTURE_COUNT_ADDRESS = 0x700;
constexpr uint32_t CAPTURE_ADDRESS_ADDRESS = 0x704;
// The count register holds one byte's worth of frames.
constexpr int MAX_CAPTURE_COUNT = 255;
const std::string CAPTURE_TASK = "Image capture";
const std::string CAPTURE_FAILED = "Image capture failed!";

// Sends the error text to a progress controller or task and returns the same result, so callers
// can report and return in one statement.
template <typename R, typename Reporter>
R reportError(Reporter& reporter, R error) {
    reporter.sendErrorMessage(error.toString());
    return error;
}

} // namespace

ValueResult<Exclusive::Images> Exclusive::captureImages(int count, ProgressController controller) const {
    // A frozen image admits only a single-frame capture; if the freeze value cannot be read, this
    // check is skipped.
    const OptionalResult<bool> frozen = getPropertiesTransaction().getValue<bool>(PropertyIdList::IMAGE_FREEZE);
    if (frozen.hasOkValue() && frozen->getValue() && count != 1) {
        return reportError(controller,
                           ValueResult<Images>::createError("Single frozen image capture is only allowed", ""));
    }
    // Only the low byte reaches the core: 256 would capture nothing and -1 up to 255 frames.
    if (count < 0 || count > MAX_CAPTURE_COUNT) {
        return reportError(controller, ValueResult<Images>::createError(
                                           CAPTURE_FAILED, utils::format("count: {} max: {}", count, MAX_CAPTURE_COUNT)));
    }
    const auto frames = static_cast<uint8_t>(count);

    std::optional<ProgressTask> task = controller.createTaskUnbound(CAPTURE_TASK, true);
    CoreImageParametersZnt<PropertiesZnt640> parameters;
    // Image size and frame conversion come from the current property values; the capture is
    // refused before the device is touched when any of them are missing.
    parameters.updateParameters(getPropertiesTransaction());
    if (!parameters.isComplete()) {
        return reportError(*task, ValueResult<Images>::createError("Read parameters error!",
                                                                   "core image parameters not complete"));
    }
    const ValueResult<uint32_t> address = captureImagesAndReadAddress(frames);
    if (!address.isOk()) {
        return reportError(*task, ValueResult<Images>::createFromError(address));
    }
    // Ends the unbound task before readCapturedFrames opens its bound, byte-counted task under the
    // same controller.
    task.reset();
    return readCapturedFrames(frames, address.getValue(), parameters, controller);
}

// Order matters: the count must be in place before the trigger starts the capture, and the address
// register is read only after the trigger has finished.
ValueResult<uint32_t> Exclusive::captureImagesAndReadAddress(uint8_t count) const {
    // Widened to a full word, since the count register is written as one uint32.
    const uint32_t word = count;
    const VoidResult written =
        m_transaction.writeData<uint32_t>(std::span<const uint32_t>(&word, 1), CAPTURE_COUNT_ADDRESS);
    if (!written.isOk()) {
        return ValueResult<uint32_t>::createError(CAPTURE_FAILED,
                                                  utils::format("count write: {}", written.getDetailErrorMessage()));
    }
    const VoidResult triggered = activateCommonTriggerAndWaitTillFinished(CommonTrigger::FRAME_CAPTURE_START);
    if (!triggered.isOk()) {
        return ValueResult<uint32_t>::createError(CAPTURE_FAILED,
                                                  utils::format("trigger: {}", triggered.getDetailErrorMessage()));
    }
    const ValueResult<std::vector<uint32_t>> read = m_transaction.readData<uint32_t>(CAPTURE_ADDRESS_ADDRESS, 1);
    if (!read.isOk()) {
        return ValueResult<uint32_t>::createError(CAPTURE_FAILED,
                                                  utils::format("address read: {}", read.getDetailErrorMessage()));
    }
    // Address of the first captured frame, which readCapturedFrames advances by one frame per
    // read.
    return read.getValue().at(0);
}

ValueResult<Exclusive::Images> Exclusive::readCapturedFrames(uint8_t count, uint32_t address,
                                                            const CoreImageParametersZnt<PropertiesZnt640>& parameters,
                                                            ProgressController controller) const {
    const Size& size = parameters.getSizeInPixels();
    // Negative dimensions count as 0, so a bad size gives zero-length frames instead of a wrapped
    // size_t.
    const auto pixels = static_cast<size_t>(std::max(size.width, 0)) * static_cast<size_t>(std::max(size.height, 0));
    // Two bytes per pixel, matching the uint16 words read per frame; a 640x480 frame is 307200
    // pixels and 614400 bytes.
    const size_t frameBytes = 2 * pixels;
    // Progress counts bytes in 32 bits; a model's frame is far below that, 255 times over.
    const size_t total = std::min<size_t>(count * frameBytes, std::numeric_limits<int32_t>::max());
    // For 255 frames of 640x480 the total is 156672000 bytes, well below the clamp, so the cast to
    // int32 keeps the value.
    ProgressTask task = controller.createTaskBound(CAPTURE_TASK, static_cast<int32_t>(total), true);

    Images images;
    images.reserve(count);
    // Frames lie contiguously from the returned address; a failed read stops the loop, drops the
    // frames already read, and reports the frame number counted from 1.
    for (unsigned frame = 0; frame < count; ++frame) {
        const ValueResult<std::vector<uint16_t>> words =
            m_transaction.readDataWithProgress<uint16_t>(address, pixels, task);
        if (!words.isOk()) {
            return reportError(task, ValueResult<Images>::createError(
                                         CAPTURE_FAILED, utils::format("frame {} read: {}", frame + 1,
                                                                       words.getDetailErrorMessage())));
        }
        images.push_back(parameters.createImageFromFrame(words.getValue()));
        address += static_cast<uint32_t>(frameBytes);
    }
    return images;
}

// Reads the block of PostProcessingMatrices::WORDS 16-bit words at its fixed address, with
// progress counting 2 bytes per word.
ValueResult<PostProcessingMatrices> Exclusive::getPostProcessingMatrices(ProgressController controller) const {
    ProgressTask task = controller.createTaskBound("Getting post processing matrices",
                                                   static_cast<int32_t>(2 * PostProcessingMatrices::WORDS), false);
    auto future = getPropertiesTransaction().readDataWithProgress<uint16_t>(PostProcessingMatrices::ADDRESS,
                                                                             PostProcessingMatrices::WORDS, task);
    // This read goes through the properties transaction and yields a future, which takeTaskResult
    // turns into a plain result before it is checked.
    const ValueResult<std::vector<uint16_t>> words = detail::takeTaskResult(future, "Reading interrupted");
    if (!words.isOk()) {
        return ValueResult<PostProcessingMatrices>::createError("Could not retrieve post processing matrice from RAM!",
                                                                words.toString());
    }
    // fromWords builds the matrices from the raw words, and its result is returned directly.
    return PostProcessingMatrices::fromWords(words.getValue());
}

} // namespace core

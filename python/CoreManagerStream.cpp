/*
 * Drives streaming and capture on the active camera model and turns image data into packed pixel
 * bytes for Python. startStream creates the stream once per CoreManager, points it at the module's
 * directory, writes the requested video format where the plugin property allows it, and then
 * starts the stream with a matching frame type. getImageDataFromStream reads frames from that same
 * stored stream. Capture goes through an exclusive connection transaction and is offered only on
 * models for which IS_ZNT holds. Colorization and YUYV conversion return Python bytes, four bytes
 * per output word, in the byte order their method names give.
 */
#include "python/CoreManager.h"

#include <filesystem>
#include <type_traits>

#include <pybind11/stl.h>

#include "core/Format.h"
#include "core/imaging/ImageColorization.h"
#include "core/progress/ProgressController.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyWriteOutcome.h"
#include "python/Colorization.h"
#include "python/PythonCommon.h"
#include "python/VideoDeviceEnvironment.h"

namespace python {

namespace {

using core::ImageColorization;
using core::PropertyIdList;

// True when the model's type, stripped of reference and const, derives from
// core::PropertiesZnt640. onActiveModel hands the lambda a reference, so decltype(model) needs
// that stripping before the base check.
template <typename Model>
constexpr bool IS_ZNT = std::is_base_of_v<core::PropertiesZnt640, std::remove_cvref_t<Model>>;

// The camera's capture count is one byte, and 0 captures nothing.
constexpr int MIN_CAPTURE_COUNT = 1;
constexpr int MAX_CAPTURE_COUNT = 255;

// Every UART link of this process looks for its video where TESKPY_VIDEO_DEVICE says.
[[maybe_unused]] const bool VIDEO_DEVICE_FINDER_INSTALLED = (installVideoDeviceFinder(), true);

// PRE_IGC and POST_IGC map to the frame types of the same name. Every other format asks for
// colorized frames.
core::ImageData::Type frameTypeFor(core::VideoFormat::Item format) {
    switch (format) {
    case core::VideoFormat::PRE_IGC:
        return core::ImageData::PRE_IGC;
    case core::VideoFormat::POST_IGC:
        return core::ImageData::POST_IGC;
    default:
        return core::ImageData::POST_COLORING;
    }
}

// The directory of the module file, without a trailing separator.
std::string moduleDirectory() {
    // Importing a module that is already loaded returns it from Python's module cache, so this
    // call needs the interpreter and the GIL. Example: a __file__ of a/b/teskpy.so gives a/b.
    const auto file = pybind11::module_::import("teskpy").attr("__file__").cast<std::string>();
    return std::filesystem::path(file).parent_path().string();
}

// Each word takes four bytes, so N words give a 4N-byte object, and an empty vector gives an empty
// bytes object.
pybind11::bytes toBytes(const std::vector<unsigned int>& words) {
    // One allocation for the bytes object, filled in place.
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(words.size() * 4));
    if (bytes == nullptr) {
        // A null result means Python has already set an exception, which error_already_set carries
        // back to the caller.
        throw pybind11::error_already_set();
    }
    colorization::copyLittleEndian(words, PyBytes_AS_STRING(bytes));
    // Takes over the new reference, so the returned handle alone releases the object.
    return pybind11::reinterpret_steal<pybind11::bytes>(bytes);
}

// The method names give the byte order in the bytes object, the packing functions the
// bit order of the little-endian word: each method packs with the reverse of its name.
const colorization::Pack ARGB_BYTES = &ImageColorization::BGRA_PIXEL_FORMAT;
const colorization::Pack BGRA_BYTES = &ImageColorization::ARGB_PIXEL_FORMAT;

pybind11::bytes colorizeWith(const Palette& palette, const ImageData& imageData, const colorization::Pack& pack,
                             int alpha) {
    // alpha reaches colorize unchanged. The methods without an alpha parameter pass 255.
    return toBytes(colorization::colorize(palette.paletteData(), imageData.imageData(), pack, alpha));
}

pybind11::bytes convertWith(const ImageData& imageData, const colorization::Pack& pack) {
    return toBytes(colorization::convertYuyv(imageData.imageData(), pack));
}

} // namespace

// Runs two passes over the active model. The first runs only while no stream exists: it creates or
// fetches the stream and sets its executable folder before storing it, so m_stream is never set to
// a stream without that folder. The second pass runs on every call.
void CoreManager::startStream(core::VideoFormat::Item videoFormat) {
    if (!m_stream) {
        onActiveModel([this](auto& model) {
            // Each pass opens its own exclusive transaction, scoped to its lambda.
            const auto transaction = model.createConnectionExclusiveTransaction(false);
            const std::string folder = moduleDirectory();
            std::shared_ptr<core::IStream> stream = resultToValue(model.getOrCreateStream(transaction));
            stream->setPathToExecutableFolder(folder);
            m_stream = std::move(stream);
        });
    }
    onActiveModel([videoFormat](auto& model) {
        const auto transaction = model.createConnectionExclusiveTransaction(false);
        const auto& properties = transaction.getPropertiesTransaction();
        // The format is written only if the plugin type reads successfully and is HLX or GIGE. For
        // any other plugin, or a failed read, the property is left as it is and the format only
        // picks the frame type below.
        const auto plugin = properties.template getValue<core::Plugin::Item>(PropertyIdList::PLUGIN_TYPE);
        if (plugin.hasOkValue() &&
            (plugin->getValue() == core::Plugin::HLX || plugin->getValue() == core::Plugin::GIGE)) {
            verifyVoidResult(core::writeValueOutcome<core::VideoFormat::Item>(
                properties, PropertyIdList::VIDEO_FORMAT_CURRENT, videoFormat));
        }
    });
    // A running stream is not restarted, so it keeps the frame type it started with, even when
    // this call wrote a different format above.
    if (m_stream->isRunning()) {
        return;
    }
    // Example: POST_IGC starts the stream with ImageData::POST_IGC frames, and any format outside
    // the two IGC ones gives POST_COLORING.
    verifyVoidResult(m_stream->startStream(frameTypeFor(videoFormat)));
}

ImageData CoreManager::getImageDataFromStream() {
    if (!m_stream) {
        // Reports "Stream is not started!" through verifyVoidResult when startStream has never
        // stored a stream.
        verifyVoidResult(core::VoidResult::createError("Stream is not started!", ""));
    }
    core::ImageData frame;
    verifyVoidResult(m_stream->readImageData(frame));
    // The frame is paired with the stream's input size, which is read after the frame, for the
    // Python wrapper.
    return ImageData(frame, m_stream->getInputStreamSize());
}

bool CoreManager::isValidVideoFormat(core::VideoFormat::Item videoformat, core::Plugin::Item firmwareType) {
    return onActiveModel([videoformat, firmwareType](auto& model) {
        // Calls a static member of the active model's type, so only the type is used and no
        // transaction is opened. The member takes the firmware type first and the format second,
        // the reverse of this method.
        return std::remove_cvref_t<decltype(model)>::isValidVideoFormat(firmwareType, videoformat);
    });
}

std::vector<Image> CoreManager::captureImages(int count) {
    const auto images = onActiveModel([count](auto& model) {
        using Images = core::PropertiesZnt640::ConnectionExclusiveTransactionZnt640::Images;
        // Both branches return the same Images type, so the generic lambda has a single return
        // type. The else branch returns an empty list after reporting the error.
        if constexpr (IS_ZNT<decltype(model)>) {
            // Sent as one byte: a count outside it would be cut, never captured as asked.
            if (count < MIN_CAPTURE_COUNT || count > MAX_CAPTURE_COUNT) {
                // Checked before any transaction is opened, so a bad count such as 0 or 256 never
                // reaches the camera.
                verifyVoidResult(core::VoidResult::createError(
                    "Invalid capture count!",
                    utils::format("count {} outside {}..{}", count, MIN_CAPTURE_COUNT, MAX_CAPTURE_COUNT)));
            }
            const auto transaction = model.createConnectionExclusiveTransactionZnt640(false);
            // Uses the model-specific exclusive transaction, the one that offers captureImages,
            // with a default progress controller.
            return resultToValue(transaction.captureImages(count, core::ProgressController()));
        } else {
            verifyVoidResult(core::VoidResult::createError("Unsupported operation.",
                                                           "PLV1280 does not support image capture."));
            return Images{};
        }
    });
    // Each core image is wrapped in the Python-facing Image, in the order the capture returned
    // them.
    std::vector<Image> wrapped;
    wrapped.reserve(images.size());
    for (const auto& image : images) {
        wrapped.emplace_back(image);
    }
    return wrapped;
}

Image CoreManager::captureImage() {
    std::vector<Image> images = captureImages(1);
    // Guards front(): an empty result becomes Python's IndexError instead of reading an empty
    // vector.
    if (images.empty()) {
        throw pybind11::index_error("no image captured");
    }
    return images.front();
}

pybind11::bytes CoreManager::colorizeImageDataToArgbWithAlpha(Palette palette, ImageData imageData, int alpha) {
    return colorizeWith(palette, imageData, ARGB_BYTES, alpha);
}

pybind11::bytes CoreManager::colorizeImageDataToBgraWithAlpha(Palette palette, ImageData imageData, int alpha) {
    return colorizeWith(palette, imageData, BGRA_BYTES, alpha);
}

pybind11::bytes CoreManager::colorizeImageDataToArgb(Palette palette, ImageData imageData) {
    // Fully opaque output, with alpha 255.
    return colorizeWith(palette, imageData, ARGB_BYTES, 255);
}

pybind11::bytes CoreManager::colorizeImageDataToBgra(Palette palette, ImageData imageData) {
    return colorizeWith(palette, imageData, BGRA_BYTES, 255);
}

pybind11::bytes CoreManager::convertYuyvToBgra(ImageData imageData) {
    // No palette is used: the YUYV samples are converted directly and packed with the BGRA byte
    // order.
    return convertWith(imageData, BGRA_BYTES);
}

pybind11::bytes CoreManager::convertYuyvToArgb(ImageData imageData) {
    return convertWith(imageData, ARGB_BYTES);
}

} // namespace python

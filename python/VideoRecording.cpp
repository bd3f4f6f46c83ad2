/*
 * Defines the recorder type's item table and registers it and the frame class with a module. Both
 * registrations run under genericRegisterType, so a second call on the same module is harmless,
 * while a type already bound under another name throws.
 */
#include "python/VideoRecording.h"

#include "python/PythonCommon.h"

namespace python {

// The ids become the Python member names; static storage keeps the table alive as long as the
// module, as defineEnumMembers requires.
const std::map<VideoRecorderType::Item, core::EnumValueDescription> VideoRecorderType::ALL_ITEMS = {
    {FFV1_LOSSLESS, {"FFV1 Lossless", "FFV1_LOSSLESS"}},
    {RAW_FRAMES, {"Raw Frames", "RAW_FRAMES"}},
};

void registerVideoRecordingWrappers(const py::module_& module) {
    registerEnum<VideoRecorderType>(module, "VideoRecorderType");
    const std::string name = "FrameWithDelay";
    // The name is captured by reference; genericRegisterType runs the body before returning, while
    // it is still alive.
    genericRegisterType<FrameWithDelay>(module, name, [&module, &name] {
        py::class_<FrameWithDelay>(module, name.c_str())
            .def("getImageData", &FrameWithDelay::getImageData)
            .def("getDelayInMilliseconds", &FrameWithDelay::getDelayInMilliseconds);
    });
}

} // namespace python

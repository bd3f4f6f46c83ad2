#include <pybind11/pybind11.h>

#include "core/devices/znt/ZntEnumsControl.h"
#include "python/DeadPixels.h"
#include "python/EbusDevice.h"
#include "python/Image.h"
#include "python/ImageData.h"
#include "python/Palette.h"
#include "python/PixelCoordinates.h"
#include "python/PropertyTypeRegistry.h"
#include "python/PythonCommon.h"
#include "python/SnucMatrix.h"

namespace py = pybind11;

namespace python {

struct PythonProjectInfo {
    static constexpr const char* moduleName = "teskpy";
    static constexpr const char* version = "1.10.0-272";
};

// The value classes before the enumerations, in the order the facade will keep
// when it takes this over.
void registerValueClasses(const py::module_& module) {
    PixelCoordinates::registerWrapper(module);
    Image::registerWrapper(module);
    ImageData::registerWrapper(module);
    Palette::registerWrapper(module);
    DeadPixels::registerWrapper(module);
    EbusDevice::registerWrapper(module);
    SnucMatrix::registerWrapper(module);
    registerEnum<core::CommonTrigger>(module, "CommonTrigger");
    registerEnum<core::ResetTrigger>(module, "ResetTrigger");
}

} // namespace python

// The module definition refuses any interpreter but the 3.10 it was built for:
// "Python version mismatch: module was compiled for Python %s, but the
// interpreter version is incompatible: %s."
PYBIND11_MODULE(teskpy, module) {
    module.attr("__version__") = python::PythonProjectInfo::version;
    // The property types and their enumerations come first.
    python::PropertyTypeRegistry::registerPropertyReturnTypes(module);
    python::registerValueClasses(module);
}

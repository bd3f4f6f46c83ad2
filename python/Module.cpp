#include <pybind11/pybind11.h>

#include "python/CoreManager.h"
#include "python/PythonCommon.h"

namespace python {

struct PythonProjectInfo {
    static constexpr const char* moduleName = "teskpy";
    static constexpr const char* version = "1.10.0-272";
};

} // namespace python

// The module definition refuses any interpreter but the 3.10 it was built for:
// "Python version mismatch: module was compiled for Python %s, but the
// interpreter version is incompatible: %s."
PYBIND11_MODULE(teskpy, module) {
    module.attr("__version__") = python::PythonProjectInfo::version;
    python::CoreManager::registerWrapper(module);
    python::completePickling(module);
}

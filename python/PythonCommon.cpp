#include "python/PythonCommon.h"

namespace python {

void verifyVoidResult(const core::VoidResult& result) {
    if (!result.isOk()) {
        throw std::runtime_error(result.toString());
    }
}

void checkStateSize(const py::tuple& state, std::size_t size) {
    if (state.size() != size) {
        throw std::runtime_error("Invalid state!");
    }
}

void checkStateSize(const py::tuple& state, std::size_t size, std::size_t otherSize) {
    if (state.size() != size && state.size() != otherSize) {
        throw std::runtime_error("Invalid state!");
    }
}

std::string alreadyRegisteredMessage(const char* mangledName, const std::string& registered,
                                     const std::string& requested) {
    return std::string("Type `") + mangledName + "` already registered in pybind as \"" + registered +
           "\", not \"" + requested + "\"!";
}

} // namespace python

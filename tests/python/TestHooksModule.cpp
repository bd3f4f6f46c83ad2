/*
 * Builds a Python extension module that exposes the teskpy binding helpers to the Python tests. It
 * registers wrappers and two enumerations, then defines functions that drive result verification,
 * repeat or renamed type registration, direct construction of wrapped values, serial port listing
 * and trigger items made from bare numbers. The teskpy module is imported before any registration,
 * and completePickling runs last, after every type here is registered. Serial ports reach Python
 * as plain dicts built by portRecord rather than as wrapped objects.
 */
#include <map>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/devices/common/DeviceEnumsControl.h"
#include "core/devices/common/EnumValueDescription.h"
#include "python/PyAddressRange.h"
#include "python/PyImage.h"
#include "python/PyPixelCoordinates.h"
#include "python/PyTCSIPacket.h"
#include "python/PythonCommon.h"
#include "python/SerialPorts.h"
#include "python/VideoRecording.h"

namespace py = pybind11;

namespace {

// Two enumerations that share the item name SHARED.
struct FirstTestEnum {
    // FIRST_ONLY is 0 and SHARED is 1, while SecondTestEnum's SHARED is 7, so registering both
    // shows how registerEnum copes with one item name carrying two values.
    enum Item : int32_t { FIRST_ONLY = 0, SHARED = 1 };
    static const std::map<Item, core::EnumValueDescription> ALL_ITEMS;
};
const std::map<FirstTestEnum::Item, core::EnumValueDescription> FirstTestEnum::ALL_ITEMS = {
    {FIRST_ONLY, {"First only", "FIRST_ONLY"}}, {SHARED, {"Shared", "SHARED"}}};

struct SecondTestEnum {
    enum Item : int32_t { SHARED = 7 };
    static const std::map<Item, core::EnumValueDescription> ALL_ITEMS;
};
const std::map<SecondTestEnum::Item, core::EnumValueDescription> SecondTestEnum::ALL_ITEMS = {
    {SHARED, {"Shared", "SHARED"}}};

// Copies the five SerialPortInfo fields into a dict keyed by the C++ field names, so a Python test
// indexes ports by those exact strings.
py::dict portRecord(const core::connection::SerialPortInfo& port) {
    py::dict record;
    record["systemLocation"] = port.systemLocation;
    record["portName"] = port.portName;
    record["serialNumber"] = port.serialNumber;
    record["vendorIdentifier"] = port.vendorIdentifier;
    record["productIdentifier"] = port.productIdentifier;
    return record;
}

} // namespace

PYBIND11_MODULE(teskpy_testhooks, module) {
    // The value classes these wrappers return are the module's own.
    py::module_::import("teskpy");

    // These registrations run after the teskpy import and before completePickling at the end of
    // this block.
    python::AddressRange::registerWrapper(module);
    python::TCSIPacket::registerWrapper(module);
    python::registerVideoRecordingWrappers(module);
    python::registerEnum<FirstTestEnum>(module, "FirstTestEnum");
    python::registerEnum<SecondTestEnum>(module, "SecondTestEnum");

    // Builds an error VoidResult from the two strings and hands it to verifyVoidResult;
    // verifyDefault and verifyOk do the same for a default-constructed and an ok result, so a test
    // can compare how each reaches Python.
    module.def("verifyError", [](const std::string& general, const std::string& detail) {
        python::verifyVoidResult(core::VoidResult::createError(general, detail));
    });
    module.def("verifyDefault", [] { python::verifyVoidResult(core::VoidResult()); });
    module.def("verifyOk", [] { python::verifyVoidResult(core::VoidResult::createOk()); });

    // Registers PixelCoordinates on whatever module the test passes, including one where it is
    // already registered.
    module.def("registerPixelCoordinatesAgain",
               [](const py::module_& target) { python::PixelCoordinates::registerWrapper(target); });
    // The callback handed to genericRegisterType declares Image under the requested name on the
    // target module.
    module.def("registerImageAs", [](const py::module_& target, const std::string& name) {
        python::genericRegisterType<python::Image>(target, name,
                                                   [&] { py::class_<python::Image>(target, name.c_str()); });
    });
    // The lambda captures the module handle by value, so a later call from Python registers
    // TCSIPacket into this same module a second time.
    module.def("registerTcsiPacketAgain", [module] { python::TCSIPacket::registerWrapper(module); });
    module.def("registerVideoRecordingAgain", [module] { python::registerVideoRecordingWrappers(module); });

    // Wraps a core value directly, bypassing any Python-side constructor checks.
    module.def("wrapCorePixelCoordinates", [](uint32_t row, uint32_t column) {
        return python::PixelCoordinates(core::PixelCoordinates{row, column});
    });
    module.def("makeFrameWithDelay", [](const python::ImageData& imageData, uint32_t delay) {
        return python::FrameWithDelay(imageData, delay);
    });

    // Each port from availablePorts becomes one dict in the returned list; an empty port list
    // gives an empty Python list.
    module.def("availablePorts", [] {
        py::list ports;
        for (const auto& port : python::pythonUtils::availablePorts()) {
            ports.append(portRecord(port));
        }
        return ports;
    });
    module.def("fromString", [](const std::string& name) { return portRecord(python::pythonUtils::fromString(name)); });
    // Trigger items no row names, made where no constructor or pickling state checks
    // them (ResetTrigger 5 is the core's unnamed restart with the administrator key).
    module.def("commonTrigger", [](int32_t number) { return static_cast<core::CommonTrigger::Item>(number); });
    module.def("resetTrigger", [](int32_t number) { return static_cast<core::ResetTrigger::Item>(number); });
    python::completePickling(module);
}

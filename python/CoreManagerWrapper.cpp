/*
 * Exposes CoreManager to Python as a pybind11 class. Each bound method gets a Python name, named
 * arguments and a docstring in a fixed Summary and Parameters layout. Methods that take core
 * enumerations are bound through namedItems, which checks each enumeration argument against its
 * Python item table before the member runs; string overloads and methods without enumerations are
 * bound directly. registerWrapper registers the supporting value types and the trigger
 * enumerations first, then the class itself through registerCoreManagerClass.
 */
#include <deque>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

#include <pybind11/stl.h>

#include "core/devices/common/DeviceEnumsControl.h"
#include "core/devices/common/DeviceEnumsIdentity.h"
#include "core/devices/common/DeviceEnumsImage.h"
#include "python/CoreManager.h"
#include "python/EnumNames.h"
#include "python/PyDeadPixels.h"
#include "python/PyEbusDevice.h"
#include "python/PyImage.h"
#include "python/PyImageData.h"
#include "python/PyPalette.h"
#include "python/PyPixelCoordinates.h"
#include "python/PySnucMatrix.h"
#include "python/PythonCommon.h"

namespace python {

namespace py = pybind11;

namespace {

// "Summary", a blank line, "Parameters", ten hyphens, then the argument names (or
// "None"), one a line. Kept for the life of the process: the binding layer may
// refer to the text it was given.
const char* docstring(const char* summary, std::initializer_list<const char*> arguments = {}) {
    // A deque, because emplace_back at its end leaves earlier elements in place, so every c_str()
    // handed out before stays valid; a growing vector could move its strings and leave those
    // pointers dangling. The function-local static is built on the first call. Each call adds a
    // new copy, even for a text seen before.
    static std::deque<std::string> texts;
    // Example: docstring("Stop.", {"a", "b"}) gives the lines "Stop.", an empty line,
    // "Parameters", "----------", "a" and "b".
    std::string text = std::string(summary) + "\n\nParameters\n----------";
    // An empty argument list still produces the Parameters heading, followed by the single line
    // None.
    if (arguments.size() == 0) {
        text += "\nNone";
    }
    for (const char* argument : arguments) {
        text += "\n";
        text += argument;
    }
    // The pointer is taken from the element now stored in the deque, not from the local text that
    // was moved from.
    return texts.emplace_back(std::move(text)).c_str();
}

// The Python table of the first enumeration in the list whose items have the type
// Item; an item type that none of them has does not compile.
template <typename Item, typename E, typename... Others>
const auto& itemsOfType() {
    // Compares Item with the key type of each listed enumeration's table in turn, so the first
    // match wins. If two listed enumerations share an item type, the later one's table is never
    // used.
    if constexpr (std::is_same_v<EnumItem<E>, Item>) {
        return getPythonEnumItems<E>();
    } else {
        // Drops the first enumeration and recurses. When the list runs out without a match, the
        // call needs a template with only Item, which does not exist, and that is the compile
        // error.
        return itemsOfType<Item, Others...>();
    }
}

// An enumeration argument must be a named member: unpickling gives back any item of
// a property enumeration, and an unnamed baud rate would open the port at a speed
// the core does not offer. The property writes refuse such an item the same way.
template <typename T>
decltype(auto) namedArgument(T&& argument) {
    using Value = std::remove_cvref_t<T>;
    // Decided at compile time for each argument type. Only enumeration types are looked up, so
    // strings, integers, images and palettes pass straight through.
    if constexpr (std::is_enum_v<Value>) {
        // The enumerations that the methods below take.
        return namedEnumItem(itemsOfType<Value, core::BaudrateCommon, core::PersistenceGroup, core::CommonTrigger,
                                         core::ResetTrigger, core::VideoFormat, core::Plugin>(),
                             argument);
    } else {
        // decltype(auto) returns the forwarded reference itself, so no copy is made here. It
        // refers to the lambda's own parameter, which lives until the member call returns.
        return std::forward<T>(argument);
    }
}

// The member, called only once every enumeration argument is checked, so a refused
// item changes nothing: no stream is stopped, no port opened, no byte sent.
template <typename Result, typename... Args>
auto namedItems(Result (CoreManager::*member)(Args...)) {
    // The lambda takes the member's parameter types by value, so pybind11 converts Python
    // arguments to exactly the types the member declares, and self is the bound instance. Every
    // argument passes through namedArgument while the call's arguments are evaluated, before the
    // member's body is entered.
    return [member](CoreManager& self, Args... arguments) -> Result {
        return (self.*member)(namedArgument(std::forward<Args>(arguments))...);
    };
}

template <typename Result, typename... Args>
auto namedItems(Result (CoreManager::*member)(Args...) const) {
    // The same wrapper for const members, which receive the instance as const CoreManager&.
    return [member](const CoreManager& self, Args... arguments) -> Result {
        return (self.*member)(namedArgument(std::forward<Args>(arguments))...);
    };
}

// Builds the class binding on the given module. The docstrings shared by overloads are made once
// here and reused below.
void registerCoreManagerClass(const py::module_& module) {
    py::class_<CoreManager> manager(module, "CoreManager");
    // Each shared docstring is given to the overloads of one Python name, so they all show the
    // same text and it is stored only once.
    const char* connectWithRate = docstring("Connect to a UART device using a port and baudrate.", {"port", "baudrate"});
    const char* activateCommon = docstring("Activate a predefined common trigger.", {"trigger"});
    const char* supportsCommon =
        docstring("Check whether the active target supports a predefined common trigger.", {"trigger"});
    const char* activateReset = docstring("Reset and reconnect after activating a trigger.", {"trigger"});
    const char* supportsReset =
        docstring("Check whether the active target supports a predefined reset trigger.", {"trigger"});

    // pybind11 tries the overloads of one name in the order they are defined and takes the first
    // whose arguments convert, so this order matters. For connectUart, one argument only fits the
    // port form, and with two arguments the enumeration baud rate form is tried before the string
    // form; each trigger method likewise tries its enumeration form before its string form.
    // Reordering these definitions can change which member a Python call reaches. Some Python
    // names differ from the members they call, for example findGigeDevices calls findEbusDevices.
    manager.def(py::init<>())
        .def("connectUartAuto", &CoreManager::connectUartAuto,
             docstring("Automatically connect to the first available UART port."))
        .def("connectUart", &CoreManager::connectUartPort, py::arg("port"),
             docstring("Connect to a UART device using a port.", {"port"}))
        .def("connectUart", namedItems(&CoreManager::connectUart), py::arg("port"), py::arg("baudrate"),
             connectWithRate)
        .def("connectUart", &CoreManager::connectUartString, py::arg("port"), py::arg("baudrate"), connectWithRate)
        .def("findGigeDevices", &CoreManager::findEbusDevices,
             docstring("Find all GigE Vision devices on the network."))
        .def("connectGigeWithID", &CoreManager::connectEbusWithID, py::arg("connectionID"),
             docstring("Connect to a GigE Vision device by ID.", {"connectionID"}))
        .def("connectGigeWithDevice", &CoreManager::connectEbusWithDevice, py::arg("gigeDevice"),
             docstring("Connect to a GigE Vision device by object.", {"gigeDevice"}))
        .def("disconnect", &CoreManager::disconnect, docstring("Disconnect from the current device."))
        .def("resetCore", &CoreManager::resetCore, docstring("Perform a soft reset of the core system."))
        .def("resetToFactoryDefault", &CoreManager::resetToFactoryDefault,
             docstring("Reset the device to factory settings."))
        .def("savePersistanceGroup", namedItems(&CoreManager::savePersistanceGroup), py::arg("group"),
             docstring("Save a persistence group on the connected device.", {"group"}))
        .def("getPortName", &CoreManager::getPortName,
             docstring("Returns the portname of the currently connected UART port or an empty string."))
        .def("activateCommonTrigger", namedItems(&CoreManager::activateCommonTrigger), py::arg("trigger"),
             activateCommon)
        .def("activateCommonTrigger", &CoreManager::activateCommonTriggerString, py::arg("trigger"), activateCommon)
        .def("supportsCommonTrigger", namedItems(&CoreManager::supportsCommonTrigger), py::arg("trigger"),
             supportsCommon)
        .def("supportsCommonTrigger", &CoreManager::supportsCommonTriggerString, py::arg("trigger"), supportsCommon)
        .def("activateResetTriggerAndReconnect", namedItems(&CoreManager::activateResetTriggerAndReconnect),
             py::arg("trigger"), activateReset)
        .def("activateResetTriggerAndReconnect", &CoreManager::activateResetTriggerAndReconnectString,
             py::arg("trigger"), activateReset)
        .def("supportsResetTrigger", namedItems(&CoreManager::supportsResetTrigger), py::arg("trigger"), supportsReset)
        .def("supportsResetTrigger", &CoreManager::supportsResetTriggerString, py::arg("trigger"), supportsReset)
        .def("runNucOffsetUpdate", &CoreManager::runNucOffsetUpdate, docstring("Run a NUC offset calibration."))
        .def("captureImage", &CoreManager::captureImage, docstring("Capture a single image frame."))
        .def("captureImages", &CoreManager::captureImages, py::arg("count"),
             docstring("Capture multiple images in sequence.", {"count"}))
        .def("startStream", namedItems(&CoreManager::startStream), py::arg("videoFormat"),
             docstring("Start video streaming with the specified format.", {"videoFormat"}))
        .def("getImageDataFromStream", &CoreManager::getImageDataFromStream,
             docstring("Get image data from the video stream."))
        .def("colorizeImageDataToArgb", &CoreManager::colorizeImageDataToArgbWithAlpha, py::arg("palette"),
             py::arg("imageData"), py::arg("alpha"),
             docstring("Colorize image data to ARGB format with alpha transparency.", {"palette", "imageData", "alpha"}))
        .def("colorizeImageDataToBgra", &CoreManager::colorizeImageDataToBgraWithAlpha, py::arg("palette"),
             py::arg("imageData"), py::arg("alpha"),
             docstring("Colorize image data to BGRA format with alpha transparency.", {"palette", "imageData", "alpha"}))
        .def("colorizeImageDataToArgb", &CoreManager::colorizeImageDataToArgb, py::arg("palette"),
             py::arg("imageData"), docstring("Colorize image data to ARGB format.", {"palette", "imageData"}))
        .def("colorizeImageDataToBgra", &CoreManager::colorizeImageDataToBgra, py::arg("palette"),
             py::arg("imageData"), docstring("Colorize image data to BGRA format.", {"palette", "imageData"}))
        .def("convertYuyvToBgra", &CoreManager::convertYuyvToBgra, py::arg("imageData"),
             docstring("Convert YUYV image data to BGRA format.", {"imageData"}))
        .def("convertYuyvToArgb", &CoreManager::convertYuyvToArgb, py::arg("imageData"),
             docstring("Convert YUYV image data to ARGB format.", {"imageData"}))
        .def("stopStream", &CoreManager::stopStream, docstring("Stop the video stream."))
        .def("isValidVideoFormat", namedItems(&CoreManager::isValidVideoFormat), py::arg("videoformat"),
             py::arg("firmwareType"),
             docstring("Check if the video format is valid for a given firmware type.", {"videoformat", "firmwareType"}))
        .def("isNucActive", &CoreManager::isNucActive, docstring("Returns if NUC is currently being performed."))
        .def("isCameraNotReady", &CoreManager::isCameraNotReady,
             docstring("Returns if camera is not ready to perform an operation."))
        .def("isCameraInMain", &CoreManager::isCameraInMain, docstring("Returns whether the camera is in main."))
        .def("isCameraInLoader", &CoreManager::isCameraInLoader, docstring("Returns whether the camera is in loader."))
        .def("isAnyTriggerActive", &CoreManager::isAnyTriggerActive,
             docstring("Returns if camera is currently performing a trigger."))
        .def("getPropertyIds", &CoreManager::getPropertyIds, docstring("Retrieve a list of available property IDs."))
        .def("hasProperty", &CoreManager::hasProperty, py::arg("property"),
             docstring("Check if a given property is readable or writable.", {"property"}))
        .def("getPropertyDescription", &CoreManager::getPropertyDescription, py::arg("property"),
             docstring("Get a description of the specified property.", {"property"}))
        .def("getMinAndMaxValidValues", &CoreManager::getMinAndMaxValidValues, py::arg("property"),
             docstring("Get the minimum and maximum valid values of an arithmetic property.", {"property"}))
        .def("getPropertyMinimumSupportedVersion", &CoreManager::getPropertyMinimumSupportedVersion,
             py::arg("property"),
             docstring("Get the minimum main firmware version supporting a property.", {"property"}))
        .def("isPropertyReadable", &CoreManager::isPropertyReadable, py::arg("property"),
             docstring("Check if the property is readable.", {"property"}))
        .def("isPropertyWritable", &CoreManager::isPropertyWritable, py::arg("property"),
             docstring("Check if the property is writable.", {"property"}))
        .def("getPropertyValue", &CoreManager::getPropertyValue, py::arg("property"),
             docstring("Get the value of a given property.", {"property"}))
        .def("setPropertyValue", &CoreManager::setPropertyValue, py::arg("property"), py::arg("value"),
             docstring("Set the value of a given property.", {"property", "value"}))
        .def("setPropertyValueAndConfirm", &CoreManager::setPropertyValueAndConfirm, py::arg("property"),
             py::arg("value"), docstring("Set the value of a given property and confirm the write.", {"property", "value"}))
        .def("updateFirmware", &CoreManager::updateFirmware, py::arg("firmwarePath"),
             docstring("Update the device firmware using a given file path.", {"firmwarePath"}));
}

} // namespace

void CoreManager::registerWrapper(const py::module_& module) {
    // The property return types and value wrappers come first, so that the later bindings can
    // convert them.
    registerPropertyReturnTypes(module);
    PixelCoordinates::registerWrapper(module);
    Image::registerWrapper(module);
    ImageData::registerWrapper(module);
    Palette::registerWrapper(module);
    DeadPixels::registerWrapper(module);
    EbusDevice::registerWrapper(module);
    SnucMatrix::registerWrapper(module);
    // Makes these trigger enumerations visible to Python under these names, so Python code can
    // pass their members to the trigger methods bound in registerCoreManagerClass.
    registerEnum<core::CommonTrigger>(module, "CommonTrigger");
    registerEnum<core::ResetTrigger>(module, "ResetTrigger");
    // Last, so that every type its signatures name is registered already.
    genericRegisterType<CoreManager>(module, "CoreManager", [&module] { registerCoreManagerClass(module); });
}

} // namespace python

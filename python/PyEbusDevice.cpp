/*
 * Exposes a connection device record to Python as the class "gigeDevice", with read-only getters,
 * a text form and pickle support. The getters turn the optional address texts into plain strings.
 * The pickled state keeps each one as None or text, so a round trip restores it exactly.
 * genericRegisterType receives a lambda that builds the class binding. The helpers in the
 * anonymous namespace serve only the text form and py::pickle.
 */
#include "python/PyEbusDevice.h"

#include <pybind11/stl.h>

#include "core/Format.h"
#include "python/PythonCommon.h"

namespace python {

// Maps the device type to a display word. A type value outside the three listed cases falls
// through the switch and returns "".
std::string EbusDevice::getType() const {
    switch (m_device.type) {
    case core::connection::EbusDevice::UNKNOWN:
        return "Unknown";
    case core::connection::EbusDevice::USB:
        return "USB";
    case core::connection::EbusDevice::NETWORK:
        return "Network";
    }
    return "";
}

namespace {

// The number of elements deviceState packs and deviceFromState requires: the type code, four
// optional address texts, the serial number, the connection id and the configuration flag.
constexpr std::size_t EBUS_DEVICE_STATE_SIZE = 8;

// Absent and empty texts both read as "".
std::string textOrEmpty(const std::optional<std::string>& text) {
    return text.value_or(std::string());
}

// Identifies the device by its serial number. __str__ returns this text and __repr__ wraps it in
// angle brackets, so serial "A1" gives "<GigeDevice Name - A1>".
std::string deviceText(const EbusDevice& device) {
    return utils::format("GigeDevice Name - {}", device.getSerialNumber());
}

// The type travels as its code; None keeps an absent text apart from an empty one.
py::tuple deviceState(const EbusDevice& self) {
    const core::connection::EbusDevice& device = self.getEbusDevice();
    return py::make_tuple(static_cast<int32_t>(device.type), device.mac, device.gateway, device.subnet, device.ip,
                          device.serialNumber, device.connectionID, device.configurationValid);
}

// checkStateSize runs first, so a tuple of any other length fails before any element is converted.
// The elements are then read in the order deviceState writes them, and index 0 is cast back from
// its int code to the type.
EbusDevice deviceFromState(const py::tuple& state) {
    checkStateSize(state, EBUS_DEVICE_STATE_SIZE);
    core::connection::EbusDevice device;
    device.type = static_cast<core::connection::EbusDevice::Type>(state[0].cast<int32_t>());
    device.mac = state[1].cast<std::optional<std::string>>();
    device.gateway = state[2].cast<std::optional<std::string>>();
    device.subnet = state[3].cast<std::optional<std::string>>();
    device.ip = state[4].cast<std::optional<std::string>>();
    device.serialNumber = state[5].cast<std::string>();
    device.connectionID = state[6].cast<std::string>();
    device.configurationValid = state[7].cast<bool>();
    return EbusDevice(device);
}

} // namespace

void EbusDevice::registerWrapper(const py::module_& module) {
    const std::string name = "gigeDevice";
    genericRegisterType<EbusDevice>(module, name, [&module, &name] {
        // "getName" and "getSerialNumber" are both bound to getSerialNumber, so Python gets the
        // same text from either.
        py::class_<EbusDevice>(module, name.c_str())
            .def("getType", &EbusDevice::getType)
            .def("getMac", [](const EbusDevice& self) { return textOrEmpty(self.getMac()); })
            .def("getGateway", [](const EbusDevice& self) { return textOrEmpty(self.getGateway()); })
            .def("getSubnet", [](const EbusDevice& self) { return textOrEmpty(self.getSubnet()); })
            .def("getIp", [](const EbusDevice& self) { return textOrEmpty(self.getIp()); })
            .def("getName", &EbusDevice::getSerialNumber)
            .def("getSerialNumber", &EbusDevice::getSerialNumber)
            .def("getConnectionID", &EbusDevice::getConnectionID)
            .def("__repr__", [](const EbusDevice& self) { return "<" + deviceText(self) + ">"; })
            .def("__str__", &deviceText)
            .def(py::pickle(&deviceState, &deviceFromState));
    });
}

} // namespace python

/*
 * Wraps the core TCSI packet for Python as "TCSIPacket", together with the status enumeration
 * "TCSI_STATUS". The static factories pass their arguments to the core factory of the same name
 * and wrap the packet that comes back. The validators, id, data and text accessors forward to the
 * held packet. getExpectedDataSize unwraps a core result through resultToValue, and getPayloadData
 * copies the payload into a byte vector for Python.
 */
#include "python/PyTCSIPacket.h"

#include <pybind11/stl.h>

#include "python/PythonCommon.h"

namespace python {

using CorePacket = core::connection::TCSIPacket;

// No argument is checked here; each factory forwards its values unchanged to the core.
TCSIPacket TCSIPacket::createReadRequest(uint8_t packetId, uint32_t address, uint8_t length) {
    return TCSIPacket(CorePacket::createReadRequest(packetId, address, length));
}

TCSIPacket TCSIPacket::createWriteRequest(uint8_t packetId, uint32_t address, const std::vector<uint8_t>& data) {
    return TCSIPacket(CorePacket::createWriteRequest(packetId, address, data));
}

TCSIPacket TCSIPacket::createFlashBurstStartRequest(uint8_t packetId, uint32_t address, uint32_t count) {
    return TCSIPacket(CorePacket::createFlashBurstStartRequest(packetId, address, count));
}

TCSIPacket TCSIPacket::createFlashBurstEndRequest(uint8_t packetId, uint32_t address) {
    return TCSIPacket(CorePacket::createFlashBurstEndRequest(packetId, address));
}

TCSIPacket TCSIPacket::createOkResponse(uint8_t packetId, uint32_t address, const std::vector<uint8_t>& data) {
    return TCSIPacket(CorePacket::createOkResponse(packetId, address, data));
}

TCSIPacket TCSIPacket::createErrorResponse(uint8_t packetId, uint32_t address, CorePacket::Status status) {
    return TCSIPacket(CorePacket::createErrorResponse(packetId, address, status));
}

uint8_t TCSIPacket::getExpectedDataSize() const {
    // resultToValue yields the size from the core result or raises for an error result.
    return resultToValue(m_packet.getExpectedDataSize());
}

std::vector<uint8_t> TCSIPacket::getPayloadData() const {
    // The payload is held in a local and copied element by element into a std::vector<uint8_t>,
    // which pybind11/stl turns into a Python list.
    const auto payload = m_packet.getPayloadData();
    return std::vector<uint8_t>(payload.begin(), payload.end());
}

void TCSIPacket::registerWrapper(const py::module_& module) {
    py::enum_<CorePacket::Status> status(module, "TCSI_STATUS");
    // The file statuses 10 and 11 have no member.
    status.value("OK", CorePacket::Status::OK)
        .value("CAMERA_NOT_READY", CorePacket::Status::CAMERA_NOT_READY)
        .value("UNKNOWN_COMMAND", CorePacket::Status::UNKNOWN_COMMAND)
        .value("WRONG_CHECKSUM", CorePacket::Status::WRONG_CHECKSUM)
        .value("WRONG_ADDRESS", CorePacket::Status::WRONG_ADDRESS)
        .value("WRONG_ARGUMENT_COUNT", CorePacket::Status::WRONG_ARGUMENT_COUNT)
        .value("FLASH_BURST_ERROR", CorePacket::Status::FLASH_BURST_ERROR)
        .value("OPERATION_UNAVAILABLE", CorePacket::Status::OPERATION_UNAVAILABLE)
        .value("INCORRECT_VALUE", CorePacket::Status::INCORRECT_VALUE)
        .value("BUS_ERROR", CorePacket::Status::BUS_ERROR);
    // export_values also puts every member directly into the module, so TCSI_STATUS.OK is
    // reachable as OK as well.
    status.export_values();

    // None of these bindings gives py::arg names, so Python passes every argument by position.
    py::class_<TCSIPacket>(module, "TCSIPacket")
        .def(py::init<const std::vector<uint8_t>&>())
        .def_static("createReadRequest", &TCSIPacket::createReadRequest)
        .def_static("createWriteRequest", &TCSIPacket::createWriteRequest)
        .def_static("createFlashBurstStartRequest", &TCSIPacket::createFlashBurstStartRequest)
        .def_static("createFlashBurstEndRequest", &TCSIPacket::createFlashBurstEndRequest)
        .def_static("createOkResponse", &TCSIPacket::createOkResponse)
        .def_static("createErrorResponse", &TCSIPacket::createErrorResponse)
        .def("validate", &TCSIPacket::validate)
        .def("validateAsResponse", &TCSIPacket::validateAsResponse)
        .def("validateAsOkResponse", &TCSIPacket::validateAsOkResponse)
        .def("validateAsRequest", &TCSIPacket::validateAsRequest)
        .def("getExpectedDataSize", &TCSIPacket::getExpectedDataSize)
        .def("getPacketId", &TCSIPacket::getPacketId)
        .def("getPayloadData", &TCSIPacket::getPayloadData)
        .def("getPacketData", &TCSIPacket::getPacketData)
        .def("__str__", &TCSIPacket::toString);
}

} // namespace python

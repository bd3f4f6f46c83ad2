#pragma once

#include <string>
#include <vector>

#include "core/connection/SerialPortInfo.h"

// The serial ports of this machine, from Qt SerialPort. Pseudo-terminals (simulated
// cores) are added through TESKPY_EXTRA_SERIAL_PORTS, read at every call:
// colon-separated entries [NAME=]PATH[,VID,PID], the identifiers in hex.
namespace python::pythonUtils {

inline constexpr const char* EXTRA_SERIAL_PORTS_VARIABLE = "TESKPY_EXTRA_SERIAL_PORTS";

// Qt's ports and the added ones, in the order the camera search tries them; each device
// once (by its real path), as the first entry for it gives it, Qt's before the added ones.
std::vector<core::connection::SerialPortInfo> availablePorts();
// The port of that name, or a record of empty texts and zero identifiers; an added name
// is found also where its entry is left out of availablePorts() as a second one.
core::connection::SerialPortInfo fromString(const std::string& port);


} // namespace python::pythonUtils

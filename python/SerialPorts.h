#pragma once

#include <string>
#include <vector>

#include "core/connection/SerialPortInfo.h"

// The serial ports of this machine, from Qt SerialPort. Pseudo-terminals (simulated
// cores) are added through TESKPY_EXTRA_SERIAL_PORTS, read at every call:
// colon-separated entries [NAME=]PATH[,VID,PID], the identifiers in at most four hex
// digits; malformed entries are skipped.
namespace python::pythonUtils {

inline constexpr const char* EXTRA_SERIAL_PORTS_VARIABLE = "TESKPY_EXTRA_SERIAL_PORTS";

// Qt's ports and the added ones, in the order the camera search tries them; each device
// (by its real path) and each name once, the first entry standing, Qt's before the added
// ones. A name belongs to its first entry, also where that one is left out for its device.
std::vector<core::connection::SerialPortInfo> availablePorts();
// The port of that name, or a record of empty texts and zero identifiers; an added name
// is found also where its entry is left out of availablePorts() as a second one.
core::connection::SerialPortInfo fromString(const std::string& port);


} // namespace python::pythonUtils

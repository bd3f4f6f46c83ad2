#pragma once

#include <functional>
#include <vector>

#include "core/Baudrate.h"
#include "core/Result.h"
#include "core/connection/SerialPortInfo.h"
#include "core/progress/ProgressController.h"
#include "core/progress/ProgressTask.h"

namespace core::connection {

// One connect attempt on one port at one rate, reporting to the search's task.
using UartAttempt = std::function<VoidResult(const SerialPortInfo& port, Baudrate::Item rate, ProgressTask task)>;

// Tries every rate in the order given, each over every port in the order given,
// until an attempt succeeds; the search's task is "Connecting to UART port(s).".
// A cancellation before or after an attempt ends the search with OK, whether or
// not anything connected. When all fail: "Error, no ports available." (no port
// at all, nothing tried), "Connect failed." with one "baudrate {}: {}" line per
// rate (one port: each attempt's detail), or "Error, unable to connect to any
// port." (several ports); the text also goes to the task as its error message.
// Runs on the caller's thread.
VoidResult searchUartPorts(const std::vector<SerialPortInfo>& ports, const std::vector<Baudrate::Item>& rates,
                           ProgressController controller, const UartAttempt& attempt);

} // namespace core::connection

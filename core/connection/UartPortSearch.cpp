/*
 * Runs connect attempts over every rate and port in a nested loop, all reporting to one unbound
 * progress task, and turns the collected failures into a single error whose wording depends on how
 * many ports there were.
 */
#include "core/connection/UartPortSearch.h"

#include <string>

#include "core/Format.h"

namespace core::connection {

VoidResult searchUartPorts(const std::vector<SerialPortInfo>& ports, const std::vector<Baudrate::Item>& rates,
                           ProgressController controller, const UartAttempt& attempt) {
    ProgressTask task = controller.createTaskUnbound("Connecting to UART port(s).", true);
    std::vector<std::string> attemptErrors;
    // Rates form the outer loop: ports A and B with rates 115200 and 9600 are tried as A@115200,
    // B@115200, A@9600, B@9600.
    for (Baudrate::Item rate : rates) {
        const uint32_t speed = Baudrate::getBaudrateSpeed(rate);
        for (const SerialPortInfo& port : ports) {
            if (task.isCancelled()) {
                return VoidResult::createOk();
            }
            task.sendProgressMessage(utils::format("Trying port {}, {} bps", port.portName, speed));
            const VoidResult result = attempt(port, rate, task);
            // A cancelled search reports no error, even when nothing connected.
            if (task.isCancelled() || result.isOk()) {
                return VoidResult::createOk();
            }
            // Collected for every failure, but used only when there is a single port, where it
            // holds one line per rate.
            attemptErrors.push_back(utils::format("baudrate {}: {}", speed, result.getDetailErrorMessage()));
        }
    }
    // The wording for several ports; the two cases below replace it.
    VoidResult result = VoidResult::createError("Error, unable to connect to any port.", "");
    if (ports.empty()) {
        result = VoidResult::createError("Error, no ports available.", "");
    } else if (ports.size() == 1) {
        result = VoidResult::createError("Connect failed.", utils::joinStringVector(attemptErrors, "\n"));
    }
    task.sendErrorMessage(result.toString());
    return result;
}

} // namespace core::connection

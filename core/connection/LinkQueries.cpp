/*
 * Answers camera-model questions about any link by probing its dynamic type. Port and baudrate
 * come only from a DataLinkUart, and streams only from a link that is also an IStreamSource. Any
 * other link, or a null one, gets nullopt or the "not available" error.
 */
#include "core/connection/LinkQueries.h"

#include "core/connection/DataLinkUart.h"

namespace core::connection {

std::optional<SerialPortInfo> uartPortInfo(const IDataLinkInterface* link) {
    if (const auto* uart = dynamic_cast<const DataLinkUart*>(link)) {
        return uart->getPortInfo();
    }
    return std::nullopt;
}

std::optional<Baudrate::Item> uartBaudrate(const IDataLinkInterface* link) {
    if (const auto* uart = dynamic_cast<const DataLinkUart*>(link)) {
        // A failed baudrate query also ends as nullopt, so callers cannot tell it from a link that
        // is not a UART.
        const auto rate = uart->getBaudrate();
        if (rate.isOk()) {
            return rate.getValue();
        }
    }
    return std::nullopt;
}

ValueResult<std::shared_ptr<IStream>> linkStream(IDataLinkInterface* link) {
    if (auto* source = dynamic_cast<IStreamSource*>(link)) {
        return source->getStream();
    }
    return ValueResult<std::shared_ptr<IStream>>::createError("Stream source not available!", "");
}

ValueResult<std::shared_ptr<IStream>> linkOrCreateStream(IDataLinkInterface* link) {
    // Unlike linkStream, this may bring a stream into being.
    if (auto* source = dynamic_cast<IStreamSource*>(link)) {
        return source->getOrCreateStream();
    }
    return ValueResult<std::shared_ptr<IStream>>::createError("Stream source not available!", "");
}

} // namespace core::connection

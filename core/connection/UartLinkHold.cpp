/*
 * Lets a UART link outlive the core that used it: a Scope records the link and its port location
 * in the hold, connect hands that same link back when the next connection targets that port, and
 * the Scope's end drops the hold's reference, which closes the port only if nobody else still
 * holds the link.
 */
#include "core/connection/UartLinkHold.h"

#include "core/connection/DataLinkUart.h"

namespace core::connection {

UartLinkHold::Scope::Scope(UartLinkHold& hold, const std::shared_ptr<IDataLinkInterface>& link) : m_hold(hold) {
    // An inner scope finds the port already recorded and leaves m_keeps false, so only the scope
    // that recorded it clears the hold.
    if (m_hold.m_location) {
        return;
    }
    // Links of other kinds are not kept; the scope then does nothing at its end.
    auto uart = std::dynamic_pointer_cast<DataLinkUart>(link);
    if (!uart) {
        return;
    }
    m_hold.m_location = uart->getPortInfo().systemLocation;
    m_hold.m_link = std::move(uart);
    m_keeps = true;
}

UartLinkHold::Scope::~Scope() {
    if (m_keeps) {
        // Closes the port unless a connect took the link up again.
        m_hold.m_link.reset();
        m_hold.m_location.reset();
    }
}

std::shared_ptr<IDataLinkInterface> UartLinkHold::kept() const {
    return m_link;
}

ValueResult<std::shared_ptr<DataLinkUart>> UartLinkHold::connect(const SerialPortInfo& port,
                                                                  Baudrate::Item baudrate, Size streamSize,
                                                                  unsigned frameRate) {
    using R = ValueResult<std::shared_ptr<DataLinkUart>>;
    // Nothing kept, or another port: a fresh link is returned and not stored, so the kept link
    // stays as it was.
    if (!m_location || *m_location != port.systemLocation) {
        return DataLinkUart::createConnection(port, baudrate, streamSize, frameRate);
    }
    // Only the baudrate is changed on the kept link, so its stream size and frame rate must
    // already match the request.
    if (m_link && m_link->isOpened() && !m_link->isConnectionLost() && m_link->getStreamSize() == streamSize &&
        m_link->getFrameRate() == frameRate) {
        const VoidResult speed = m_link->setBaudrate(baudrate);
        if (!speed.isOk()) {
            return R::createFromError(speed);
        }
        m_link->dropPendingData();
        return m_link;
    }
    if (m_link) {
        // Its lock would refuse the new link.
        m_link->closeConnection();
        m_link.reset();
    }
    auto fresh = DataLinkUart::createConnection(port, baudrate, streamSize, frameRate);
    if (fresh.isOk()) {
        // The fresh link takes the kept one's place, so a later connect to this port in the same
        // scope reuses it.
        m_link = fresh.getValue();
    }
    return fresh;
}

} // namespace core::connection

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/Baudrate.h"
#include "core/ImageData.h"
#include "core/ValueResult.h"
#include "core/connection/IDataLinkInterface.h"
#include "core/connection/SerialPortInfo.h"

namespace core::connection {

class DataLinkUart;

// Keeps a UART link open while its core restarts, so that between a reset and the
// reconnect after it no other program can take the port. A connect to the kept
// link's port takes that link up again, at the rate asked, instead of opening the
// port anew, which the kept link's lock would refuse.
// One per camera model set; not thread-safe: the set's connection lock serialises it.
class UartLinkHold {
public:
    // Keeps `link` while the scope lasts when it is a UART link and nothing is kept
    // yet; a scope that finds a link kept leaves it to the scope that kept it.
    class Scope {
    public:
        Scope(UartLinkHold& hold, const std::shared_ptr<IDataLinkInterface>& link);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        UartLinkHold& m_hold;
        bool m_keeps = false;
    };

    // The kept link, or null.
    std::shared_ptr<IDataLinkInterface> kept() const;

    // On the kept port: the kept link when it is still open with this stream, set to
    // `baudrate` and with what came in meanwhile dropped, as a new link would start;
    // else a new link, kept in its place, once the old one has given the port up.
    // On any other port: a new link, not kept.
    ValueResult<std::shared_ptr<DataLinkUart>> connect(const SerialPortInfo& port, Baudrate::Item baudrate,
                                                       Size streamSize, unsigned frameRate);

private:
    // Set while a scope keeps the port, with the link that holds it, if any.
    std::optional<std::string> m_location;
    std::shared_ptr<DataLinkUart> m_link;
};

} // namespace core::connection

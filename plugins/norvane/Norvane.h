#pragma once

#include <memory>
#include <vector>

#include "core/Logging.h"
#include "core/connection/INorvane.h"

namespace core::connection {

// The plug-in object: lists the cameras the GigE SDK sees, gives GigE Vision cameras new
// IP settings and opens links. Stateless; it starts no thread and writes no log record.
class Norvane : public INorvane {
public:
    // Sets the plug-in's logging up on the host's filter object (once per load) and
    // makes a new plug-in object.
    static std::shared_ptr<INorvane> create(logging::ChannelFilters* filters);

    std::vector<EbusDevice> findDevices() override;
    VoidResult setIpAddress(const EbusDevice& device, const NetworkSettings& settings) override;
    // Port items outside 0..10 throw std::out_of_range; the host always passes 3.
    ValueResult<std::shared_ptr<IDataLinkWithBaudrateAndStreamSource>> createConnection(
        const EbusDevice& device, Baudrate::Item baudrate, EbusSerialPort serialPort, Size size,
        uint32_t frameRate) override;
};

} // namespace core::connection

#pragma once

#include <memory>
#include <optional>

#include "core/Baudrate.h"
#include "core/ValueResult.h"
#include "core/connection/IDataLinkInterface.h"
#include "core/connection/IStream.h"
#include "core/connection/SerialPortInfo.h"

namespace core::connection {

// What a camera model asks of whatever link it holds; each is empty or an error
// for a link that is not of the kind.
std::optional<SerialPortInfo> uartPortInfo(const IDataLinkInterface* link);
std::optional<Baudrate::Item> uartBaudrate(const IDataLinkInterface* link);
// "Stream source not available!" for a link without a stream.
ValueResult<std::shared_ptr<IStream>> linkStream(IDataLinkInterface* link);
ValueResult<std::shared_ptr<IStream>> linkOrCreateStream(IDataLinkInterface* link);

} // namespace core::connection

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/connection/TCSIPacket.h"

namespace python {

// One TCSI frame for Python: build requests and responses, check them, look inside.
// Not part of the module's own registration.
class TCSIPacket {
public:
    // The bytes as they are, unchecked.
    explicit TCSIPacket(const std::vector<uint8_t>& bytes) : m_packet(bytes) {}
    explicit TCSIPacket(const core::connection::TCSIPacket& packet) : m_packet(packet) {}

    static TCSIPacket createReadRequest(uint8_t packetId, uint32_t address, uint8_t length);
    static TCSIPacket createWriteRequest(uint8_t packetId, uint32_t address, const std::vector<uint8_t>& data);
    static TCSIPacket createFlashBurstStartRequest(uint8_t packetId, uint32_t address, uint32_t count);
    static TCSIPacket createFlashBurstEndRequest(uint8_t packetId, uint32_t address);
    static TCSIPacket createOkResponse(uint8_t packetId, uint32_t address, const std::vector<uint8_t>& data);
    static TCSIPacket createErrorResponse(uint8_t packetId, uint32_t address,
                                          core::connection::TCSIPacket::Status status);

    // The checks answer only yes or no; their messages are dropped.
    bool validate() const { return m_packet.validate().isOk(); }
    bool validateAsRequest() const { return m_packet.validateAsRequest().isOk(); }
    bool validateAsResponse(uint32_t address) const { return m_packet.validateAsResponse(address).isOk(); }
    bool validateAsOkResponse(uint32_t address, uint8_t expectedLength) const {
        return m_packet.validateAsOkResponse(address, expectedLength).isOk();
    }

    // std::runtime_error when the first 7 bytes announce no length.
    uint8_t getExpectedDataSize() const;
    // std::out_of_range on an empty frame.
    uint8_t getPacketId() const { return m_packet.getPacketId(); }
    const std::vector<uint8_t>& getPacketData() const { return m_packet.getPacketData(); }
    // Empty for frames of 8 bytes or fewer, which have no payload position.
    std::vector<uint8_t> getPayloadData() const;
    std::string toString() const { return m_packet.toString(); }

    // Without the registration guard: a second call fails.
    static void registerWrapper(const pybind11::module_& module);

private:
    core::connection::TCSIPacket m_packet;
};

} // namespace python

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <PvDevice.h>
#include <PvDeviceSerialPort.h>
#include <PvResult.h>

#include "core/Baudrate.h"
#include "core/ImageData.h"
#include "core/OwnerProcess.h"
#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/IDataLinkInterface.h"
#include "core/connection/INorvane.h"

namespace core::connection {

// Hears the SDK's notice that the device link dropped; the SDK calls it on a thread of its own.
class DataLinkEbusEventSink : public PvDeviceEventSink {
public:
    explicit DataLinkEbusEventSink(std::function<void()> onDisconnected) : m_onDisconnected(std::move(onDisconnected)) {}

    void OnLinkDisconnected(PvDevice* device) override;

private:
    std::function<void()> m_onDisconnected;
};

// Who a connected camera is, so that a stream reconnects to that camera and no other one
// that took its address: the MAC address when the record had one, otherwise its connection id.
struct EbusDeviceIdentity {
    std::optional<std::string> mac;
    std::string connectionID;
};

// The TCSI byte link over the serial port of a GigE camera's bridge, with the camera's image
// stream beside it. read, write and dropPendingData are called one at a time (the protocol
// engine holds its own mutex); isConnectionLost may be called from any thread.
// In a forked child the link is not open (its transfers find the connection lost), and
// closing or destroying it calls nothing of the SDK: its device, adapter and port are let
// go of untouched, since the SDK would close the parent's descriptors by their numbers (by
// then perhaps the child's own files) and wait for threads that the child does not have.
class DataLinkEbus : public IDataLinkWithBaudrateAndStreamSource {
public:
    class EbusStream;

    // Largest transfer; the engine takes its 8 bytes of framing off this.
    static constexpr size_t MAX_DATA_SIZE = 262;
    static constexpr std::chrono::milliseconds READ_PAUSE{10};

    // Connects the camera, opens the bridge port and sets its speed. The record's
    // connectionID is all that connecting needs.
    static ValueResult<std::shared_ptr<DataLinkEbus>> createConnection(const EbusDevice& device, Baudrate::Item baudrate,
                                                                       PvDeviceSerial port, Size streamSize,
                                                                       unsigned int frameRate);

    DataLinkEbus(Size streamSize, unsigned int frameRate);
    ~DataLinkEbus() override;
    DataLinkEbus(const DataLinkEbus&) = delete;
    DataLinkEbus& operator=(const DataLinkEbus&) = delete;

    bool isOpened() const override;
    void closeConnection() override;
    size_t getMaxDataSize() const override { return MAX_DATA_SIZE; }
    VoidResult read(std::span<uint8_t> data, const std::chrono::nanoseconds& timeout) override;
    VoidResult write(std::span<const uint8_t> data, const std::chrono::nanoseconds& timeout) override;
    void dropPendingData() override;
    bool isConnectionLost() const override { return m_connectionLost->load(); }
    ValueResult<Baudrate::Item> getBaudrate() const override;
    VoidResult setBaudrate(Baudrate::Item baudrate) override;
    ValueResult<std::shared_ptr<IStream>> getOrCreateStream() override;
    ValueResult<std::shared_ptr<IStream>> getStream() override;

    // "" for items the bridge has no entry for.
    static std::string baudrateToEbusName(Baudrate::Item baudrate);
    // Empty when the entry has no "Baud" followed by a decimal number.
    static std::optional<Baudrate::Item> ebusNameToBaudrate(std::string name);
    static VoidResult createErrorFromResult(const std::string& action, const PvResult& result);
    static VoidResult createNotOpenedError(const std::string& action);
    static void logError(const VoidResult& error, const std::string& extra);

private:
    void closeConnectionImpl();
    // In a forked child: lets go of the SDK's objects untouched; true there.
    bool leaveInherited();
    // The error of a transfer on a link that is not open; in a forked child the
    // connection counts as lost from then on.
    VoidResult notOpenedTransfer(const std::string& action);

    const OwnerProcess m_maker;
    std::shared_ptr<PvDevice> m_device;
    std::unique_ptr<PvDeviceAdapter> m_adapter;
    std::unique_ptr<PvDeviceSerialPort> m_serialPort;
    std::weak_ptr<EbusStream> m_stream;
    Size m_streamSize;
    unsigned int m_frameRate;
    EbusDeviceIdentity m_identity;
    // Shared with the sink, which touches nothing else of the link.
    std::shared_ptr<std::atomic<bool>> m_connectionLost = std::make_shared<std::atomic<bool>>(false);
    // Registered with m_device from the connect on and unregistered when the link closes;
    // the device's deleter holds it too, so it lives as long as any holder of the device.
    std::shared_ptr<DataLinkEbusEventSink> m_eventSink;
    bool m_sinkRegistered = false;
};

} // namespace core::connection

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PvApi.h"
#include "PvDeviceInfo.h"
#include "PvGenParameterArray.h"
#include "PvResult.h"

namespace ebusscript {
struct Camera;
class Backend;
}

class PvDevice;

// Notices of a device. The SDK calls them on a thread of its own.
class PV_API PvDeviceEventSink {
public:
    virtual ~PvDeviceEventSink();
    virtual void OnLinkDisconnected(PvDevice* device);
    virtual void OnLinkReconnected(PvDevice* device);
    virtual void OnEvent(PvDevice* device, uint16_t eventId, uint16_t channel, uint64_t blockId, uint64_t timestamp,
                         const void* data, uint32_t dataLength);
    virtual void OnEventGenICam(PvDevice* device, uint16_t eventId, uint16_t channel, uint64_t blockId,
                                uint64_t timestamp, void* data);
    virtual void OnCmdLinkRead(const void* buffer, int64_t address, int64_t length);
    virtual void OnCmdLinkWrite(const void* buffer, int64_t address, int64_t length);
};

// A connected device. Made by CreateAndConnect, released with Free.
class PV_API PvDevice {
public:
    // A connected device, or null; the outcome goes to `result` when given.
    static PvDevice* CreateAndConnect(const PvString& connectionId, PvResult* result);
    static PvDevice* CreateAndConnect(const PvDeviceInfo* info, PvResult* result);
    static void Free(PvDevice* device);

    virtual ~PvDevice();
    PvDevice(const PvDevice&) = delete;
    PvDevice& operator=(const PvDevice&) = delete;

    bool IsConnected() const { return m_connected.load(); }
    PvResult Disconnect();
    PvResult RegisterEventSink(PvDeviceEventSink* sink);
    PvResult UnregisterEventSink(PvDeviceEventSink* sink);
    // Owned by the device.
    PvGenParameterArray* GetParameters() { return &m_parameters; }
    uint32_t GetPayloadSize();
    PvResult StreamEnable(uint32_t channel = 0);
    PvResult StreamDisable(uint32_t channel = 0);

    // The scripted camera behind the device; for the layer itself.
    const std::shared_ptr<ebusscript::Camera>& GetCamera() const { return m_camera; }

protected:
    explicit PvDevice(std::shared_ptr<ebusscript::Camera> camera);

private:
    friend class ebusscript::Backend;
    static PvDevice* Connect(const std::string& connectionId, PvResult* result);
    static PvDevice* Make(const std::shared_ptr<ebusscript::Camera>& camera);
    std::shared_ptr<ebusscript::Camera> m_camera;
    PvGenParameterArray m_parameters;
    std::atomic<bool> m_connected{true};
    std::mutex m_sinksMutex;
    std::vector<PvDeviceEventSink*> m_sinks;
};

// A GigE Vision device.
class PV_API PvDeviceGEV : public PvDevice {
public:
    // Needs no connection: the device is addressed by its MAC address.
    static PvResult SetIPConfiguration(const PvString& mac, const PvString& ip, const PvString& subnetMask,
                                       const PvString& gateway);

    PvString GetIPAddress() const;
    PvResult NegotiatePacketSize(uint32_t channel = 0, uint32_t defaultPacketSize = 0);
    PvResult SetStreamDestination(const PvString& ip, uint16_t port, uint32_t channel = 0);

private:
    friend class PvDevice;
    explicit PvDeviceGEV(std::shared_ptr<ebusscript::Camera> camera);
};

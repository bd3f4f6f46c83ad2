/*
 * Implements the scripted SDK device. Each device wraps a backend Camera, is registered with the
 * Backend while it lives, records every call on that camera and returns outcomes taken from the
 * camera's scripted entry. Connect reads the entry's connect word to throw, fail, fail while still
 * returning a device, or succeed; Make picks PvDeviceGEV for GEV entries. Free deletes a device,
 * which removes it from the backend.
 */
#include "PvDevice.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "ScriptedBackend.h"

using ebusscript::Backend;
using ebusscript::Camera;

PvDeviceEventSink::~PvDeviceEventSink() = default;
void PvDeviceEventSink::OnLinkDisconnected(PvDevice*) {}
void PvDeviceEventSink::OnLinkReconnected(PvDevice*) {}
void PvDeviceEventSink::OnEvent(PvDevice*, uint16_t, uint16_t, uint64_t, uint64_t, const void*, uint32_t) {}
void PvDeviceEventSink::OnEventGenICam(PvDevice*, uint16_t, uint16_t, uint64_t, uint64_t, void*) {}
void PvDeviceEventSink::OnCmdLinkRead(const void*, int64_t, int64_t) {}
void PvDeviceEventSink::OnCmdLinkWrite(const void*, int64_t, int64_t) {}

// m_parameters is built from m_camera, which is declared before it and so is already set.
PvDevice::PvDevice(std::shared_ptr<Camera> camera) : m_camera(std::move(camera)), m_parameters(m_camera) {
    Backend::get().addDevice(this);
}

PvDevice::~PvDevice() {
    Backend::get().removeDevice(this);
}

PvDevice* PvDevice::CreateAndConnect(const PvString& connectionId, PvResult* result) {
    return Connect(connectionId.GetAscii(), result);
}

// A null info is refused here; otherwise both overloads go through Connect with a connection ID.
PvDevice* PvDevice::CreateAndConnect(const PvDeviceInfo* info, PvResult* result) {
    if (info == nullptr) {
        if (result != nullptr) {
            *result = PvResult(PvResult::Code::INVALID_PARAMETER, "no device information");
        }
        return nullptr;
    }
    return Connect(info->GetConnectionID().GetAscii(), result);
}

void PvDevice::Free(PvDevice* device) {
    delete device;
}

PvResult PvDevice::Disconnect() {
    m_camera->record("Disconnect");
    // Only the flag changes; IsConnected reports false afterwards.
    m_connected = false;
    return PvResult::Code::OK;
}

PvResult PvDevice::RegisterEventSink(PvDeviceEventSink* sink) {
    m_camera->record("RegisterEventSink");
    // A scripted failure returns before the sink is stored, leaving it unregistered.
    if (m_camera->entry->sinkFails) {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted event sink failure");
    }
    std::lock_guard lock(m_sinksMutex);
    m_sinks.push_back(sink);
    return PvResult::Code::OK;
}

PvResult PvDevice::UnregisterEventSink(PvDeviceEventSink* sink) {
    m_camera->record("UnregisterEventSink");
    // Waits for a notice that is being delivered.
    const auto notices = Backend::get().lockNotices();
    // Lock order: the backend's notices first, then the sinks mutex.
    std::lock_guard lock(m_sinksMutex);
    const auto found = std::find(m_sinks.begin(), m_sinks.end(), sink);
    // Removing an absent sink, or the same one twice, returns NOT_FOUND; only the first matching
    // entry is erased.
    if (found == m_sinks.end()) {
        return PvResult(PvResult::Code::NOT_FOUND, "sink not registered");
    }
    m_sinks.erase(found);
    return PvResult::Code::OK;
}

uint32_t PvDevice::GetPayloadSize() {
    return m_camera->entry->payload;
}

PvResult PvDevice::StreamEnable(uint32_t channel) {
    m_camera->record("StreamEnable " + std::to_string(channel));
    if (m_camera->entry->streamEnableFails) {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted stream enable failure");
    }
    return PvResult::Code::OK;
}

PvResult PvDevice::StreamDisable(uint32_t channel) {
    m_camera->record("StreamDisable " + std::to_string(channel));
    return PvResult::Code::OK;
}

PvDeviceGEV::PvDeviceGEV(std::shared_ptr<Camera> camera) : PvDevice(std::move(camera)) {}

PvResult PvDeviceGEV::SetIPConfiguration(const PvString& mac, const PvString& ip, const PvString& subnetMask,
                                         const PvString& gateway) {
    auto& backend = Backend::get();
    // The settings are recorded even when the scripted call fails.
    const bool fails = backend.script()->setIpFails;
    backend.recordIpConfiguration({mac.GetAscii(), ip.GetAscii(), subnetMask.GetAscii(), gateway.GetAscii()});
    if (fails) {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted IP configuration failure");
    }
    return PvResult::Code::OK;
}

PvString PvDeviceGEV::GetIPAddress() const {
    return PvString(GetCamera()->entry->ip);
}

PvResult PvDeviceGEV::NegotiatePacketSize(uint32_t channel, uint32_t defaultPacketSize) {
    GetCamera()->record("NegotiatePacketSize " + std::to_string(channel) + " " + std::to_string(defaultPacketSize));
    return PvResult::Code::OK;
}

PvResult PvDeviceGEV::SetStreamDestination(const PvString& ip, uint16_t port, uint32_t channel) {
    GetCamera()->record("SetStreamDestination " + std::string(ip.GetAscii()) + " " + std::to_string(port) + " " +
                        std::to_string(channel));
    return PvResult::Code::OK;
}

PvDevice* PvDevice::Make(const std::shared_ptr<Camera>& camera) {
    // Only GEV entries get a PvDeviceGEV; every other type gets a plain PvDevice, which
    // EbusStream's casts refuse.
    if (camera->entry->type == PvDeviceInfoTypeGEV) {
        return new PvDeviceGEV(camera);
    }
    return new PvDevice(camera);
}

// A connect word outside the listed ones gives a null device with an OK result.
PvDevice* PvDevice::Connect(const std::string& connectionId, PvResult* result) {
    PvResult outcome = PvResult::Code::OK;
    PvDevice* device = nullptr;
    const auto camera = Backend::get().camera(connectionId);
    if (!camera) {
        outcome = PvResult(PvResult::Code::NOT_FOUND, "no device with this connection id");
    } else {
        camera->record("Connect");
        const std::string& how = camera->entry->connect;
        // Both throws come after "Connect" is recorded and leave result unwritten.
        if (how == "throw") {
            throw std::runtime_error("scripted connect exception");
        }
        if (how == "throwother") {
            throw 7;
        }
        if (how == "fail") {
            outcome = PvResult(PvResult::Code::NETWORK_ERROR, "scripted connect failure");
        } else if (how == "faildevice") {
            outcome = PvResult(PvResult::Code::NETWORK_ERROR, "scripted connect failure");
            device = Make(camera);
        } else if (how == "ok") {
            device = Make(camera);
        }
    }
    if (result != nullptr) {
        *result = outcome;
    }
    return device;
}


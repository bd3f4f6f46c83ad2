/*
 * Runs one GigE camera's image stream through the SDK. createStream checks the inputs and builds
 * the object; startStream loads the configuration file for the wanted image type, restores it onto
 * the device (reconnecting if the link dropped), opens an SDK stream aimed at this host, starts a
 * buffer pipeline and acquisition, and only then records stream, pipeline and type in
 * m_streamData. readImageData takes one buffer from that pipeline and copies it out; stopStream
 * halts acquisition and drops the stream data. Whenever m_maker reports the object as inherited,
 * leaveInherited passes device, stream and pipeline to keepInherited so no later call uses them.
 */
#include "plugins/norvane/EbusStream.h"

#include <cstring>
#include <exception>
#include <string>

#include <PvConfigurationReader.h>
#include <PvGenParameterArray.h>
#include <PvSystem.h>

#include "core/Format.h"

namespace core::connection {

using Stream = DataLinkEbus::EbusStream;

namespace {

VoidResult failed(const std::string& general, const std::string& detail) {
    return VoidResult::createError(general, detail);
}

// The result code's name, such as "TIMEOUT"; most error details below are built from it.
std::string codeText(const PvResult& result) {
    return result.GetCodeString().GetAscii();
}

} // namespace

ValueResult<std::shared_ptr<Stream>> Stream::createStream(const std::shared_ptr<PvDevice>& device, Size size,
                                                          unsigned int frameRate,
                                                          const EbusDeviceIdentity& identity) {
    using Result = ValueResult<std::shared_ptr<Stream>>;
    // Both sides must be at least 1: a 0x480 size fails with detail "0x480".
    if (size.width < 1 || size.height < 1) {
        return Result::createError("Invalid stream size!", utils::format("{}x{}", size.width, size.height));
    }
    // A null device fails the same check; startStream and reconnect later rely on the device being
    // a PvDeviceGEV.
    if (!device || dynamic_cast<PvDeviceGEV*>(device.get()) == nullptr) {
        return Result::createError("Invalid device!", "device is not PvDeviceGEV");
    }
    return std::make_shared<Stream>(device, size, frameRate, identity);
}

Stream::EbusStream(const std::shared_ptr<PvDevice>& device, Size size, unsigned int frameRate,
                   const EbusDeviceIdentity& identity)
    : m_identity(identity), m_device(device), m_size(size), m_frameRate(frameRate) {}

// Outside the inherited case no stop happens here: members are destroyed in reverse order, so the
// stream data (pipeline, then stream) is released before the device.
Stream::~EbusStream() {
    leaveInherited();
}

void Stream::leaveInherited() {
    // Repeat calls find m_streamData and m_device already empty and pass nothing more on.
    if (!m_maker.isInherited()) {
        return;
    }
    if (m_streamData) {
        // Pipeline before stream, since the pipeline was built on the stream's raw pointer.
        keepInherited(std::move(m_streamData->pipeline));
        keepInherited(std::move(m_streamData->stream));
        m_streamData.reset();
    }
    keepInherited(std::move(m_device));
}

// Asking again for the running type returns OK at once; any other type tears the running stream
// down and builds a new one. A failure after the teardown leaves m_streamData empty, so isRunning
// turns false.
VoidResult Stream::startStream(ImageData::Type type) {
    if (m_maker.isInherited()) {
        leaveInherited();
        return failed("Unable to start stream!", "the device is the parent process's");
    }
    if (m_streamData && m_streamData->type == type) {
        return VoidResult::createOk();
    }
    if (m_device) {
        // The camera is told to stop sending before the old pipeline is dropped; neither result is
        // checked.
        m_device->GetParameters()->ExecuteCommand("AcquisitionStop");
        m_device->StreamDisable(0);
    }
    m_streamData.reset();

    std::string path;
    // PRE_IGC picks the mono14 file and POST_IGC the mono8 one; a folder "/opt/app" gives
    // "/opt/app//ebus_mono14.pvcfg". Any other type fails with its number as detail.
    switch (type) {
    case ImageData::PRE_IGC:
        path = m_folder + "//ebus_mono14.pvcfg";
        break;
    case ImageData::POST_IGC:
        path = m_folder + "//ebus_mono8.pvcfg";
        break;
    default:
        return failed("Unknown stream data type!", std::to_string(static_cast<int32_t>(type)));
    }
    PvConfigurationReader reader;
    // Loaded before the device is looked at, so a missing or malformed file is reported first.
    const PvResult loaded = reader.Load(PvString(path));
    if (loaded.IsFailure()) {
        return failed("Stream configuration error!", codeText(loaded));
    }

    if (!m_device) {
        return failed("Stream reconnect failed!", "Device is not PvDeviceGEV");
    }
    // reconnect replaces m_device, so the restore below goes to the new device.
    if (!m_device->IsConnected()) {
        const auto reconnected = reconnect();
        if (!reconnected.isOk()) {
            return reconnected;
        }
    }
    // Each device configuration in the file is restored in order and the first failure ends the
    // start; a file with none restores nothing.
    for (uint32_t index = 0; index < reader.GetDeviceCount(); ++index) {
        const PvResult restored = reader.Restore(index, m_device.get());
        if (!restored.IsOK()) {
            return failed("Stream configuration error!",
                          utils::format("{} - {}", codeText(restored), restored.GetDescription().GetAscii()));
        }
    }

    // Cast again because a reconnect may have replaced the device.
    auto* device = dynamic_cast<PvDeviceGEV*>(m_device.get());
    if (device == nullptr) {
        return failed("Stream reconnect failed!", "Device is not PvDeviceGEV");
    }
    PvResult opened;
    std::shared_ptr<PvStream> stream;
    // The shared_ptr frees the stream through PvStream::Free; a null stream and a failed outcome
    // both end the start.
    if (PvStream* made = PvStream::CreateAndOpen(device->GetIPAddress(), &opened)) {
        stream = std::shared_ptr<PvStream>(made, &PvStream::Free);
    }
    if (!stream || opened.IsFailure()) {
        return failed("Unable to open stream!", codeText(opened));
    }
    // After packet size negotiation, the camera is pointed at this host's local IP and port of the
    // opened stream, on channel 0.
    device->NegotiatePacketSize(0, 0);
    if (const auto* gev = dynamic_cast<PvStreamGEV*>(stream.get())) {
        device->SetStreamDestination(gev->GetLocalIPAddress(), gev->GetLocalPort(), 0);
    }

    // The pipeline gets the raw stream pointer, not ownership, so the stream's shared_ptr must
    // outlive it.
    auto pipeline = std::make_shared<PvPipeline>(stream.get());
    // Every failure from here on gives back what was built, pipeline first.
    const auto release = [&](const std::string& general, const std::string& detail) {
        pipeline.reset();
        stream.reset();
        return failed(general, detail);
    };
    pipeline->SetBufferCount(BUFFER_COUNT);
    // Each of the 16 buffers is as large as the payload the device reports after the restore.
    pipeline->SetBufferSize(m_device->GetPayloadSize());
    const PvResult started = pipeline->Start();
    if (started.IsFailure()) {
        return release("Unable to start stream!", utils::format("pipeline error: {}", codeText(started)));
    }
    // Pipeline started, then channel 0 enabled, then acquisition started, so buffers are waiting
    // before the first frame.
    const PvResult enabled = m_device->StreamEnable(0);
    if (enabled.IsFailure()) {
        return release("Unable to start stream!", utils::format("stream enable error: {}", codeText(enabled)));
    }
    // A missing node or one that is not a command fails the start.
    auto* command = dynamic_cast<PvGenCommand*>(m_device->GetParameters()->Get("AcquisitionStart"));
    if (command == nullptr) {
        return release("Unable to start stream!", "AcquisitionStart error");
    }
    const PvResult acquiring = command->Execute();
    if (acquiring.IsFailure()) {
        return release("Unable to start stream!", utils::format("start acquisition error: {} {}", codeText(acquiring),
                                                                acquiring.GetDescription().GetAscii()));
    }
    // StreamData copies both shared_ptrs, so they outlive the locals going out of scope here.
    m_streamData.emplace(stream, pipeline, type);
    return VoidResult::createOk();
}

// Drops the old device, searches every interface for a GigE device at the same IP that is also the
// same camera, and connects to the first match. On any failure m_device stays empty, so a later
// startStream fails at its null check.
VoidResult Stream::reconnect() {
    const auto* device = dynamic_cast<PvDeviceGEV*>(m_device.get());
    if (device == nullptr) {
        return failed("Stream reconnect failed!", "Device is not PvDeviceGEV");
    }
    // Copied before the reset, which may free the device the pointer refers to.
    const std::string ip = device->GetIPAddress().GetAscii();
    m_device.reset();

    PvSystem system;
    system.Find();
    // Only the camera this stream was made for: another one that took its address is no match.
    const auto sameCamera = [&](const PvDeviceInfoGEV& info) {
        // A known MAC decides alone; without one the connection ID must match.
        if (m_identity.mac) {
            return *m_identity.mac == info.GetMACAddress().GetAscii();
        }
        return m_identity.connectionID == info.GetConnectionID().GetAscii();
    };
    const PvDeviceInfo* chosen = nullptr;
    // Both loops stop at the first match.
    for (uint32_t i = 0; chosen == nullptr && i < system.GetInterfaceCount(); ++i) {
        const PvInterface* interface = system.GetInterface(i);
        if (interface == nullptr) {
            continue;
        }
        for (uint32_t d = 0; chosen == nullptr && d < interface->GetDeviceCount(); ++d) {
            const auto* info = dynamic_cast<const PvDeviceInfoGEV*>(interface->GetDeviceInfo(d));
            if (info != nullptr && ip == info->GetIPAddress().GetAscii() && sameCamera(*info)) {
                chosen = info;
            }
        }
    }
    if (chosen == nullptr) {
        return failed("Stream reconnect failed!", utils::format("Device with IP {} not found", ip));
    }
    PvResult result;
    PvDevice* connected = nullptr;
    // The SDK call may throw; std and other exceptions alike become error results.
    try {
        connected = PvDevice::CreateAndConnect(chosen, &result);
    } catch (const std::exception& exception) {
        return failed("Stream reconnect failed!", utils::format("Exception: {}", exception.what()));
    } catch (...) {
        return failed("Stream reconnect failed!", "Unknown exception");
    }
    std::shared_ptr<PvDevice> held;
    // Held at once, so a device that comes back with a failed result is still freed on return.
    if (connected != nullptr) {
        held = std::shared_ptr<PvDevice>(connected, &PvDevice::Free);
    }
    if (!held || result.IsFailure()) {
        return failed("Stream reconnect failed!", codeText(result));
    }
    m_device = std::move(held);
    return VoidResult::createOk();
}

// Calling it on a stopped stream returns OK. The pipeline is stopped only after the device has
// stopped sending.
VoidResult Stream::stopStream() {
    leaveInherited();
    if (!m_device || !m_device->IsConnected()) {
        return VoidResult::createOk();
    }
    if (auto* command = dynamic_cast<PvGenCommand*>(m_device->GetParameters()->Get("AcquisitionStop"))) {
        command->Execute();
    }
    m_device->StreamDisable(0);
    if (m_streamData) {
        m_streamData->pipeline->Stop();
        m_streamData.reset();
    }
    return VoidResult::createOk();
}

// Each call takes one buffer; every path that got one gives it back to the pipeline before
// returning, so the buffers stay in circulation.
VoidResult Stream::readImageData(ImageData& frame) {
    leaveInherited();
    if (!m_streamData) {
        return failed("Stream is not running!", "");
    }
    PvPipeline& pipeline = *m_streamData->pipeline;
    PvBuffer* buffer = nullptr;
    PvResult operation;
    // The call's own result and the buffer's operation result are checked separately.
    const PvResult retrieved = pipeline.RetrieveNextBuffer(&buffer, RETRIEVE_TIMEOUT_MS, &operation);
    if (!retrieved.IsOK() || buffer == nullptr) {
        if (buffer != nullptr) {
            pipeline.ReleaseBuffer(buffer);
        }
        return failed("Retrieve buffer error!", codeText(retrieved));
    }
    // Nothing would ever update a pending block: it counts as failed, and the buffer goes back.
    if (!operation.IsOK()) {
        pipeline.ReleaseBuffer(buffer);
        return failed("Retrieve buffer error!", codeText(operation));
    }
    const uint32_t size = buffer->GetSize();
    // A nonzero size with no data is refused; a zero size gives a valid empty frame.
    if (size > 0 && buffer->GetDataPointer() == nullptr) {
        pipeline.ReleaseBuffer(buffer);
        return failed("Retrieve buffer error!", "empty buffer");
    }
    frame.type = m_streamData->type;
    // A 307200-byte buffer resizes frame.data to 307200 bytes and copies them; a 0-byte one
    // empties it without memcpy.
    frame.data.resize(size);
    if (size > 0) {
        std::memcpy(frame.data.data(), buffer->GetDataPointer(), size);
    }
    pipeline.ReleaseBuffer(buffer);
    return VoidResult::createOk();
}

} // namespace core::connection

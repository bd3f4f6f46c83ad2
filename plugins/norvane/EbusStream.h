#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <PvDevice.h>
#include <PvPipeline.h>
#include <PvStream.h>

#include "core/ImageData.h"
#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/IStream.h"
#include "plugins/norvane/DataLinkEbus.h"

namespace core::connection {

// The raw frames of a GigE camera. No thread and no lock: callers run one operation at a
// time. Users own the stream; the link keeps only a weak reference.
// In a forked child the stream is not running and cannot start; stopping or destroying it
// lets go of the SDK's device, stream and pipeline untouched, as the link does its own.
class DataLinkEbus::EbusStream : public IStream {
public:
    static constexpr uint32_t BUFFER_COUNT = 16;
    static constexpr uint32_t RETRIEVE_TIMEOUT_MS = 1000;

    // No SDK call: checks the size and that the device is a GigE Vision one.
    static ValueResult<std::shared_ptr<EbusStream>> createStream(const std::shared_ptr<PvDevice>& device, Size size,
                                                                 unsigned int frameRate,
                                                                 const EbusDeviceIdentity& identity = {});

    EbusStream(const std::shared_ptr<PvDevice>& device, Size size, unsigned int frameRate,
               const EbusDeviceIdentity& identity = {});
    ~EbusStream() override;
    EbusStream(const EbusStream&) = delete;
    EbusStream& operator=(const EbusStream&) = delete;

    VoidResult startStream(ImageData::Type type) override;
    // Leaves a stream on an absent or disconnected device as it is.
    VoidResult stopStream() override;
    // Kept as given; the file names bring their own "//".
    void setPathToExecutableFolder(const std::string& folder) override { m_folder = folder; }
    bool isRunning() const override { return m_streamData.has_value() && !m_maker.isInherited(); }
    // Waits at most 1000 ms for a buffer, then copies it once into the frame.
    VoidResult readImageData(ImageData& frame) override;
    Size getInputStreamSize() const override { return m_size; }

private:
    // Released pipeline first, stream second (reverse of declaration).
    struct StreamData {
        StreamData(const std::shared_ptr<PvStream>& sdkStream, const std::shared_ptr<PvPipeline>& sdkPipeline,
                   ImageData::Type dataType)
            : stream(sdkStream), pipeline(sdkPipeline), type(dataType) {}

        std::shared_ptr<PvStream> stream;
        std::shared_ptr<PvPipeline> pipeline;
        ImageData::Type type;
    };

    VoidResult reconnect();
    // In a forked child: lets go of the SDK's objects untouched.
    void leaveInherited();

    const OwnerProcess m_maker;
    EbusDeviceIdentity m_identity;
    std::shared_ptr<PvDevice> m_device;
    Size m_size;
    unsigned int m_frameRate;
    std::optional<StreamData> m_streamData;
    std::string m_folder;
};

} // namespace core::connection

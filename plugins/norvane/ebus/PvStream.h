/*
 * A stream keeps a shared pointer to its scripted camera, which PvPipeline picks up through
 * GetCamera. CreateAndOpen allocates a PvStreamGEV and Free deletes it.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "PvApi.h"
#include "PvResult.h"

namespace ebusscript {
struct Camera;
}

// A receiving stream of a GigE Vision device. Made by CreateAndOpen, released with Free.
class PV_API PvStream {
public:
    // Returns null on failure; result, when not null, receives the outcome either way.
    static PvStream* CreateAndOpen(const PvString& deviceIp, PvResult* result);
    static void Free(PvStream* stream);

    virtual ~PvStream();
    PvStream(const PvStream&) = delete;
    PvStream& operator=(const PvStream&) = delete;

    // A pipeline copies this pointer, so the camera stays alive as long as the pipeline does, even
    // after the stream is freed.
    const std::shared_ptr<ebusscript::Camera>& GetCamera() const { return m_camera; }

protected:
    explicit PvStream(std::shared_ptr<ebusscript::Camera> camera) : m_camera(std::move(camera)) {}

private:
    std::shared_ptr<ebusscript::Camera> m_camera;
};

class PV_API PvStreamGEV : public PvStream {
public:
    PvString GetLocalIPAddress() const;
    uint16_t GetLocalPort() const { return m_localPort; }

private:
    friend class PvStream;
    PvStreamGEV(std::shared_ptr<ebusscript::Camera> camera, uint16_t localPort);
    uint16_t m_localPort;
};

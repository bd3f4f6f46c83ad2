#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "PvApi.h"
#include "PvResult.h"

class PvStream;

namespace ebusscript {
struct PipelineState;
}

// One received block. Its bytes stay valid until the buffer is released.
class PV_API PvBuffer {
public:
    const uint8_t* GetDataPointer() const { return m_data; }
    uint32_t GetSize() const { return m_size; }

private:
    friend struct ebusscript::PipelineState;
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    bool m_outstanding = false;
};

// Buffers of a stream. Retrieved buffers go back with ReleaseBuffer.
class PV_API PvPipeline {
public:
    explicit PvPipeline(PvStream* stream);
    ~PvPipeline();
    PvPipeline(const PvPipeline&) = delete;
    PvPipeline& operator=(const PvPipeline&) = delete;

    void SetBufferCount(uint32_t count);
    void SetBufferSize(uint32_t size);
    PvResult Start();
    PvResult Stop();
    bool IsStarted() const;
    // The call's outcome; the block's own outcome goes to `operationResult`. timeoutMs in ms.
    PvResult RetrieveNextBuffer(PvBuffer** buffer, uint32_t timeoutMs, PvResult* operationResult);
    PvResult ReleaseBuffer(PvBuffer* buffer);

private:
    std::unique_ptr<ebusscript::PipelineState> m_state;
};

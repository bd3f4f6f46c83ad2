/*
 * Opens streams on scripted GigE Vision cameras and runs a pipeline that hands out frames loaded
 * from the files an entry's frames= setting names. PipelineState holds those frames, a fixed pool
 * of PvBuffer slots and the retrieval counters. Start loads the frames and sizes the pool,
 * RetrieveNextBuffer points a free slot at the next frame in turn, and ReleaseBuffer frees the
 * slot. The process-wide Backend counts outstanding buffers across all pipelines, and the pipeline
 * destructor subtracts whatever it still holds.
 */
#include "PvStream.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "PvPipeline.h"
#include "ScriptedBackend.h"

using ebusscript::Backend;

PvStream* PvStream::CreateAndOpen(const PvString& deviceIp, PvResult* result) {
    PvResult outcome = PvResult::Code::OK;
    PvStream* stream = nullptr;
    // The lookup goes by IP address only; cameraByIp prefers the camera of a connected PvDevice
    // over making one from the script.
    const auto camera = Backend::get().cameraByIp(deviceIp.GetAscii());
    if (!camera) {
        outcome = PvResult(PvResult::Code::NOT_FOUND, "no device with this IP address");
    } else {
        camera->record("StreamOpen " + std::string(deviceIp.GetAscii()));
        if (camera->entry->streamOpenFails) {
            outcome = PvResult(PvResult::Code::NETWORK_ERROR, "scripted stream open failure");
        } else {
            // Each successful open takes the backend's next port number, so consecutive streams
            // report different ports; a failed open leaves the counter alone.
            stream = new PvStreamGEV(camera, Backend::get().nextLocalPort++);
        }
    }
    // result is optional; when it is null, a null return is the only sign of failure.
    if (result != nullptr) {
        *result = outcome;
    }
    return stream;
}

void PvStream::Free(PvStream* stream) {
    delete stream;
}

PvStream::~PvStream() = default;

PvStreamGEV::PvStreamGEV(std::shared_ptr<ebusscript::Camera> camera, uint16_t localPort)
    : PvStream(std::move(camera)), m_localPort(localPort) {}

PvString PvStreamGEV::GetLocalIPAddress() const {
    // The loopback address, whatever the camera.
    return "127.0.0.1";
}

namespace ebusscript {

// Frames come from the script's raw files, loaded once at the start. A buffer hands out a
// frame's bytes without copying them, so a reader measures its own copy alone.
struct PipelineState {
    std::shared_ptr<Camera> camera;
    uint32_t bufferCount = 16;
    uint32_t bufferSize = 0;
    bool started = false;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<PvBuffer> buffers;
    size_t nextFrame = 0;
    size_t retrievals = 0;

    // A directory contributes its regular files in sorted path order, and any other name is tried
    // as a file; unopenable files are skipped, so frames can end up empty. With frames=a,dir and
    // dir holding 2.raw and 1.raw, the order is a, dir/1.raw, dir/2.raw.
    void loadFrames() {
        frames.clear();
        std::vector<std::filesystem::path> files;
        for (const auto& name : camera->entry->frames) {
            std::error_code error;
            if (std::filesystem::is_directory(name, error)) {
                std::vector<std::filesystem::path> inFolder;
                for (const auto& item : std::filesystem::directory_iterator(name, error)) {
                    if (item.is_regular_file()) {
                        inFolder.push_back(item.path());
                    }
                }
                std::sort(inFolder.begin(), inFolder.end());
                files.insert(files.end(), inFolder.begin(), inFolder.end());
            } else {
                files.emplace_back(name);
            }
        }
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            if (in) {
                frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
    }

    uint32_t outstanding() const {
        return static_cast<uint32_t>(
            std::count_if(buffers.begin(), buffers.end(), [](const PvBuffer& b) { return b.m_outstanding; }));
    }

    // Takes the first free slot, or returns null when all bufferCount slots are out, which
    // RetrieveNextBuffer reports as a time-out. The slot points into frames without copying, so
    // its bytes stay valid until a later Start reloads the frames.
    PvBuffer* hand(size_t frameIndex) {
        for (auto& buffer : buffers) {
            if (!buffer.m_outstanding) {
                const auto& frame = frames[frameIndex];
                buffer.m_data = frame.data();
                buffer.m_size = static_cast<uint32_t>(frame.size());
                buffer.m_outstanding = true;
                ++Backend::get().outstandingBuffers;
                return &buffer;
            }
        }
        return nullptr;
    }

    // Accepts only a pointer to one of this pipeline's own slots that is currently out; a second
    // release or a foreign pointer returns false and leaves the backend count unchanged.
    bool release(PvBuffer* buffer) {
        for (auto& own : buffers) {
            if (&own == buffer && own.m_outstanding) {
                own.m_outstanding = false;
                --Backend::get().outstandingBuffers;
                return true;
            }
        }
        return false;
    }
};

} // namespace ebusscript

// A null stream leaves camera empty, and Start then refuses with NOT_INITIALIZED.
PvPipeline::PvPipeline(PvStream* stream) : m_state(std::make_unique<ebusscript::PipelineState>()) {
    if (stream != nullptr) {
        m_state->camera = stream->GetCamera();
    }
}

PvPipeline::~PvPipeline() {
    // Buffers that were never released are taken off the process-wide count here, so the count
    // does not keep them after the pipeline is gone.
    Backend::get().outstandingBuffers -= m_state->outstanding();
}

void PvPipeline::SetBufferCount(uint32_t count) {
    // The count is fixed once started; the pool is sized from it only in Start.
    if (!m_state->started) {
        m_state->bufferCount = count;
    }
}

void PvPipeline::SetBufferSize(uint32_t size) {
    // Zero means no size check; otherwise an "ok" block larger than this is flagged
    // BUFFER_TOO_SMALL when retrieved.
    m_state->bufferSize = size;
}

PvResult PvPipeline::Start() {
    if (!m_state->camera) {
        return PvResult(PvResult::Code::NOT_INITIALIZED, "pipeline has no stream");
    }
    m_state->camera->record("PipelineStart");
    // The scripted failure is checked before the started check, so a failing entry makes every
    // Start fail, a repeated one included.
    if (m_state->camera->entry->pipelineFails) {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted pipeline failure");
    }
    if (m_state->started) {
        return PvResult(PvResult::Code::STATE_ERROR, "pipeline already started");
    }
    // Reloading here and refilling the pool means a restart rereads the files and begins with
    // every slot free.
    m_state->loadFrames();
    m_state->buffers.assign(m_state->bufferCount, PvBuffer());
    m_state->started = true;
    return PvResult::Code::OK;
}

PvResult PvPipeline::Stop() {
    if (!m_state->started) {
        return PvResult(PvResult::Code::STATE_ERROR, "pipeline not started");
    }
    m_state->camera->record("PipelineStop");
    // Buffers still out stay out and still need releasing.
    m_state->started = false;
    return PvResult::Code::OK;
}

bool PvPipeline::IsStarted() const {
    return m_state->started;
}

PvResult PvPipeline::RetrieveNextBuffer(PvBuffer** buffer, uint32_t timeoutMs, PvResult* operationResult) {
    if (buffer != nullptr) {
        *buffer = nullptr;
    }
    if (buffer == nullptr || !m_state->started) {
        return PvResult(PvResult::Code::STATE_ERROR, "pipeline not started");
    }
    auto& state = *m_state;
    const auto& outcomes = state.camera->entry->buffers;
    // The entry's buffers= list gives one outcome per retrieval, and its last item repeats; with
    // "ok,fail" the first call is ok and every later one fails.
    const std::string& outcome = outcomes[std::min(state.retrievals, outcomes.size() - 1)];
    // Counted even when the call then times out, so a "missing" outcome still uses up its place in
    // the list.
    ++state.retrievals;
    PvBuffer* handed = nullptr;
    if (outcome != "missing" && !state.frames.empty()) {
        handed = state.hand(state.nextFrame % state.frames.size());
    }
    // A "missing" outcome, no loaded frames, or no free slot all look like a time-out, and the
    // call first sleeps the full timeoutMs.
    if (handed == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return PvResult(PvResult::Code::TIMEOUT, "no buffer within the time-out");
    }
    // Frames advance only when one is handed out and wrap around the loaded set; with 3 frames,
    // the fourth buffer handed out shows frame 0 again.
    ++state.nextFrame;
    PvResult blockResult = PvResult::Code::OK;
    // Failed and pending blocks still hand out a buffer, and the call itself returns OK; only
    // operationResult carries the block's outcome, so the caller must release the buffer either
    // way.
    if (outcome == "fail") {
        blockResult = PvResult(PvResult::Code::MISSING_PACKETS, "scripted failed block");
    } else if (outcome == "pending") {
        blockResult = PvResult(PvResult::Code::PENDING, "scripted pending block");
    } else if (state.bufferSize != 0 && handed->GetSize() > state.bufferSize) {
        blockResult = PvResult(PvResult::Code::BUFFER_TOO_SMALL, "frame larger than the buffer");
    }
    if (operationResult != nullptr) {
        *operationResult = blockResult;
    }
    *buffer = handed;
    return PvResult::Code::OK;
}

PvResult PvPipeline::ReleaseBuffer(PvBuffer* buffer) {
    if (!m_state->release(buffer)) {
        return PvResult(PvResult::Code::INVALID_PARAMETER, "buffer not retrieved from this pipeline");
    }
    return PvResult::Code::OK;
}

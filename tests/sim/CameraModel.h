#pragma once

#include "tests/sim/FileStore.h"
#include "tests/sim/Personality.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace sim {

// The register/file half of the camera: what one request does to the camera's memory, flash,
// file store and bus, and what it answers. No I/O and no faults: those are the front end's.
// Not thread-safe: the camera serialises calls.
class CameraModel {
public:
    struct Answer {
        uint8_t status = 0;           // wire::status
        std::vector<uint8_t> payload; // empty unless status is OK
    };

    explicit CameraModel(const Personality& personality);

    // Carries out one well-formed request and says what to answer; the answer echoes the
    // request's address field.
    Answer handle(uint8_t command, uint32_t address, std::span<const uint8_t> payload);

    // Whether a read of these bytes would be carried out (regions and access sizes).
    bool readable(uint32_t address, uint32_t size) const;

    // The map that requests are checked against; the memory's content stays, so bytes of a
    // region left out come back when it returns.
    void setRegions(std::vector<Region> regions);
    const std::vector<Region>& regions() const { return m_regions; }
    // Every byte outside flash goes back to its power-on content (fill and initial bytes).
    void restoreDefaults();

    std::vector<uint8_t> peek(uint32_t address, uint32_t size) const;
    bool poke(uint32_t address, std::span<const uint8_t> bytes);
    uint32_t statusWord() const;
    void setStatusWord(uint32_t value);
    bool isBurstOpen() const { return m_burst.has_value(); }
    // Forgets an unfinished burst, as a restarting core does.
    void abortBurst() {
        m_burst.reset();
        m_endedBurst.reset();
    }

    FileStore& files() { return m_files; }
    const FileStore& files() const { return m_files; }

    std::vector<uint8_t> busPeek(uint32_t busAddress, uint32_t offset, uint32_t size) const;
    bool busPoke(uint32_t busAddress, uint32_t offset, std::span<const uint8_t> bytes);

private:
    static constexpr uint32_t PAGE_SIZE = 4096;

    struct Burst {
        uint32_t start = 0;
        uint64_t size = 0;     // bytes announced by the burst start
        uint64_t written = 0;  // bytes received in order
        uint32_t lastAddress = 0;
        uint32_t lastSize = 0; // a resent last packet is taken again
    };

    const Region* findRegion(uint64_t first, uint64_t size) const;
    // The region of the access's first byte when the access keeps to the access sizes and
    // kinds, or null with the status to answer.
    const Region* checkAccess(uint32_t address, uint64_t size, bool write, uint8_t& status) const;
    uint8_t byteAt(uint32_t address) const;
    void storeByte(uint32_t address, uint8_t value);

    Answer read(uint32_t address, std::span<const uint8_t> payload) const;
    Answer write(uint32_t address, std::span<const uint8_t> payload);
    Answer burstStart(uint32_t address, std::span<const uint8_t> payload);
    Answer burstEnd(uint32_t address);
    Answer busRead(uint32_t busAddress, std::span<const uint8_t> payload) const;
    Answer busWrite(uint32_t busAddress, std::span<const uint8_t> payload);
    Answer file(uint8_t command, uint32_t address, std::span<const uint8_t> payload);

    std::vector<Region> m_regions;
    std::vector<InitialBytes> m_initialBytes;
    uint32_t m_statusAddress;
    std::unordered_map<uint32_t, std::array<uint8_t, PAGE_SIZE>> m_pages;
    std::optional<Burst> m_burst;
    std::optional<uint32_t> m_endedBurst; // start of the burst the last end closed
    FileStore m_files;
    std::map<uint32_t, std::vector<uint8_t>> m_bus;
};

} // namespace sim

/*
 * Models a camera's memory and how it answers wire commands. Memory is laid out as the
 * Personality's regions. A byte never stored reads as its region's fill. The first store into a
 * PAGE_SIZE page copies that page's current bytes into m_pages, which from then on overrides the
 * fill. handle sends each command to read, write, flash burst, bus or file handlers, each
 * returning a status and a payload. Flash regions accept writes only between burstStart and
 * burstEnd, and only in sequence. Bus devices are byte vectors keyed by bus address, and file
 * commands go to m_files.
 */
#include "tests/sim/CameraModel.h"

#include "tests/sim/WireFrame.h"

namespace sim {

namespace st = wire::status;
namespace cmd = wire::command;

namespace {

CameraModel::Answer status(uint8_t code) {
    return {code, {}};
}

// Takes up to four bytes, lowest first; missing bytes stay 0. For example, {0x01, 0x02} gives
// 0x0201.
uint32_t littleEndian(std::span<const uint8_t> bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i) {
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

} // namespace

// Initial bytes are poked before the status word is set, so the status value wins over any initial
// bytes at its address. Each bus device starts as zeros of its size.
CameraModel::CameraModel(const Personality& personality)
    : m_regions(personality.regions), m_initialBytes(personality.initialBytes),
      m_statusAddress(personality.statusAddress),
      m_files(personality.fileSystemBlockSize, personality.fileSystemBlockCount) {
    for (const auto& initial : personality.initialBytes) {
        poke(initial.address, initial.bytes);
    }
    setStatusWord(personality.statusValue);
    for (const auto& device : personality.busDevices) {
        m_bus[device.busAddress].assign(device.size, 0);
    }
}

const Region* CameraModel::findRegion(uint64_t first, uint64_t size) const {
    // last is inclusive, and size 0 is treated as one byte; for example, 0x100 with size 4 gives
    // 0x103. Only a region holding the whole span is returned.
    const uint64_t last = first + (size == 0 ? 0 : size - 1);
    for (const auto& region : m_regions) {
        if (first >= region.first && last <= region.last) {
            return &region;
        }
    }
    return nullptr;
}

const Region* CameraModel::checkAccess(uint32_t address, uint64_t size, bool write, uint8_t& result) const {
    // Defaults to WRONG_ADDRESS, so each early return without its own code below reports that.
    result = st::WRONG_ADDRESS;
    const Region* first = findRegion(address, 1);
    if (first == nullptr) {
        return nullptr;
    }
    // A minAccess of 0 is taken as 1. With a minimum of 4, address 0x102 is a wrong address and
    // size 6 is a wrong argument count. maxAccess is checked against the first region only.
    const uint32_t minimum = first->minAccess == 0 ? 1 : first->minAccess;
    if (address % minimum != 0) {
        return nullptr;
    }
    if (size == 0 || size % minimum != 0 || size > first->maxAccess) {
        result = st::WRONG_ARGUMENT_COUNT;
        return nullptr;
    }
    // Computed in 64 bits, so a span running past 0xFFFFFFFF is caught here as a wrong address
    // instead of wrapping.
    const uint64_t last = uint64_t{address} + size - 1;
    if (last > UINT32_MAX) {
        return nullptr;
    }
    // An access may run on into the next regions when they take the same access sizes: the
    // host's map may draw one descriptor over several of ours.
    for (const Region* region = first;;) {
        // A write fails if any covered region is read-only, or if its flash kind differs from the
        // first region's. One write therefore never mixes flash with other memory.
        if (write && (region->kind == RegionKind::ReadOnly ||
                      (region->kind == RegionKind::Flash) != (first->kind == RegionKind::Flash))) {
            return nullptr;
        }
        if (region->last >= last) {
            break;
        }
        // The next region must start at the very next address; a gap or a region with different
        // access sizes ends the check with a failure.
        region = findRegion(uint64_t{region->last} + 1, 1);
        if (region == nullptr || region->minAccess != first->minAccess || region->maxAccess != first->maxAccess) {
            return nullptr;
        }
    }
    result = st::OK;
    return first;
}

bool CameraModel::readable(uint32_t address, uint32_t size) const {
    uint8_t result = st::OK;
    return checkAccess(address, size, false, result) != nullptr;
}

void CameraModel::setRegions(std::vector<Region> regions) {
    m_regions = std::move(regions);
}

void CameraModel::restoreDefaults() {
    // Drops every stored page whose first address is not in a flash region, so those bytes fall
    // back to their fill. Then only the initial bytes outside flash are put back, so flash
    // contents survive.
    std::erase_if(m_pages, [this](const auto& page) {
        const Region* region = findRegion(uint64_t{page.first} * PAGE_SIZE, 1);
        return region == nullptr || region->kind != RegionKind::Flash;
    });
    for (const auto& initial : m_initialBytes) {
        const Region* region = findRegion(initial.address, 1);
        if (region != nullptr && region->kind != RegionKind::Flash) {
            poke(initial.address, initial.bytes);
        }
    }
}

uint8_t CameraModel::byteAt(uint32_t address) const {
    // A stored page wins. Otherwise the byte is the region's fill, or 0 outside every region.
    if (const auto page = m_pages.find(address / PAGE_SIZE); page != m_pages.end()) {
        return page->second[address % PAGE_SIZE];
    }
    const Region* region = findRegion(address, 1);
    return region == nullptr ? 0 : region->fill;
}

void CameraModel::storeByte(uint32_t address, uint8_t value) {
    auto page = m_pages.find(address / PAGE_SIZE);
    if (page == m_pages.end()) {
        // The new page is seeded from byteAt so that its other bytes keep their fill values, not
        // zeros.
        std::array<uint8_t, PAGE_SIZE> bytes{};
        const uint32_t base = address - address % PAGE_SIZE;
        for (uint32_t i = 0; i < PAGE_SIZE; ++i) {
            bytes[i] = byteAt(base + i);
        }
        page = m_pages.emplace(address / PAGE_SIZE, bytes).first;
    }
    page->second[address % PAGE_SIZE] = value;
}

std::vector<uint8_t> CameraModel::peek(uint32_t address, uint32_t size) const {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = byteAt(address + i); // wraps at the top like the address counter would
    }
    return bytes;
}

bool CameraModel::poke(uint32_t address, std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return true;
    }
    // The span may not pass the top of the address space. For example, 0xFFFFFFFE with 3 bytes
    // ends at 0x100000000 and is refused.
    if (uint64_t{address} + bytes.size() - 1 > UINT32_MAX) {
        return false;
    }
    // A span inside one region is checked once: a region scan per byte made a power-on
    // table of megabytes take long enough to delay the answers around a reset.
    if (findRegion(address, bytes.size()) == nullptr) {
        // A span crossing several regions is still accepted if every byte lies in some region. One
        // byte outside fails the whole poke before anything is stored. Region kinds and access
        // sizes are not checked here.
        for (uint64_t i = 0; i < bytes.size(); ++i) {
            if (findRegion(address + i, 1) == nullptr) {
                return false;
            }
        }
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        storeByte(static_cast<uint32_t>(address + i), bytes[i]);
    }
    return true;
}

uint32_t CameraModel::statusWord() const {
    // Whatever bytes are stored at m_statusAddress, read least significant first.
    return littleEndian(peek(m_statusAddress, 4));
}

void CameraModel::setStatusWord(uint32_t value) {
    // Stored lowest byte first, matching how statusWord reads it.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    poke(m_statusAddress, bytes);
}

CameraModel::Answer CameraModel::handle(uint8_t command, uint32_t address, std::span<const uint8_t> payload) {
    switch (command) {
    case cmd::READ: return read(address, payload);
    case cmd::WRITE: return write(address, payload);
    case cmd::BURST_START: return burstStart(address, payload);
    case cmd::BURST_END: return payload.empty() ? burstEnd(address) : status(st::WRONG_ARGUMENT_COUNT);
    case cmd::BUS_READ: return busRead(address, payload);
    case cmd::BUS_WRITE: return busWrite(address, payload);
    default: break;
    }
    // Any code from FILE_OPEN through FILE_FS_STAT goes to file(), which answers UNKNOWN_COMMAND
    // for codes it has no case for.
    if (command >= cmd::FILE_OPEN && command <= cmd::FILE_FS_STAT) {
        return file(command, address, payload);
    }
    return status(st::UNKNOWN_COMMAND);
}

CameraModel::Answer CameraModel::read(uint32_t address, std::span<const uint8_t> payload) const {
    // The one payload byte is the read length, so a read asks for at most 255 bytes.
    if (payload.size() != 1) {
        return status(st::WRONG_ARGUMENT_COUNT);
    }
    uint8_t result = st::OK;
    if (checkAccess(address, payload[0], false, result) == nullptr) {
        return status(result);
    }
    return {st::OK, peek(address, payload[0])};
}

CameraModel::Answer CameraModel::write(uint32_t address, std::span<const uint8_t> payload) {
    uint8_t result = st::OK;
    const Region* region = checkAccess(address, payload.size(), true, result);
    if (region == nullptr) {
        return status(result);
    }
    if (region->kind == RegionKind::Flash) {
        if (!m_burst) {
            return status(st::FLASH_BURST_ERROR);
        }
        Burst& burst = *m_burst;
        // A write with the same address and size as the last accepted one is a resend: it is
        // stored again without advancing. For example, after start 0x1000 with size 256, 64 bytes
        // at 0x1000 advance written to 64. The same write again stays at 64, and 64 bytes at
        // 0x1040 bring it to 128.
        const bool resent = burst.lastSize != 0 && address == burst.lastAddress && payload.size() == burst.lastSize;
        if (!resent) {
            // A new write must continue exactly where the burst has reached and must not pass its
            // declared size.
            if (uint64_t{address} != burst.start + burst.written || burst.written + payload.size() > burst.size) {
                return status(st::FLASH_BURST_ERROR);
            }
            burst.written += payload.size();
            burst.lastAddress = address;
            burst.lastSize = static_cast<uint32_t>(payload.size());
        }
    }
    // Writes outside flash come straight here once checkAccess accepts them.
    poke(address, payload);
    return status(st::OK);
}

CameraModel::Answer CameraModel::burstStart(uint32_t address, std::span<const uint8_t> payload) {
    if (payload.size() != 4) {
        return status(st::WRONG_ARGUMENT_COUNT);
    }
    // The count is big-endian, and the burst size is count times the region's minimum access; for
    // example, 64 at minimum 4 gives 256 bytes.
    const uint32_t count = (uint32_t{payload[0]} << 24) | (uint32_t{payload[1]} << 16) |
                           (uint32_t{payload[2]} << 8) | payload[3];
    const Region* region = findRegion(address, 1);
    if (region == nullptr) {
        return status(st::WRONG_ADDRESS);
    }
    const uint32_t minimum = region->minAccess == 0 ? 1 : region->minAccess;
    const uint64_t size = uint64_t{count} * minimum;
    // The end of the flash sector holding address. With a sector size of 4096, address 0x1F00
    // gives 0x2000, and the burst may not cross it.
    const uint64_t sectorEnd = (uint64_t{address} / FLASH_SECTOR_SIZE + 1) * FLASH_SECTOR_SIZE;
    // A new start replaces an unfinished burst: the host sends a failed sector again this way.
    m_burst.reset();
    // The reset above runs first, so a refused start also drops any unfinished burst.
    if (region->kind != RegionKind::Flash || address % minimum != 0 || count == 0 ||
        address + size > sectorEnd || address + size - 1 > region->last) {
        return status(st::FLASH_BURST_ERROR);
    }
    m_burst = Burst{address, size, 0, 0, 0};
    // Only the end of the newest completed burst may be repeated.
    m_endedBurst.reset();
    return status(st::OK);
}

CameraModel::Answer CameraModel::burstEnd(uint32_t address) {
    if (!m_burst) {
        // The host sends the end again when the answer to the first one was lost.
        return status(m_endedBurst == address ? st::OK : st::FLASH_BURST_ERROR);
    }
    // Copied before the reset, so any end closes the burst, even one answered with an error.
    const Burst burst = *m_burst;
    m_burst.reset();
    // The end must name the start address, and every declared byte must have been written.
    if (burst.start != address || burst.written != burst.size) {
        return status(st::FLASH_BURST_ERROR);
    }
    m_endedBurst = address;
    return status(st::OK);
}

std::vector<uint8_t> CameraModel::busPeek(uint32_t busAddress, uint32_t offset, uint32_t size) const {
    const auto device = m_bus.find(busAddress);
    // Summed in 64 bits. An unknown device or a range past the device's end gives an empty vector.
    if (device == m_bus.end() || uint64_t{offset} + size > device->second.size()) {
        return {};
    }
    return {device->second.begin() + offset, device->second.begin() + offset + size};
}

bool CameraModel::busPoke(uint32_t busAddress, uint32_t offset, std::span<const uint8_t> bytes) {
    const auto device = m_bus.find(busAddress);
    if (device == m_bus.end() || uint64_t{offset} + bytes.size() > device->second.size()) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), device->second.begin() + offset);
    return true;
}

namespace {

// The register address of a bus command as one big-endian number; empty when too wide.
std::optional<uint64_t> registerOffset(std::span<const uint8_t> bytes) {
    // Reads the bytes big-endian; for example, {0x01, 0x20} gives 0x120, and an empty span gives
    // 0. A value about to exceed 64 bits gives nullopt.
    uint64_t offset = 0;
    for (const uint8_t byte : bytes) {
        if (offset > (UINT64_MAX >> 8)) {
            return std::nullopt;
        }
        offset = (offset << 8) | byte;
    }
    return offset;
}

} // namespace

CameraModel::Answer CameraModel::busRead(uint32_t busAddress, std::span<const uint8_t> payload) const {
    // Layout: [n][n register-address bytes][length], exactly n+2 bytes. For example, {2, 0x00,
    // 0x10, 4} reads 4 bytes from offset 0x10.
    if (payload.empty() || payload.size() != size_t{payload[0]} + 2) {
        return status(st::WRONG_ARGUMENT_COUNT);
    }
    const auto offset = registerOffset(payload.subspan(1, payload[0]));
    const uint8_t length = payload.back();
    const auto device = m_bus.find(busAddress);
    if (!offset || device == m_bus.end() || *offset + length > device->second.size()) {
        return status(st::BUS_ERROR);
    }
    const auto begin = device->second.begin() + static_cast<std::ptrdiff_t>(*offset);
    return {st::OK, {begin, begin + length}};
}

CameraModel::Answer CameraModel::busWrite(uint32_t busAddress, std::span<const uint8_t> payload) {
    // Layout: [n][n register-address bytes][data...]. Anything after the address is data, which
    // may be empty.
    if (payload.empty() || payload.size() < size_t{payload[0]} + 1) {
        return status(st::WRONG_ARGUMENT_COUNT);
    }
    const auto offset = registerOffset(payload.subspan(1, payload[0]));
    const auto data = payload.subspan(size_t{payload[0]} + 1);
    const auto device = m_bus.find(busAddress);
    if (!offset || device == m_bus.end() || *offset + data.size() > device->second.size()) {
        return status(st::BUS_ERROR);
    }
    std::copy(data.begin(), data.end(), device->second.begin() + static_cast<std::ptrdiff_t>(*offset));
    return status(st::OK);
}

CameraModel::Answer CameraModel::file(uint8_t command, uint32_t address, std::span<const uint8_t> payload) {
    const auto convert = [](FileStore::Answer answer) { return Answer{answer.status, std::move(answer.payload)}; };
    const bool empty = payload.empty();
    const bool single = payload.size() == 1;
    switch (command) {
    // open, write, remove and mkdir need a payload; close, tell and fs-stat take none; read and
    // seek take exactly one byte. Seek reads the address as signed, so 0xFFFFFFFF arrives as -1.
    case cmd::FILE_OPEN: return empty ? status(st::WRONG_ARGUMENT_COUNT) : convert(m_files.open(address, payload));
    case cmd::FILE_CLOSE: return !empty ? status(st::WRONG_ARGUMENT_COUNT) : convert(m_files.close());
    case cmd::FILE_READ: return !single ? status(st::WRONG_ARGUMENT_COUNT) : convert(m_files.read(payload[0]));
    case cmd::FILE_WRITE: return empty ? status(st::WRONG_ARGUMENT_COUNT) : convert(m_files.write(payload));
    case cmd::FILE_SEEK:
        return !single ? status(st::WRONG_ARGUMENT_COUNT)
                       : convert(m_files.seek(static_cast<int32_t>(address), payload[0]));
    case cmd::FILE_TELL: return !empty ? status(st::WRONG_ARGUMENT_COUNT) : convert(m_files.tell());
    case cmd::FILE_REMOVE: return empty ? status(st::WRONG_ARGUMENT_COUNT) : convert(m_files.remove(payload));
    case cmd::FILE_MKDIR: return empty ? status(st::WRONG_ARGUMENT_COUNT) : convert(m_files.mkdir(payload));
    case cmd::FILE_FS_STAT: return !empty ? status(st::WRONG_ARGUMENT_COUNT) : convert(m_files.fsStat());
    default: return status(st::UNKNOWN_COMMAND);
    }
}

} // namespace sim

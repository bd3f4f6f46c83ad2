/*
 * Holds the camera's file system as a map from normalised absolute path to node: a directory is a
 * node with the flag set, a file owns its bytes, and parentage is read from the path text rather
 * than stored links. The host-facing calls each return a status and, for some, a little-endian
 * payload. read, write, seek and tell act only on the single open file or listing that open sets
 * up and close clears. A directory open takes a snapshot of its listing, either one a test set
 * with setListing or one built from the children at that moment.
 */
#include "tests/sim/FileStore.h"

#include "tests/sim/WireFrame.h"

#include <algorithm>

namespace sim {

namespace {

// Low byte first: 0x00000104 becomes 04 01 00 00.
void appendLittleEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Status only, empty payload; used for every failure and for commands that return nothing.
FileStore::Answer status(uint8_t code) {
    return {code, {}};
}

// Views the characters without copying, so the test helpers can pass std::string paths through
// normalise; the span is valid only while text lives.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace

// The root exists from the start and remove refuses it, so every parent chain ends here and
// makeDirectory's recursion stops.
FileStore::FileStore(uint32_t blockSize, uint32_t blockCount) : m_blockSize(blockSize), m_blockCount(blockCount) {
    m_nodes["/"] = Node{true, {}};
}

// Accepts only absolute paths without empty, "." or ".." parts. Example: "/a/b/" plus a NUL loses
// the NUL, then the slash, giving "/a/b"; "/a//b" and "/a/../b" fail; "/" stays "/".
std::optional<std::string> FileStore::normalise(std::span<const uint8_t> path) {
    std::string text(path.begin(), path.end());
    while (!text.empty() && text.back() == '\0') {
        text.pop_back(); // a host may send the C string's terminator
    }
    // A NUL left inside the path, not only at its end, is refused.
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    size_t start = 1;
    while (start < text.size()) {
        // find gives npos for the last part; min clamps it to the end of the text.
        const size_t end = std::min(text.find('/', start), text.size());
        const std::string part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return text;
}

// Expects a normalised path: "/a/b" gives "/a", "/a" gives "/", and "/" gives "/" itself, which is
// why callers skip the root explicitly.
std::string FileStore::parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool FileStore::hasChildren(const std::string& path) const {
    return std::any_of(m_nodes.begin(), m_nodes.end(),
                       [&](const auto& node) { return node.first != "/" && node.first != path && parentOf(node.first) == path; });
}

// Layout: a count byte, then for each child a type byte, a name-length byte, the name and its size
// as 4 little-endian bytes (0 for directories). Children come in map order, sorted by full path.
// Example: one 3-byte file "x" under "/a" gives 01 01 01 78 03 00 00 00.
std::vector<uint8_t> FileStore::listingOf(const std::string& path) const {
    std::vector<uint8_t> listing(1, 0); // the count comes first and is filled at the end
    unsigned count = 0;
    for (const auto& [name, node] : m_nodes) {
        if (name == "/" || name == path || parentOf(name) != path) {
            continue;
        }
        const std::string leaf = name.substr(name.rfind('/') + 1);
        // Later children are dropped, so a long name also hides every entry after it.
        if (count == 255 || leaf.size() > 255) {
            break; // the count and the name length are one byte each
        }
        listing.push_back(node.directory ? ENTRY_DIRECTORY : ENTRY_FILE);
        listing.push_back(static_cast<uint8_t>(leaf.size()));
        listing.insert(listing.end(), leaf.begin(), leaf.end());
        appendLittleEndian(listing, static_cast<uint32_t>(node.data.size()));
        ++count;
    }
    listing[0] = static_cast<uint8_t>(count);
    return listing;
}

// Only file contents count; directories and listings take no space. It scans every node, once per
// write.
uint64_t FileStore::usedBytes() const {
    uint64_t used = 0;
    for (const auto& entry : m_nodes) {
        used += entry.second.data.size();
    }
    return used;
}

// Fails while anything is open, so a second open needs a close first.
FileStore::Answer FileStore::open(uint32_t flags, std::span<const uint8_t> path) {
    const auto name = normalise(path);
    if (!name || m_open) {
        return status(wire::status::FILE_ERROR);
    }
    auto node = m_nodes.find(*name);
    OpenFile file{*name, {}, flags, 0};
    // Neither READ nor WRITE means a listing; a listing set by a test is served even for a path
    // that is missing or is a file.
    if ((flags & (READ | WRITE)) == 0) {
        const auto given = m_listings.find(*name);
        if (given == m_listings.end() && (node == m_nodes.end() || !node->second.directory)) {
            return status(wire::status::FILE_ERROR);
        }
        // An empty path marks the open entry as a listing: read serves it, write refuses, seek and
        // tell use its size.
        file.path.clear();
        file.listing = given != m_listings.end() ? given->second : listingOf(*name);
        Answer answer{wire::status::OK, {}};
        appendLittleEndian(answer.payload, static_cast<uint32_t>(file.listing.size()));
        m_open = std::move(file);
        return answer;
    }
    // A directory cannot be opened for its data.
    if (node != m_nodes.end() && node->second.directory) {
        return status(wire::status::FILE_ERROR);
    }
    if (flags & WRITE) {
        // EXCLUSIVE matters only together with CREATE.
        if (node != m_nodes.end() && (flags & EXCLUSIVE) && (flags & CREATE)) {
            return status(wire::status::FILE_ERROR);
        }
        // Creation needs CREATE and an existing parent directory; no parents are made, unlike
        // writeFile.
        if (node == m_nodes.end()) {
            const auto parent = m_nodes.find(parentOf(*name));
            if (!(flags & CREATE) || parent == m_nodes.end() || !parent->second.directory) {
                return status(wire::status::FILE_ERROR);
            }
            node = m_nodes.emplace(*name, Node{}).first;
        }
        // TRUNCATE acts only with WRITE; with READ alone it is ignored.
        if (flags & TRUNCATE) {
            node->second.data.clear();
        }
    } else if (node == m_nodes.end()) {
        return status(wire::status::FILE_ERROR);
    }
    Answer answer{wire::status::OK, {}};
    // The size is taken after any truncation. The position starts at 0 even with APPEND; write
    // moves it.
    appendLittleEndian(answer.payload, static_cast<uint32_t>(node->second.data.size()));
    m_open = std::move(file);
    return answer;
}

FileStore::Answer FileStore::close() {
    if (!m_open) {
        return status(wire::status::FILE_NOT_OPEN);
    }
    m_open.reset();
    return status(wire::status::OK);
}

// Example: 10-byte file, position 8, maxSize 5 gives 2 bytes and position 10. At or past the end
// the answer is OK with no payload.
FileStore::Answer FileStore::read(uint8_t maxSize) {
    if (!m_open) {
        return status(wire::status::FILE_NOT_OPEN);
    }
    const std::vector<uint8_t>* source = &m_open->listing;
    if (!m_open->path.empty()) {
        if (!(m_open->flags & READ)) {
            return status(wire::status::FILE_ERROR);
        }
        // at() finds the node because remove refuses the open path.
        source = &m_nodes.at(m_open->path).data;
    }
    Answer answer{wire::status::OK, {}};
    if (m_open->position < source->size()) {
        const uint64_t n = std::min<uint64_t>(maxSize, source->size() - m_open->position);
        const auto begin = source->begin() + static_cast<std::ptrdiff_t>(m_open->position);
        answer.payload.assign(begin, begin + static_cast<std::ptrdiff_t>(n));
        m_open->position += n;
    }
    return answer;
}

FileStore::Answer FileStore::write(std::span<const uint8_t> data) {
    if (!m_open) {
        return status(wire::status::FILE_NOT_OPEN);
    }
    if (m_open->path.empty() || !(m_open->flags & WRITE)) {
        return status(wire::status::FILE_ERROR);
    }
    auto& content = m_nodes.at(m_open->path).data;
    // With APPEND every write goes to the current end, whatever seek did.
    if (m_open->flags & APPEND) {
        m_open->position = content.size();
    }
    const uint64_t end = m_open->position + data.size();
    const uint64_t growth = end > content.size() ? end - content.size() : 0;
    // Only growth costs space. Example: 512 x 2 = 1024 bytes, 1000 used, a 100-byte file, position
    // 90, 20 bytes: end 110, growth 10, total 1010, accepted.
    if (usedBytes() + growth > uint64_t{m_blockSize} * m_blockCount) {
        return status(wire::status::FILE_ERROR);
    }
    // A position past the end zero-fills the gap; that gap is counted in growth.
    if (growth > 0) {
        content.resize(end);
    }
    std::copy(data.begin(), data.end(), content.begin() + static_cast<std::ptrdiff_t>(m_open->position));
    m_open->position = end;
    return status(wire::status::OK);
}

// Origin 0 is the start, 1 the current position, 2 the end. The result may lie past the end but
// must be within 0..UINT32_MAX. Example: size 100, offset -10 from the end gives 90; a refused
// seek leaves the position as it was.
FileStore::Answer FileStore::seek(int32_t offset, uint8_t origin) {
    if (!m_open) {
        return status(wire::status::FILE_NOT_OPEN);
    }
    const uint64_t size = m_open->path.empty() ? m_open->listing.size() : m_nodes.at(m_open->path).data.size();
    int64_t base = 0;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<int64_t>(m_open->position); break;
    case 2: base = static_cast<int64_t>(size); break;
    default: return status(wire::status::INCORRECT_VALUE);
    }
    const int64_t position = base + offset;
    if (position < 0 || position > int64_t{UINT32_MAX}) {
        return status(wire::status::FILE_ERROR);
    }
    m_open->position = static_cast<uint64_t>(position);
    return status(wire::status::OK);
}

FileStore::Answer FileStore::tell() const {
    if (!m_open) {
        return status(wire::status::FILE_NOT_OPEN);
    }
    Answer answer{wire::status::OK, {}};
    appendLittleEndian(answer.payload, static_cast<uint32_t>(m_open->position));
    return answer;
}

// Refuses the root, a missing path, a directory with children and the open file. A directory whose
// listing is open can still be removed, and any listing set for it stays.
FileStore::Answer FileStore::remove(std::span<const uint8_t> path) {
    const auto name = normalise(path);
    if (!name || *name == "/" || !m_nodes.count(*name) || hasChildren(*name) ||
        (m_open && m_open->path == *name)) {
        return status(wire::status::FILE_ERROR);
    }
    m_nodes.erase(*name);
    return status(wire::status::OK);
}

// No parents are made, and an existing file or directory of that name fails.
FileStore::Answer FileStore::mkdir(std::span<const uint8_t> path) {
    const auto name = normalise(path);
    if (!name || m_nodes.count(*name)) {
        return status(wire::status::FILE_ERROR);
    }
    const auto parent = m_nodes.find(parentOf(*name));
    if (parent == m_nodes.end() || !parent->second.directory) {
        return status(wire::status::FILE_ERROR);
    }
    m_nodes.emplace(*name, Node{true, {}});
    return status(wire::status::OK);
}

// Block size then block count, 8 bytes; free space is not reported.
FileStore::Answer FileStore::fsStat() const {
    Answer answer{wire::status::OK, {}};
    appendLittleEndian(answer.payload, m_blockSize);
    appendLittleEndian(answer.payload, m_blockCount);
    return answer;
}

// Invalid paths and the root are ignored silently. Missing parents are made, and any existing node
// of that name is replaced whole.
void FileStore::writeFile(const std::string& path, std::span<const uint8_t> bytes) {
    const auto name = normalise(bytesOf(path));
    if (!name || *name == "/") {
        return;
    }
    makeDirectory(parentOf(*name));
    m_nodes[*name] = Node{false, {bytes.begin(), bytes.end()}};
}

// Empty for an invalid path, a missing node or a directory.
std::optional<std::vector<uint8_t>> FileStore::readFile(const std::string& path) const {
    const auto name = normalise(bytesOf(path));
    if (!name) {
        return std::nullopt;
    }
    const auto node = m_nodes.find(*name);
    if (node == m_nodes.end() || node->second.directory) {
        return std::nullopt;
    }
    return node->second.data;
}

// True when the path ends up a directory; false when it or any ancestor is a file. Recurses
// towards the root.
bool FileStore::makeDirectory(const std::string& path) {
    const auto name = normalise(bytesOf(path));
    if (!name) {
        return false;
    }
    if (const auto node = m_nodes.find(*name); node != m_nodes.end()) {
        return node->second.directory;
    }
    if (!makeDirectory(parentOf(*name))) {
        return false;
    }
    m_nodes.emplace(*name, Node{true, {}});
    return true;
}

// The bytes are served as given, without checking their layout; the key is the normalised path.
void FileStore::setListing(const std::string& path, std::optional<std::vector<uint8_t>> listing) {
    const auto name = normalise(bytesOf(path));
    if (!name) {
        return;
    }
    if (listing) {
        m_listings[*name] = std::move(*listing);
    } else {
        m_listings.erase(*name);
    }
}

bool FileStore::exists(const std::string& path) const {
    const auto name = normalise(bytesOf(path));
    return name && m_nodes.count(*name) > 0;
}

} // namespace sim

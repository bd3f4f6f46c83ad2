#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// The camera's small file system behind the file commands: files and directories in
// memory, one open file or directory listing at a time. Every operation answers with a
// TCSI status (wire::status) and, where the command has one, its payload.
// Not thread-safe: the camera serialises calls.
class FileStore {
public:
    // Open flags as the host sends them.
    static constexpr uint32_t READ = 0x1;
    static constexpr uint32_t WRITE = 0x2;
    static constexpr uint32_t CREATE = 0x100;
    static constexpr uint32_t EXCLUSIVE = 0x200;
    static constexpr uint32_t TRUNCATE = 0x400;
    static constexpr uint32_t APPEND = 0x800;
    // Neither READ nor WRITE: the path is a directory and a read gives its listing.
    static constexpr uint8_t ENTRY_FILE = 1;
    static constexpr uint8_t ENTRY_DIRECTORY = 2;

    struct Answer {
        uint8_t status = 0;
        std::vector<uint8_t> payload;
    };

    FileStore(uint32_t blockSize, uint32_t blockCount);

    Answer open(uint32_t flags, std::span<const uint8_t> path);
    Answer close();
    Answer read(uint8_t maxSize);
    Answer write(std::span<const uint8_t> data);
    Answer seek(int32_t offset, uint8_t origin);
    Answer tell() const;
    Answer remove(std::span<const uint8_t> path);
    Answer mkdir(std::span<const uint8_t> path);
    Answer fsStat() const;

    // Direct access for tests; writeFile creates the parents.
    void writeFile(const std::string& path, std::span<const uint8_t> bytes);
    std::optional<std::vector<uint8_t>> readFile(const std::string& path) const;
    bool makeDirectory(const std::string& path);
    bool exists(const std::string& path) const;
    bool isOpen() const { return m_open.has_value(); }
    // What an open of directory `path` lists from now on, whether or not it exists; empty:
    // the directory's own listing again.
    void setListing(const std::string& path, std::optional<std::vector<uint8_t>> listing);

private:
    struct Node {
        bool directory = false;
        std::vector<uint8_t> data;
    };
    struct OpenFile {
        std::string path;  // empty for a directory listing
        std::vector<uint8_t> listing;
        uint32_t flags = 0;
        uint64_t position = 0;
    };

    static std::optional<std::string> normalise(std::span<const uint8_t> path);
    static std::string parentOf(const std::string& path);
    bool hasChildren(const std::string& path) const;
    std::vector<uint8_t> listingOf(const std::string& path) const;
    uint64_t usedBytes() const;

    uint32_t m_blockSize;
    uint32_t m_blockCount;
    std::map<std::string, Node> m_nodes;
    std::optional<OpenFile> m_open;
    std::map<std::string, std::vector<uint8_t>> m_listings; // set by tests, by normalised path
};

} // namespace sim

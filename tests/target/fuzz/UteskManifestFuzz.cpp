// A ".utesk" manifest on arbitrary bytes, stored in a well-formed archive: reaches the
// CBOR decoding and the manifest checks, which archive mutations rarely get past the CRC to.
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/target/FirmwareUtesk.h"

namespace {

void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// One stored member: local header, data, central directory record, end record.
std::vector<uint8_t> storedArchive(const std::string& name, const uint8_t* data, std::size_t size) {
    const auto crc = static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
    const auto length = static_cast<uint32_t>(size);
    std::vector<uint8_t> out;
    put(out, 0x04034b50, 4);
    put(out, 20, 2);  // version needed
    put(out, 0, 2);   // flags
    put(out, 0, 2);   // stored
    put(out, 0, 4);   // time and date
    put(out, crc, 4);
    put(out, length, 4);
    put(out, length, 4);
    put(out, static_cast<uint32_t>(name.size()), 2);
    put(out, 0, 2);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data, data + size);
    const auto central = static_cast<uint32_t>(out.size());
    put(out, 0x02014b50, 4);
    put(out, 20, 2);
    put(out, 20, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 4);
    put(out, crc, 4);
    put(out, length, 4);
    put(out, length, 4);
    put(out, static_cast<uint32_t>(name.size()), 2);
    put(out, 0, 2);  // extra
    put(out, 0, 2);  // comment
    put(out, 0, 2);  // disk
    put(out, 0, 2);  // internal attributes
    put(out, 0, 4);  // external attributes
    put(out, 0, 4);  // local header offset
    out.insert(out.end(), name.begin(), name.end());
    const auto centralSize = static_cast<uint32_t>(out.size()) - central;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);  // disks
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, centralSize, 4);
    put(out, central, 4);
    put(out, 0, 2);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> archive = storedArchive("manifest.cbor", data, size);
    const std::vector<uint8_t> copy = archive;
    const auto read = core::FirmwareUtesk::readFromData(std::move(archive));
    if (read.isOk()) {
        if (read.getValue().getData() != copy) {
            std::abort();  // the package is the file, byte for byte
        }
        read.getValue().validateForDevice("PLV1280");
    } else if (read.getDetailErrorMessage().starts_with("libzip error") ||
               read.getDetailErrorMessage() == "manifest.cbor is missing." ||
               read.getDetailErrorMessage().starts_with("Unable to")) {
        std::abort();  // a well-formed archive always reaches the manifest
    }
    return 0;
}

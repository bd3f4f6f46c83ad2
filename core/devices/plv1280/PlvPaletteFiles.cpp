/*
 * Reads and writes colour palettes stored as CBOR files under /palettes on the PLV1280. A read
 * gets the decoded document and checks for a non-empty name, a version key and a byte string of
 * exactly PLV_PALETTE_DATA_SIZE bytes. It then unpacks four bytes per colour into the RGB table
 * and requires the fourth byte to be zero. A write does the reverse, always with version 0, and
 * goes through writePlvCborFileCreatingParent so the directory is made when missing.
 */
#include "core/devices/plv1280/PlvPaletteFiles.h"

#include <exception>
#include <vector>

#include "core/Format.h"
#include "core/devices/plv1280/CborJson.h"
#include "core/devices/plv1280/PlvFileSystem.h"
#include "core/devices/plv1280/PlvPresetJson.h"

namespace core {

namespace {

using PaletteResult = ValueResult<rkilib::Palette>;

// Every format fault of a palette file shares INVALID_PLV_PALETTE_CBOR as its general message;
// only the detail differs.
PaletteResult invalid(const std::string& detail) { return PaletteResult::createError(INVALID_PLV_PALETTE_CBOR, detail); }

PaletteResult interpret(const boost::json::value& document) {
    if (!document.is_object()) {
        return invalid("root is not an object");
    }
    const boost::json::object& root = document.get_object();
    // The name must be a text; an empty one is refused here just as validatePlvPalette refuses it
    // on write.
    const ValueResult<std::string> name = getPlvPresetJsonValue<std::string>(root, "name", INVALID_PLV_PALETTE_CBOR);
    if (!name.isOk()) {
        return PaletteResult::createFromError(name);
    }
    if (name.getValue().empty()) {
        return invalid("name is empty");
    }
    // Any version reads; the key must be there all the same.
    const ValueResult<uint64_t> version = getPlvPresetJsonValue<uint64_t>(root, "version", INVALID_PLV_PALETTE_CBOR);
    if (!version.isOk()) {
        return PaletteResult::createFromError(version);
    }
    const boost::json::value* data = root.if_contains("data");
    if (data == nullptr) {
        return invalid("missing key: data");
    }
    // "data" must be a CBOR byte string; errors from the helper carry the palette message.
    const ValueResult<std::vector<uint8_t>> bytes = connection::getCborByteString(*data, INVALID_PLV_PALETTE_CBOR, "data");
    if (!bytes.isOk()) {
        return PaletteResult::createFromError(bytes);
    }
    const std::vector<uint8_t>& raw = bytes.getValue();
    // The loop below reads four bytes for each table entry, relying on this exact-size check.
    if (raw.size() != PLV_PALETTE_DATA_SIZE) {
        return invalid(utils::format("data size: {} expected: {}", raw.size(), PLV_PALETTE_DATA_SIZE));
    }
    rkilib::Palette::Table rgb{};
    // Colour index 2 takes bytes 8, 9 and 10 as red, green and blue, and byte 11 must be zero.
    for (size_t i = 0; i < rgb.size(); ++i) {
        if (raw[4 * i + 3] != 0) {
            return invalid(utils::format("nonzero padding byte at color index {}", i));
        }
        rgb[i] = {raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
    }
    return rkilib::Palette(name.getValue(), rgb);
}

} // namespace

// Index 7 gives "/palettes/7.cbor"; the index is not bounded here.
std::string getPlvPalettePath(uint32_t index) { return utils::format("/palettes/{}.cbor", index); }

// The name is the only rule; the colours are not checked.
VoidResult validatePlvPalette(const rkilib::Palette& palette) {
    if (palette.getName().empty()) {
        return VoidResult::createError("Invalid PLV palette!", "name is empty");
    }
    return VoidResult::createOk();
}

// The path is built from the index, so a caller cannot point the read at another directory.
ValueResult<rkilib::Palette> readPlvPaletteCbor(connection::IDeviceInterface* device, uint32_t index,
                                                ProgressController progress) {
    const std::string path = getPlvPalettePath(index);
    ProgressTask task = progress.createTaskUnbound(utils::format("reading {}", path), true);
    const auto fileSystem = getPlvFileSystemDeviceInterface(device);
    if (!fileSystem.isOk()) {
        return PaletteResult::createFromError(fileSystem);
    }
    const ValueResult<boost::json::value> document = fileSystem.getValue()->readCborFile(path, task);
    if (!document.isOk()) {
        return PaletteResult::createFromError(document);
    }
    try {
        // Exceptions raised while interpreting become the invalid-palette error.
        return interpret(document.getValue());
    } catch (const std::exception& error) {
        return invalid(error.what());
    }
}

VoidResult writePlvPaletteCbor(connection::IDeviceInterface* device, uint32_t index, const rkilib::Palette& palette,
                               ProgressController progress) {
    // Validation runs before the progress task or file-system lookup, so a nameless palette
    // touches nothing on the device.
    const VoidResult valid = validatePlvPalette(palette);
    if (!valid.isOk()) {
        return valid;
    }
    const std::string path = getPlvPalettePath(index);
    ProgressTask task = progress.createTaskUnbound(utils::format("writing {}", path), false);
    const auto fileSystem = getPlvFileSystemDeviceInterface(device);
    if (!fileSystem.isOk()) {
        return fileSystem.toVoidResult();
    }
    std::vector<uint8_t> data;
    data.reserve(PLV_PALETTE_DATA_SIZE);
    // Each colour becomes red, green, blue and a zero byte in table order, which is the layout and
    // padding rule interpret checks on reading back.
    for (const rkilib::Palette::Color& colour : palette.getRgb()) {
        data.insert(data.end(), {colour[0], colour[1], colour[2], 0});
    }
    boost::json::object document;
    document["name"] = palette.getName();
    // Version 0 is always written; interpret accepts any unsigned version.
    document["version"] = uint64_t{0};
    document["data"] = connection::makeCborByteString(data);
    return writePlvCborFileCreatingParent(fileSystem.getValue(), path, document, task);
}

} // namespace core

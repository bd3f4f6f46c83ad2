/*
 * Builds the ZNT640 palette properties. Two index words, one current and one in flash, pick the
 * slot the core colours with. Each palette slot gets a current and a flash property, read and
 * written as a 16-byte name field plus a 1024-byte table through progress-reporting adapters. The
 * reader and writer factories capture their ranges and check them on every call. Flash ranges come
 * from the working ranges by a fixed offset.
 */
#include "core/devices/znt/PropertiesZnt640.h"

#include <algorithm>

#include "core/Format.h"
#include "core/properties/PropertyAdapterValueDeviceProgress.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueArithmetic.h"

namespace core {

using connection::AddressRange;
using connection::MemorySpaceZnt640;

namespace {

// Slot n's name lies at NAMES_FIRST + 16 * n. For example, slot 2 uses 0x30004020..0x3000402F.
constexpr uint32_t NAMES_FIRST = 0x30004000;
// Slot n's table lies at TABLES_FIRST + 1024 * n. For example, slot 2 uses 0x30000800..0x30000BFF.
constexpr uint32_t TABLES_FIRST = 0x30000000;
// Each flash copy lies at its working copy's address plus this.
constexpr uint32_t FLASH_OFFSET = 0xA0941000;
constexpr uint32_t NAME_SIZE = 16;
// Each table entry takes four bytes: an unused byte 0, then Y, Cb and Cr.
constexpr uint32_t ENTRY_SIZE = 4;
constexpr uint32_t TABLE_SIZE = rkilib::Palette::ENTRY_COUNT * ENTRY_SIZE;
// Slots 0 to 13 can be written only in administrator mode; higher slots can also be written in
// user mode.
constexpr uint32_t FACTORY_SLOTS = 14;

// Inclusive length, so a name range such as 0x30004020..0x3000402F gives 16.
uint32_t sizeOf(const AddressRange& range) { return range.lastAddress - range.firstAddress + 1; }

// Every slot has a 16-byte name and a 1024-byte table; a table range shorter than
// that cannot hold the 256 entries.
VoidResult checkRanges(const AddressRange& nameRange, const AddressRange& tableRange) {
    // A reversed range would wrap sizeOf, so reversed ranges are rejected along with tables too
    // short for every entry.
    if (nameRange.firstAddress > nameRange.lastAddress || tableRange.firstAddress > tableRange.lastAddress ||
        sizeOf(tableRange) < TABLE_SIZE) {
        return VoidResult::createError("Invalid palette range!",
                                       utils::format("name range: {} table range: {} table size expected: {}",
                                                     nameRange.toHexString(), tableRange.toHexString(), TABLE_SIZE));
    }
    return VoidResult::createOk();
}

// The name field read back: control characters (the zero fill among them) dropped
// wherever they stand; every other byte, 0xFF included, kept.
std::string nameOf(const std::vector<uint8_t>& bytes) {
    // For example, "Iron" followed by twelve zero bytes reads back as "Iron".
    std::string name;
    for (const uint8_t byte : bytes) {
        if (byte >= 0x20 && byte != 0x7F) {
            name.push_back(static_cast<char>(byte));
        }
    }
    return name;
}

} // namespace

// The returned reader checks the ranges and then reads the name and the table under one progress
// task sized to both ranges. It then builds the palette from the cleaned name and the three colour
// bytes of each entry.
PropertiesZnt640::PaletteReader PropertiesZnt640::createPaletteReader(const AddressRange& nameRange,
                                                                      const AddressRange& tableRange,
                                                                      const std::string& progressName) {
    return [nameRange, tableRange, progressName](connection::IDeviceInterface* device,
                                                 ProgressController controller) -> ValueResult<rkilib::Palette> {
        const VoidResult usable = checkRanges(nameRange, tableRange);
        if (!usable.isOk()) {
            return ValueResult<rkilib::Palette>::createFromError(usable);
        }
        // The task total is the byte count of both ranges, 16 + 1024 for a normal slot.
        ProgressTask task = controller.createTaskBound(
            utils::format("reading {}", progressName), static_cast<int32_t>(sizeOf(nameRange) + sizeOf(tableRange)),
            true);
        // The name is read first; if that fails, the table is never read.
        const auto name = device->readAddressRange(nameRange, task);
        if (!name.isOk()) {
            return ValueResult<rkilib::Palette>::createFromError(name);
        }
        const auto table = device->readAddressRange(tableRange, task);
        if (!table.isOk()) {
            return ValueResult<rkilib::Palette>::createFromError(table);
        }
        const std::vector<uint8_t>& bytes = table.getValue();
        // Zero-initialised, so every entry is set by the loop that follows.
        rkilib::Palette::Table yCbCr{};
        for (std::size_t i = 0; i < yCbCr.size(); ++i) {
            // Byte 0 of an entry carries nothing.
            yCbCr[i] = {bytes[ENTRY_SIZE * i + 1], bytes[ENTRY_SIZE * i + 2], bytes[ENTRY_SIZE * i + 3]};
        }
        rkilib::Palette palette;
        palette.setName(nameOf(name.getValue()));
        palette.setYCbCr(yCbCr);
        return palette;
    };
}

// The returned writer checks the ranges, builds the complete name and table images, then writes
// the name and then the table. A failed name write returns before the table is touched.
PropertiesZnt640::PaletteWriter PropertiesZnt640::createPaletteWriter(const AddressRange& nameRange,
                                                                      const AddressRange& tableRange,
                                                                      const std::string& progressName) {
    return [nameRange, tableRange, progressName](connection::IDeviceInterface* device,
                                                 const rkilib::Palette& palette,
                                                 ProgressController controller) -> VoidResult {
        const VoidResult usable = checkRanges(nameRange, tableRange);
        if (!usable.isOk()) {
            return usable;
        }
        // A longer name is cut to the field; a shorter one is zero-filled.
        const std::string& name = palette.getName();
        std::vector<uint8_t> nameImage(name.begin(), name.end());
        // resize truncates a name longer than the field and zero-fills a shorter one. nameOf drops
        // those zeros again when reading.
        nameImage.resize(sizeOf(nameRange), 0x00);
        // Bytes beyond the last entry keep the 0xFF fill when the table range is longer than 1024
        // bytes.
        std::vector<uint8_t> tableImage(sizeOf(tableRange), 0xFF);
        const rkilib::Palette::Table& yCbCr = palette.getYCbCr();
        for (std::size_t i = 0; i < yCbCr.size(); ++i) {
            // Byte 0 of each entry is written as zero, and the colour bytes follow at offsets 1 to
            // 3.
            tableImage[ENTRY_SIZE * i] = 0x00;
            std::copy(yCbCr[i].begin(), yCbCr[i].end(), tableImage.begin() + ENTRY_SIZE * i + 1);
        }
        ProgressTask task = controller.createTaskBound(utils::format("writing {}", progressName),
                                                       static_cast<int32_t>(nameImage.size() + tableImage.size()),
                                                       false);
        const VoidResult written = device->writeData(nameImage, nameRange.firstAddress, task);
        if (!written.isOk()) {
            return written;
        }
        return device->writeData(tableImage, tableRange.firstAddress, task);
    };
}

// Registers the two palette-index words, then a current and a flash property for each palette
// slot.
void PropertiesZnt640::addPalettesAdapters() {
    // Which slot the core colours with: the low four bits of a word.
    constexpr uint32_t INDEX_MASK = 0xF;
    for (const auto& [id, word] : {std::pair{PropertyIdList::PALETTE_INDEX_CURRENT, MemorySpaceZnt640::PALETTE_INDEX_CURRENT},
                                   std::pair{PropertyIdList::PALETTE_INDEX_IN_FLASH, MemorySpaceZnt640::PALETTE_INDEX_IN_FLASH}}) {
        const AddressRange range = word;
        // The 0..15 range of the value matches the four bits the reader keeps.
        auto value = std::make_shared<PropertyValueArithmetic<uint32_t>>(id, 0, 15, nullptr);
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<uint32_t>>(
            id, createStatusFunction(MAIN, ADMIN | USER, MAIN, ADMIN | USER), AdapterTaskCreator(getSelf()),
            connection::AddressRanges(range),
            [range](connection::IDeviceInterface* device) -> ValueResult<uint32_t> {
                // A word of 0x23 reads back as index 3. The writer stores the index as the whole
                // word, so any higher bits become zero.
                const auto words = device->readTypedDataFromRange<uint32_t>(range, ProgressTask());
                if (!words.isOk()) {
                    return ValueResult<uint32_t>::createFromError(words);
                }
                return words.getValue().at(0) & INDEX_MASK;
            },
            [range](connection::IDeviceInterface* device, const uint32_t& index) {
                return device->writeTypedData<uint32_t>(std::span<const uint32_t>(&index, 1), range.firstAddress,
                                                        ProgressTask());
            });
        addValueAdapter(value, adapter);
    }

    // Each slot's value rejects an empty name. Reading is allowed in both modes, and writing is
    // allowed on the main device in the modes passed as writeModes.
    auto addSlot = [this](PropertyId id, const AddressRange& nameRange, const AddressRange& tableRange,
                          const std::string& progressName, uint32_t writeModes) {
        auto value = std::make_shared<PropertyValue<rkilib::Palette>>(id, [](const rkilib::Palette& palette) {
            if (palette.getName().empty()) {
                return VoidResult::createError("Invalid name!", "name is empty");
            }
            return VoidResult::createOk();
        });
        value->setConverter([](const rkilib::Palette& palette) { return utils::format("Palette: {}", palette.getName()); });
        auto adapter = std::make_shared<PropertyAdapterValueDeviceProgress<rkilib::Palette>>(
            id, createStatusFunction(MAIN, ADMIN | USER, MAIN, writeModes), AdapterTaskCreator(getSelf()),
            connection::AddressRanges(std::vector<AddressRange>{nameRange, tableRange}),
            createPaletteReader(nameRange, tableRange, progressName),
            createPaletteWriter(nameRange, tableRange, progressName));
        addValueAdapter(value, adapter);
    };
    const auto shifted = [](const AddressRange& range) {
        // For example, 0x30004000 + 0xA0941000 = 0xD0945000 for slot 0's flash name, and
        // 0x30000000 becomes 0xD0941000 for its flash table.
        return AddressRange{range.firstAddress + FLASH_OFFSET, range.lastAddress + FLASH_OFFSET};
    };
    // Slot numbers in the progress names are one-based, so slot 0 is reported as "palette 1".
    for (uint32_t slot = 0; slot < PropertyIdList::getPalettesCount(); ++slot) {
        const AddressRange nameRange{NAMES_FIRST + NAME_SIZE * slot, NAMES_FIRST + NAME_SIZE * slot + NAME_SIZE - 1};
        const AddressRange tableRange{TABLES_FIRST + TABLE_SIZE * slot, TABLES_FIRST + TABLE_SIZE * slot + TABLE_SIZE - 1};
        // Factory slots are kept by the administrator; the user slots are open to both.
        const uint32_t writeModes = slot < FACTORY_SLOTS ? ADMIN : ADMIN | USER;
        addSlot(PropertyIdList::getPaletteCurrentId(slot), nameRange, tableRange, utils::format("palette {}", slot + 1),
                writeModes);
        addSlot(PropertyIdList::getPaletteInFlashId(slot), shifted(nameRange), shifted(tableRange),
                utils::format("palette {} in flash", slot + 1), writeModes);
    }
}

} // namespace core

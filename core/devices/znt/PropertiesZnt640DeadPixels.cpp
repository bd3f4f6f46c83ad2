/*
 * Exposes the device's dead pixel lists, and the switches that enable their correction, as
 * properties. Each list pairs a dead pixel table with a replacement table in device memory. A read
 * decodes both tables and combines them into DeadPixels; a write checks and encodes both before
 * sending either. Each switch maps bit 0 of a 32-bit word to a bool. Factory and user entries are
 * built the same way and differ only in the write modes passed: ADMIN, or ADMIN | USER.
 */
#include "core/devices/znt/PropertiesZnt640.h"

#include "core/Format.h"
#include "core/connection/BufferedDataReader.h"
#include "core/imaging/DeadPixels.h"
#include "core/properties/PropertyAdapterValueDeviceProgress.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"

namespace core {

using connection::AddressRange;
using connection::MemorySpaceZnt640;

namespace {

// The shared summary for every write failure; the detail carries the specific cause.
constexpr const char* WRITE_ERROR = "Unable to write dead pixels";

// Ranges are inclusive, hence the +1: a range from 0x100 to 0x1FF holds 256 bytes.
uint32_t sizeOf(const AddressRange& range) { return range.lastAddress - range.firstAddress + 1; }

// One table read as a stream, chunk by chunk, only as far as its decoder asks.
template <typename Decode>
auto decodeTable(connection::IDeviceInterface* device, const AddressRange& table, const Decode& decode) {
    // The reader fetches from the device through readSomeData, starting at the table's first
    // address and bounded by its last.
    BufferedDataReader reader(
        [device](uint32_t address) { return device->readSomeData(address, ProgressTask()); }, table.firstAddress,
        table.lastAddress);
    // The reader is local to this call, so the decoder must finish with it before returning.
    return decode([&reader](std::size_t count) { return reader.getData(count); });
}

ValueResult<DeadPixels> readDeadPixelList(connection::IDeviceInterface* device, ProgressController controller,
                                          const AddressRange& deadTable, const AddressRange& replacementTable,
                                          const Size& resolution) {
    // One progress task covers both table decodes.
    ProgressTask task = controller.createTaskUnbound("reading dead pixels", true);
    const auto dead = decodeTable(device, deadTable, [&](const DeadPixelReadFunction& read) {
        return DeadPixel::deserializeDeadPixels(read, resolution, task);
    });
    // If the dead pixel table fails, the method returns before the replacement table is read.
    if (!dead.isOk()) {
        return ValueResult<DeadPixels>::createFromError(dead);
    }
    const auto replacements = decodeTable(device, replacementTable, [&](const DeadPixelReadFunction& read) {
        return ReplacementPixel::deserializeReplacements(read, resolution, task);
    });
    if (!replacements.isOk()) {
        return ValueResult<DeadPixels>::createFromError(replacements);
    }
    return DeadPixels::createDeadPixels(dead.getValue(), replacements.getValue());
}

// Only the encoded bytes go out, from the start of each table; every size is
// checked before the first byte is sent.
VoidResult writeDeadPixelList(connection::IDeviceInterface* device, const DeadPixels& pixels,
                              ProgressController controller, const AddressRange& deadTable,
                              const AddressRange& replacementTable) {
    // Three checks run in order: the pixel count against MAX_DEADPIXELS_COUNT, the encoded dead
    // pixels against the dead table's size, and then the encoded replacements against the
    // replacement table. A failure to encode the replacements is returned as is.
    if (pixels.getSize() > MemorySpaceZnt640::MAX_DEADPIXELS_COUNT) {
        return VoidResult::createError(WRITE_ERROR, utils::format("Too many dead pixels! pixels size: {} max size: {}",
                                                                  pixels.getSize(),
                                                                  MemorySpaceZnt640::MAX_DEADPIXELS_COUNT));
    }
    const std::vector<uint8_t> dead = pixels.serializeDeadPixels();
    if (dead.size() > sizeOf(deadTable)) {
        return VoidResult::createError(
            WRITE_ERROR, utils::format("Too many dead pixels! data size: {} max size: {}", dead.size(), sizeOf(deadTable)));
    }
    const ValueResult<std::vector<uint8_t>> replacements = pixels.serializeReplacements();
    if (!replacements.isOk()) {
        return replacements.toVoidResult();
    }
    const std::vector<uint8_t>& replacementBytes = replacements.getValue();
    if (replacementBytes.size() > sizeOf(replacementTable)) {
        return VoidResult::createError(WRITE_ERROR,
                                       utils::format("Too many dead pixels replacements! data size: {} max size: {}",
                                                     replacementBytes.size(), sizeOf(replacementTable)));
    }
    // The task is sized in bytes across both tables. For example, 400 dead pixel bytes and 200
    // replacement bytes give a task of 600.
    ProgressTask task =
        controller.createTaskBound("writing dead pixels", static_cast<int32_t>(dead.size() + replacementBytes.size()), false);
    // The dead table is written first and then the replacements. If the second write fails, the
    // first is already on the device.
    for (const auto& [bytes, table] : {std::pair{&dead, &deadTable}, std::pair{&replacementBytes, &replacementTable}}) {
        const VoidResult written = device->writeData(*bytes, table->firstAddress, task);
        if (!written.isOk()) {
            // The device's detail is kept; its kind is not: this is no link failure.
            return VoidResult::createError(WRITE_ERROR, written.getDetailErrorMessage());
        }
    }
    return VoidResult::createOk();
}

} // namespace

// Builds four list properties and then three correction switches. Each is a value plus a device
// adapter, registered through addValueAdapter.
void PropertiesZnt640::addDPRAdapters() {
    struct List {
        PropertyId id;
        AddressRange deadTable;
        AddressRange replacementTable;
        uint32_t writeModes;
    };
    const List lists[] = {
        {PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT, MemorySpaceZnt640::DEAD_PIXELS_FACTORY_CURRENT,
         MemorySpaceZnt640::DEAD_PIXELS_REPLACEMENTS_FACTORY_CURRENT, ADMIN},
        {PropertyIdList::DEAD_PIXELS_FACTORY_IN_FLASH, MemorySpaceZnt640::DEAD_PIXELS_FACTORY_IN_FLASH,
         MemorySpaceZnt640::DEAD_PIXELS_REPLACEMENTS_FACTORY_IN_FLASH, ADMIN},
        {PropertyIdList::DEAD_PIXELS_USER_CURRENT, MemorySpaceZnt640::DEAD_PIXELS_USER_CURRENT,
         MemorySpaceZnt640::DEAD_PIXELS_REPLACEMENTS_USER_CURRENT, ADMIN | USER},
        {PropertyIdList::DEAD_PIXELS_USER_IN_FLASH, MemorySpaceZnt640::DEAD_PIXELS_USER_IN_FLASH,
         MemorySpaceZnt640::DEAD_PIXELS_REPLACEMENTS_USER_IN_FLASH, ADMIN | USER},
    };
    // The resolution is taken once from a default DeadPixels and copied into every read callback.
    const Size resolution = DeadPixels().getResolutionInPixels();
    for (const List& list : lists) {
        // Copied out of the loop element so the callbacks capture the ranges by value and don't
        // refer to the local array after this method returns.
        const AddressRange deadTable = list.deadTable;
        const AddressRange replacementTable = list.replacementTable;
        auto value = std::make_shared<PropertyValue<DeadPixels>>(list.id, nullptr);
        // The display text shows only the count, for example "Dead pixels size: 12".
        value->setConverter(
            [](const DeadPixels& pixels) { return utils::format("Dead pixels size: {}", pixels.getSize()); });
        // The adapter covers both tables' address ranges, with a read callback and a write
        // callback that each take both ranges.
        auto adapter = std::make_shared<PropertyAdapterValueDeviceProgress<DeadPixels>>(
            list.id, createStatusFunction(MAIN, ADMIN | USER, MAIN, list.writeModes), AdapterTaskCreator(getSelf()),
            connection::AddressRanges(std::vector<AddressRange>{deadTable, replacementTable}),
            [deadTable, replacementTable, resolution](connection::IDeviceInterface* device,
                                                      ProgressController controller) {
                return readDeadPixelList(device, std::move(controller), deadTable, replacementTable, resolution);
            },
            [deadTable, replacementTable](connection::IDeviceInterface* device, const DeadPixels& pixels,
                                          ProgressController controller) {
                return writeDeadPixelList(device, pixels, std::move(controller), deadTable, replacementTable);
            });
        addValueAdapter(value, adapter);
    }

    // The correction switches: bit 0 of a word; a write replaces the whole word.
    struct Switch {
        PropertyId id;
        AddressRange word;
        uint32_t writeModes;
    };
    const Switch switches[] = {
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, MemorySpaceZnt640::ENABLE_ADMIN_DP_REPLACEMENT,
         ADMIN},
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT,
         MemorySpaceZnt640::ENABLE_USER_DP_REPLACEMENT_CURRENT, ADMIN | USER},
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH,
         MemorySpaceZnt640::ENABLE_USER_DP_REPLACEMENT_IN_FLASH, ADMIN | USER},
    };
    // Reads look only at bit 0, and all other bits of the word are ignored.
    constexpr uint32_t MASK = 0x1;
    for (const Switch& entry : switches) {
        const AddressRange word = entry.word;
        auto value = std::make_shared<PropertyValue<bool>>(entry.id, nullptr);
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<bool>>(
            entry.id, createStatusFunction(MAIN, ADMIN | USER, MAIN, entry.writeModes), AdapterTaskCreator(getSelf()),
            connection::AddressRanges(word),
            [word](connection::IDeviceInterface* device) -> ValueResult<bool> {
                const auto words = device->readTypedDataFromRange<uint32_t>(word, ProgressTask());
                if (!words.isOk()) {
                    return ValueResult<bool>::createFromError(words);
                }
                // at(0) throws if the range read returned no words.
                return (words.getValue().at(0) & MASK) != 0;
            },
            [word](connection::IDeviceInterface* device, const bool& on) {
                // true writes 0x00000001 and false writes 0.
                const uint32_t out = on ? MASK : 0;
                return device->writeTypedData<uint32_t>(std::span<const uint32_t>(&out, 1), word.firstAddress,
                                                        ProgressTask());
            });
        addValueAdapter(value, adapter);
    }
}

} // namespace core

/*
 * Registers the PLV1280 properties stored in device files, along with their register switches, the
 * palette index and the settings-group save. Each file property pairs a
 * PropertyAdapterValueDeviceFile with a PropertyValue. The adapter's read and write lambdas
 * capture a file name or palette index, and the value supplies validation and the text form.
 * Saving a group writes its mask to GROUP_SAVE_TRIGGER. It then polls GROUP_DIRTY_FLAGS on the
 * wait clock until that group's bits clear or ten seconds pass.
 */
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Format.h"
#include "core/WaitClock.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/PlvDeadPixelFiles.h"
#include "core/devices/plv1280/PlvPaletteFiles.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/devices/plv1280/PropertyAdapterValueDeviceFile.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueEnum.h"

// The properties kept in device files (dead-pixel lists, palettes) and the saving
// of settings groups.
namespace core {

using connection::IDeviceInterface;
using connection::MemorySpacePlv1280;

namespace {

// Each group's bit in both the save-trigger word and the dirty-flag word. For example, saving NUC
// writes 0x4 and then waits until bit 2 of the dirty word is 0.
constexpr std::pair<PersistenceGroup::Item, uint32_t> PERSISTENCE_GROUP_MASKS[] = {
    {PersistenceGroup::GENERAL, 0x1},
    {PersistenceGroup::VIDEO, 0x2},
    {PersistenceGroup::NUC, 0x4},
    {PersistenceGroup::CONNECTION, 0x8},
    {PersistenceGroup::BOLOMETER, 0x10},
    {PersistenceGroup::FILTERS, 0x20},
    {PersistenceGroup::IGC, 0x40},
    {PersistenceGroup::PIXEL_REPLACEMENT, 0x80},
    {PersistenceGroup::PRESETS, 0x100},
    {PersistenceGroup::CAPTURE, 0x200},
    {PersistenceGroup::PALETTE, 0x400},
    {PersistenceGroup::ALL, 0xFFFFFFFF}, // every bit of the word, not only the groups'
};

// Built once from the table. A group missing from it makes saveGroup fail, with the group's number
// as the detail.
const std::map<PersistenceGroup::Item, uint32_t> PERSISTENCE_GROUP_DEVICE_VALUES(std::begin(PERSISTENCE_GROUP_MASKS),
                                                                               std::end(PERSISTENCE_GROUP_MASKS));

// With a 100 ms pause between reads, the 10 s limit allows about 100 reads of the dirty word.
constexpr WaitClock::Duration GROUP_SAVE_TIMEOUT = std::chrono::seconds(10);
constexpr WaitClock::Duration GROUP_SAVE_POLL = std::chrono::milliseconds(100);

// Shared by the dead-pixel lists and the palettes. The adapter receives the file name, status
// function and file codecs, and the value receives the validator and the converter that produces
// its text.
template <typename T>
void addFileAdapter(PropertiesPlv1280& set, PropertyId id, const PropertyAdapterBase::StatusFunction& status,
                    const std::string& fileName, const typename PropertyAdapterValueDeviceFile<T>::ReadFunction& read,
                    const typename PropertyAdapterValueDeviceFile<T>::WriteFunction& write,
                    const typename PropertyValue<T>::Validator& validator,
                    const typename PropertyValue<T>::Converter& converter) {
    auto adapter = std::make_shared<PropertyAdapterValueDeviceFile<T>>(
        id, status, Properties::AdapterTaskCreator(set.getSelf()), fileName, read, write);
    auto value = std::make_shared<PropertyValue<T>>(id, validator);
    value->setConverter(converter);
    set.addValueAdapter(value, adapter);
}

// Writes the group's mask to the save register, then polls the dirty word until
// none of the mask's bits is set, for up to 10 s.
VoidResult saveGroup(IDeviceInterface* device, PersistenceGroup::Item group, WaitClock& clock) {
    const auto mask = PERSISTENCE_GROUP_DEVICE_VALUES.find(group);
    if (mask == PERSISTENCE_GROUP_DEVICE_VALUES.end()) {
        return VoidResult::createError("Value is not valid for this device!",
                                       utils::format("value: {}", static_cast<unsigned>(group)));
    }
    const VoidResult written = PropertiesPlv1280::writeRegister(device, MemorySpacePlv1280::GROUP_SAVE_TRIGGER, mask->second);
    if (!written.isOk()) {
        return written;
    }
    // The timer starts after the trigger write, so the 10 s cover only the wait for the flags.
    const WaitTimer timer(clock, GROUP_SAVE_TIMEOUT);
    for (;;) {
        // Checked before each read, so the read and pause that follow the last check can run past
        // the 10 s.
        if (timer.timedOut()) {
            return VoidResult::createError("Group save unfinished!",
                                           utils::format("timedout: {}[ms]", timer.getElapsedMilliseconds()));
        }
        const ValueResult<unsigned int> dirty = PropertiesPlv1280::readRegister(device, MemorySpacePlv1280::GROUP_DIRTY_FLAGS);
        if (!dirty.isOk()) {
            return dirty.toVoidResult();
        }
        // Only this group's bits matter, so other groups that are still dirty do not delay it. For
        // ALL the mask covers every bit, so any set bit keeps the loop waiting.
        if ((dirty.getValue() & mask->second) == 0) {
            return VoidResult::createOk();
        }
        clock.sleepFor(GROUP_SAVE_POLL);
    }
}

} // namespace

// The factory list is read and written only in admin mode; the user list in admin and user mode.
// Each lambda captures its own copy of the file name, so it does not depend on the lists array,
// which ends with this method.
void PropertiesPlv1280::addDPRAdapters() {
    using Pixels = std::vector<PixelCoordinates>;
    struct List {
        PropertyId id;
        const char* file;
        uint32_t readModes;
        uint32_t writeModes;
    };
    const List lists[] = {
        {PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT, PLV_DEAD_PIXELS_FACTORY_FILE, ADMIN, ADMIN},
        {PropertyIdList::DEAD_PIXELS_USER_CURRENT, PLV_DEAD_PIXELS_USER_FILE, ADMIN_AND_USER, ADMIN_AND_USER},
    };
    for (const List& list : lists) {
        // Converted from const char* once per list, then copied into both lambdas and the adapter.
        const std::string file = list.file;
        addFileAdapter<Pixels>(
            *this, list.id, createStatusFunction(MAIN, list.readModes, MAIN, list.writeModes), file,
            [file](IDeviceInterface* device, ProgressController progress) {
                return readPlvDeadPixelsCbor(device, file, std::move(progress));
            },
            [file](IDeviceInterface* device, const Pixels& pixels, ProgressController progress) {
                return writePlvDeadPixelsCbor(device, file, pixels, std::move(progress));
            },
            validatePlvDeadPixels, [](const Pixels& pixels) { return utils::format("Dead pixels size: {}", pixels.size()); });
    }
    // Both switches are readable in admin and user mode and masked to bit 0. The user switch is
    // also writable in both modes.
    addBoolDeviceValueSimpleAdapter(PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT,
                                    MemorySpacePlv1280::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, 1, MAIN,
                                    ADMIN_AND_USER, MAIN, ADMIN_AND_USER);
    // The factory switch can be written only in admin mode.
    addBoolDeviceValueSimpleAdapter(PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT,
                                    MemorySpacePlv1280::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, 1, MAIN,
                                    ADMIN_AND_USER, MAIN, ADMIN);
}

// The index field is masked to 4 bits with range 0 to 15, matching the sixteen file adapters
// registered below.
void PropertiesPlv1280::addPalettesAdapters() {
    addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyIdList::PALETTE_INDEX_CURRENT,
                                                  MemorySpacePlv1280::PALETTE_INDEX_CURRENT, 0xF, MAIN, ADMIN_AND_USER,
                                                  MAIN, ADMIN_AND_USER, 0, 15);
    // Factory palettes are writable in user mode too.
    const auto access = createStatusFunction(MAIN, ADMIN_AND_USER, MAIN, ADMIN_AND_USER);
    // One property per palette slot, with its id from getPaletteCurrentId and its file path from
    // getPlvPalettePath for the same index.
    for (uint32_t index = 0; index < 16; ++index) {
        addFileAdapter<rkilib::Palette>(
            *this, PropertyIdList::getPaletteCurrentId(index), access, getPlvPalettePath(index),
            [index](IDeviceInterface* device, ProgressController progress) {
                return readPlvPaletteCbor(device, index, std::move(progress));
            },
            [index](IDeviceInterface* device, const rkilib::Palette& palette, ProgressController progress) {
                return writePlvPaletteCbor(device, index, palette, std::move(progress));
            },
            validatePlvPalette,
            [](const rkilib::Palette& palette) { return utils::format("Palette: {}", palette.getName()); });
    }
}

// The dirty word is read-only across the full 32-bit range. The save trigger can only be written:
// its adapter has no reader, and its writer runs saveGroup, which returns only when the save
// finishes or fails.
void PropertiesPlv1280::addPersistenceAdapters() {
    // GROUP_DIRTY_FLAGS joins the always-refreshed ids in createAdapters.
    const uint32_t all = PERSISTENCE_GROUP_DEVICE_VALUES.at(PersistenceGroup::ALL);
    addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyIdList::GROUP_DIRTY_FLAGS,
                                                  MemorySpacePlv1280::GROUP_DIRTY_FLAGS, all, MAIN, ADMIN_AND_USER,
                                                  NEVER_DEVICE, NEVER_MODE, 0, all);
    // Names come from every PersistenceGroup item. A PersistenceGroup item that has no entry in
    // the mask table is still offered here, but saveGroup rejects it.
    std::map<PersistenceGroup::Item, std::string> names;
    for (const auto& [item, description] : PersistenceGroup::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    // Never readable: the slot stays empty, so saving one group twice saves twice.
    auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<PersistenceGroup::Item>>(
        PropertyIdList::GROUP_SAVE_TRIGGER, createStatusFunction(NEVER_DEVICE, NEVER_MODE, MAIN, ADMIN_AND_USER),
        AdapterTaskCreator(getSelf()), connection::AddressRanges(MemorySpacePlv1280::GROUP_SAVE_TRIGGER), nullptr,
        [this](IDeviceInterface* device, const PersistenceGroup::Item& group) { return saveGroup(device, group, getWaitClock()); });
    addValueAdapter(
        std::make_shared<PropertyValueEnum<PersistenceGroup::Item>>(PropertyIdList::GROUP_SAVE_TRIGGER, names, nullptr),
        adapter);
}

} // namespace core

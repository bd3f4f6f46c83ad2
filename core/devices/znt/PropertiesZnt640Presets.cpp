// Lens-range presets in flash: the preset table query at connect, the per-preset
// properties with their matrices and tables, the lens-range selection built on
// them, and the lens-range switch.

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/signals2/connection.hpp>

#include "core/Format.h"
#include "core/Logging.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/common/LensRangeSwitch.h"
#include "core/devices/common/PropertyAdapterLensRangeZnt.h"
#include "core/devices/znt/DeviceCodesZnt640.h"
#include "core/devices/znt/PresetIdZnt640.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/PropertyAdapterValueDeviceProgress.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValueArithmetic.h"
#include "core/properties/PropertyValueEnum.h"
#include "core/properties/PropertyValueText.h"

namespace core {

using connection::AddressRange;
using connection::AddressRanges;
using connection::IDeviceInterface;
using connection::MemorySpaceZnt640;

namespace {

// The preset table registers: no names of their own in the memory map.
constexpr AddressRange PRESET_QUERY{0xA08, 0xA0B};
// The query is written to PRESET_QUERY, and PRESET_ADDRESS then holds the flash address the core
// returns for it.
constexpr AddressRange PRESET_ADDRESS{0xA0C, 0xA0F};
// Byte 0 of this word is read as the attribute count and byte 2 as the preset count.
constexpr AddressRange PRESET_TABLE_DESCRIPTOR{0xA10, 0xA13};
// Attributes are never queried beyond this number, whatever count the descriptor gives.
constexpr uint32_t MAX_ATTRIBUTE = 15;
// Plain preset words keep only their low 16 bits when read.
constexpr uint32_t WORD_MASK = 0xFFFF;
// The capacitance code is the low three bits, so values 0 to 7.
constexpr uint32_t CINT_MASK = 0x7;

// Time stamps count seconds from this point. For example, the word 86400 reads as 1970-01-02
// 00:00:00.
const boost::posix_time::ptime EPOCH(boost::gregorian::date(1970, 1, 1));
// The largest count of seconds a time-stamp word holds: 2106-02-07 06:28:15.
const boost::posix_time::ptime LAST_TIMESTAMP = EPOCH + boost::posix_time::seconds(4294967295LL);

// [first, first + size - 1], or the first address alone when that wraps.
AddressRange presetRange(uint32_t first, uint32_t size) {
    // For example, first 0xFFFFFFFE with size 4 gives last 0x00000001, which is below first, so
    // only the first address is kept. A size of 0 with a nonzero first address collapses the same
    // way.
    const uint32_t last = first + size - 1;
    return last < first ? AddressRange{first, first} : AddressRange{first, last};
}

// Joins ids in set order with ", ". An empty set gives empty text.
std::string joinIdStrings(const std::set<PropertyId>& ids) {
    std::string text;
    for (const PropertyId& id : ids) {
        text += text.empty() ? "" : ", ";
        text += id.getIdString();
    }
    return text;
}

void logTableError(const Result& failure) {
    LOG_PROPERTIES(CRITICAL) << "Preset table error!" << failure.getGeneralErrorMessage()
                             << failure.getDetailErrorMessage();
}

// Attributes queried for every preset: 1..n (14 counts as 15, at most 15), then
// the SNUC table and matrix when the core's count leaves them out (optional).
std::vector<PresetAttribute> presetAttributeList(uint32_t count) {
    // For example, a count of 5 gives attributes 1 to 5, followed by the SNUC table and matrix
    // unless their numbers are already in the list.
    std::vector<PresetAttribute> list;
    for (uint32_t a = 1; a <= std::min(count, MAX_ATTRIBUTE); ++a) {
        list.push_back(static_cast<PresetAttribute>(a));
    }
    for (PresetAttribute extra : {PresetAttribute::SNUC_TABLE, PresetAttribute::SNUC_MATRIX}) {
        if (std::find(list.begin(), list.end(), extra) == list.end()) {
            list.push_back(extra);
        }
    }
    return list;
}

// Maps every attribute of the preset at index to its catalogue property id. The map is kept in
// m_presetAttributeIds and reused on every reconnect.
std::map<PresetAttribute, PropertyId> presetIdsOf(uint32_t index) {
    return {
        {PresetAttribute::TIMESTAMP, PropertyIdList::getPresetTimestampPropertyId(index)},
        {PresetAttribute::PRESET_ID, PropertyIdList::getPresetIdPropertyId(index)},
        {PresetAttribute::GAIN_MATRIX, PropertyIdList::getPresetGainMatrixPropertyId(index)},
        {PresetAttribute::ONUC_MATRIX, PropertyIdList::getPresetOnucMatrixPropertyId(index)},
        {PresetAttribute::GSK_TABLE, PropertyIdList::getPresetGskTablePropertyId(index)},
        {PresetAttribute::GSK, PropertyIdList::getPresetGskPropertyId(index)},
        {PresetAttribute::GFID, PropertyIdList::getPresetGfidPropertyId(index)},
        {PresetAttribute::CINT, PropertyIdList::getPresetCintPropertyId(index)},
        {PresetAttribute::TINT, PropertyIdList::getPresetTintPropertyId(index)},
        {PresetAttribute::VOFF, PropertyIdList::getPresetVoffPropertyId(index)},
        {PresetAttribute::IFD, PropertyIdList::getPresetIfdPropertyId(index)},
        {PresetAttribute::NFD, PropertyIdList::getPresetNfdPropertyId(index)},
        {PresetAttribute::MFD, PropertyIdList::getPresetMfdPropertyId(index)},
        {PresetAttribute::SNUC_TABLE, PropertyIdList::getPresetSnucTablePropertyId(index)},
        {PresetAttribute::SNUC_MATRIX, PropertyIdList::getPresetSnucMatrixPropertyId(index)},
    };
}

// The SNUC matrix is queried with the ONUC matrix's code, so both properties receive the address
// the core returns for that code.
uint8_t queryCodeOf(PresetAttribute attribute) {
    return attribute == PresetAttribute::SNUC_MATRIX ? static_cast<uint8_t>(PresetAttribute::ONUC_MATRIX)
                                                     : static_cast<uint8_t>(attribute);
}

// An empty read is an error, not a zero word.
ValueResult<uint32_t> readWord(IDeviceInterface* device, const AddressRange& range) {
    auto words = device->readTypedDataFromRange<uint32_t>(range, ProgressTask());
    if (!words.isOk()) {
        return ValueResult<uint32_t>::createFromError(words);
    }
    if (words.getValue().empty()) {
        return ValueResult<uint32_t>::createError("Unable to read!", "no data");
    }
    return words.getValue().front();
}

VoidResult writeWord(IDeviceInterface* device, const AddressRange& range, uint32_t word) {
    return device->writeTypedData<uint32_t>(std::span<const uint32_t>(&word, 1), range.firstAddress, ProgressTask());
}

// An unsigned register or flash word, the value being word AND mask, inside [min, max].
std::shared_ptr<PropertyAdapterValueDeviceSimple<uint32_t>> addMaskedWordAdapter(
    PropertiesZnt640& set, PropertyId id, const AddressRange& range, uint32_t mask,
    const PropertyAdapterBase::StatusFunction& status, uint32_t minValue, uint32_t maxValue) {
    auto value = std::make_shared<PropertyValueArithmetic<uint32_t>>(id, minValue, maxValue, nullptr);
    auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<uint32_t>>(
        id, status, Properties::AdapterTaskCreator(set.getSelf()), AddressRanges(range),
        [range, mask](IDeviceInterface* device) -> ValueResult<uint32_t> {
            auto word = readWord(device, range);
            if (!word.isOk()) {
                return word;
            }
            return word.getValue() & mask;
        },
        [range](IDeviceInterface* device, const uint32_t& word) { return writeWord(device, range, word); });
    set.addValueAdapter(value, adapter);
    return adapter;
}

// The integration capacitance of a preset: writable in administrator mode, an
// item without a ZNT640 code written as the 6.5 pF item.
void addPresetCintAdapter(PropertiesZnt640& set, PropertyId id, const AddressRange& range) {
    using Item = SensorCint::Item;
    // The names come from the ZNT640 table only, so the enum value offers just the capacitances
    // this model has codes for.
    std::map<Item, std::string> names;
    for (const auto& [item, description] : SensorCintZnt640::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    auto value = std::make_shared<PropertyValueEnum<Item>>(id, names, nullptr);
    auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<Item>>(
        id,
        PropertiesZnt640::createStatusFunction(PropertiesZnt640::MAIN, PropertiesZnt640::ADMIN | PropertiesZnt640::USER,
                                               PropertiesZnt640::MAIN, PropertiesZnt640::ADMIN),
        Properties::AdapterTaskCreator(set.getSelf()), AddressRanges(range),
        [range](IDeviceInterface* device) -> ValueResult<Item> {
            auto word = readWord(device, range);
            if (!word.isOk()) {
                return ValueResult<Item>::createFromError(word);
            }
            const uint32_t code = word.getValue() & CINT_MASK;
            // A code with no ZNT640 item, for example one missing from the table among 0 to 7,
            // fails the read with "Value out of range!".
            if (const auto item = findEnumItemByDeviceValue(SensorCintZnt640::ALL_ITEMS, code)) {
                return *item;
            }
            return ValueResult<Item>::createError("Value out of range!", utils::format("value: {}", code), nullptr);
        },
        [range](IDeviceInterface* device, const Item& item) -> VoidResult {
            const auto code = findEnumDeviceValue(SensorCintZnt640::ALL_ITEMS, item);
            if (!code) {
                return VoidResult::createError("Value out of range!", utils::format("value: {}", enumItemNumber(item)));
            }
            return writeWord(device, range, *code);
        },
        [](const Item& item, const PropertyValues::Transaction&) {
            return findEnumDescription(SensorCintZnt640::ALL_ITEMS, item) ? item : SensorCint::CINT_6_5_GAIN_1_00;
        });
    set.addValueAdapter(value, adapter);
}

// Only times a 32-bit count of seconds from 1970 can hold are written.
VoidResult validateTimestamp(const boost::posix_time::ptime& value) {
    // Special times such as not-a-date-time or infinities are rejected along with anything outside
    // the 32-bit second range.
    if (value.is_special() || value < EPOCH || value > LAST_TIMESTAMP) {
        return VoidResult::createError("Invalid value!",
                                       utils::format("value: {} min: {} max: {}", text::toText(value),
                                                     text::toText(EPOCH), text::toText(LAST_TIMESTAMP)));
    }
    return VoidResult::createOk();
}

// Reading is allowed on the main device in both modes; writing is allowed there in administrator
// mode only.
PropertyAdapterBase::StatusFunction mainReadAdminWrite() {
    return PropertiesZnt640::createStatusFunction(PropertiesZnt640::MAIN, PropertiesZnt640::ADMIN | PropertiesZnt640::USER,
                                                  PropertiesZnt640::MAIN, PropertiesZnt640::ADMIN);
}

// Reading and writing are both allowed on the main device in administrator and user mode.
PropertyAdapterBase::StatusFunction mainReadWrite() {
    const uint32_t both = PropertiesZnt640::ADMIN | PropertiesZnt640::USER;
    return PropertiesZnt640::createStatusFunction(PropertiesZnt640::MAIN, both, PropertiesZnt640::MAIN, both);
}

// Registers a preset matrix over presets::MATRIX_BYTES from address. The range is checked against
// flash and other properties unless skipRangeCheck is set, and every call in this file passes
// false. The value converts each device element to float when read and back when written.
template <typename Matrix, typename T>
VoidResult addMatrixAdapter(PropertiesZnt640& set, PropertyId id, uint32_t address, const std::string& progressName,
                            const std::function<ValueResult<float>(T)>& toValue,
                            const std::function<ValueResult<T>(float)>& toElement,
                            const std::function<VoidResult(const Matrix&)>& validator, bool skipRangeCheck) {
    const AddressRange range = presetRange(address, presets::MATRIX_BYTES);
    if (!skipRangeCheck) {
        if (VoidResult checked = set.checkPresetAdapterAddressRange(range, id); !checked.isOk()) {
            return checked;
        }
    }
    auto value = std::make_shared<PropertyValue<Matrix>>(id, validator);
    value->setConverter([](const Matrix& matrix) { return utils::format("Matrix size: {}", matrix.data.size()); });
    auto adapter = std::make_shared<PropertyAdapterValueDeviceProgress<Matrix>>(
        id, mainReadWrite(), Properties::AdapterTaskCreator(set.getSelf()), AddressRanges(range),
        [range, progressName, toValue](IDeviceInterface* device, ProgressController controller) -> ValueResult<Matrix> {
            ProgressTask task = controller.createTaskBound(utils::format("reading {}", progressName),
                                                           static_cast<int32_t>(presets::MATRIX_BYTES), true);
            // A failure converting any element fails the whole read; no partial matrix is
            // returned.
            auto elements = device->readTypedDataFromRange<T>(range, task);
            if (!elements.isOk()) {
                return ValueResult<Matrix>::createFromError(elements);
            }
            Matrix matrix;
            matrix.data.reserve(elements.getValue().size());
            for (T element : elements.getValue()) {
                const ValueResult<float> converted = toValue(element);
                if (!converted.isOk()) {
                    return ValueResult<Matrix>::createFromError(converted);
                }
                matrix.data.push_back(converted.getValue());
            }
            return matrix;
        },
        [range, progressName, toElement](IDeviceInterface* device, const Matrix& matrix,
                                         ProgressController controller) -> VoidResult {
            // All elements are converted before any write, so one value that cannot be converted
            // leaves the device untouched.
            std::vector<T> elements;
            elements.reserve(matrix.data.size());
            for (float element : matrix.data) {
                const ValueResult<T> converted = toElement(element);
                if (!converted.isOk()) {
                    return converted.toVoidResult();
                }
                elements.push_back(converted.getValue());
            }
            ProgressTask task = controller.createTaskBound(utils::format("writing {}", progressName),
                                                           static_cast<int32_t>(elements.size() * sizeof(T)), false);
            return device->writeTypedData<T>(std::span<const T>(elements), range.firstAddress, task);
        });
    set.addValueAdapter(value, adapter);
    return VoidResult::createOk();
}

// Decides a preset attribute's status from its preset id. Without a defined id, nothing is
// available. The ONUC matrix needs the ONUC preset version, and the SNUC table and matrix need the
// SNUC version. Everything else becomes readable and writable.
PropertyAdapterBase::Status presetIdentityStatus(PresetAttribute attribute, const OptionalResult<PresetId>& id) {
    if (!id.hasOkValue() || !id->getValue().isDefined()) {
        return PropertyAdapterBase::NOT_AVAILABLE;
    }
    const PresetVersion::Item version = id->getValue().presetVersion;
    if (attribute == PresetAttribute::ONUC_MATRIX && version != PresetVersion::PRESET_VERSION_WITH_ONUC) {
        return PropertyAdapterBase::NOT_AVAILABLE;
    }
    if ((attribute == PresetAttribute::SNUC_TABLE || attribute == PresetAttribute::SNUC_MATRIX) &&
        version != PresetVersion::PRESET_VERSION_WITH_SNUC) {
        return PropertyAdapterBase::NOT_AVAILABLE;
    }
    return PropertyAdapterBase::READABLE_AND_WRITABLE;
}

// These four adapters take the preset-id adapters. Removal, notification and status updates all
// walk this list.
const std::vector<PropertyId>& lensRangeIds() {
    static const std::vector<PropertyId> ids = {
        PropertyIdList::SELECTED_LENS_RANGE_CURRENT, PropertyIdList::SELECTED_LENS_RANGE_IN_FLASH,
        PropertyIdList::ACTIVE_LENS_RANGE, PropertyIdList::ALL_VALID_LENS_RANGES};
    return ids;
}

} // namespace

std::shared_ptr<PropertyValue<PresetId>> PropertiesZnt640::createPresetIdValueAdapter(PropertyId id) {
    auto value = std::make_shared<PropertyValue<PresetId>>(id, nullptr);
    value->setConverter([](const PresetId& presetId) { return presetId.toString(); });
    return value;
}

// Accepts a preset range only if it lies in flash and does not overlap another mapped property on
// either main device type. The exception is a property that covers exactly the same range, as the
// shared ONUC/SNUC matrix address produces.
VoidResult PropertiesZnt640::checkPresetAdapterAddressRange(const AddressRange& range, PropertyId id) const {
    const auto descriptor = getDeviceInterfaceZnt640().getMemorySpace().getMemoryDescriptor(range);
    if (!descriptor.isOk() || descriptor.getValue().type != connection::MemoryTypeZnt640::FLASH) {
        return VoidResult::createError("Invalid memory range - flash expected!",
                                       utils::format("address range: {}", range.toHexString()));
    }
    const auto& adapters = getPropertyAdapters();
    for (const DeviceType& type : {m_model.mainAdmin, m_model.mainUser}) {
        std::set<PropertyId> conflicts = getMappedPropertiesInConflict(range, type);
        // Two properties over exactly the same range (a shared offset and SNUC
        // matrix, presets naming one table) do not conflict.
        std::erase_if(conflicts, [&](const PropertyId& other) {
            const auto found = adapters.find(other);
            // Only identical ranges are forgiven; a partial overlap is still a conflict.
            return found != adapters.end() && found->second->getAddressRanges() == AddressRanges(range);
        });
        if (!conflicts.empty()) {
            return VoidResult::createError("Invalid memory range - conflict!",
                                           utils::format("property: {} address range: {} properties in conflict: {}",
                                                         id.getIdString(), range.toHexString(), joinIdStrings(conflicts)));
        }
    }
    return VoidResult::createOk();
}

template <typename T>
VoidResult PropertiesZnt640::addNucMatrixAdapter(PropertyId id, uint32_t address, const std::string& progressName,
                                                 const std::function<ValueResult<float>(T)>& toValue,
                                                 const std::function<ValueResult<T>(float)>& toElement,
                                                 bool skipRangeCheck) {
    return addMatrixAdapter<NucMatrix, T>(*this, id, address, progressName, toValue, toElement,
                                          presets::validateNucMatrix, skipRangeCheck);
}

template <typename T>
VoidResult PropertiesZnt640::addSnucMatrixAdapter(PropertyId id, uint32_t address, const std::string& progressName,
                                                  const std::function<ValueResult<float>(T)>& toValue,
                                                  const std::function<ValueResult<T>(float)>& toElement,
                                                  bool skipRangeCheck) {
    // Signed elements have no fixed range to check before the write's conversion.
    return addMatrixAdapter<SnucMatrix, T>(*this, id, address, progressName, toValue, toElement,
                                           std::is_signed_v<T> ? presets::validateSignedSnucMatrix
                                                               : presets::validateSnucMatrix,
                                           skipRangeCheck);
}

// The template bodies live in this file, so these four instantiations are the only element types
// callers elsewhere can link to.
template VoidResult PropertiesZnt640::addNucMatrixAdapter<unsigned short>(
    PropertyId, uint32_t, const std::string&, const std::function<ValueResult<float>(unsigned short)>&,
    const std::function<ValueResult<unsigned short>(float)>&, bool);
template VoidResult PropertiesZnt640::addNucMatrixAdapter<short>(PropertyId, uint32_t, const std::string&,
                                                                 const std::function<ValueResult<float>(short)>&,
                                                                 const std::function<ValueResult<short>(float)>&, bool);
template VoidResult PropertiesZnt640::addSnucMatrixAdapter<unsigned short>(
    PropertyId, uint32_t, const std::string&, const std::function<ValueResult<float>(unsigned short)>&,
    const std::function<ValueResult<unsigned short>(float)>&, bool);
template VoidResult PropertiesZnt640::addSnucMatrixAdapter<short>(PropertyId, uint32_t, const std::string&,
                                                                  const std::function<ValueResult<float>(short)>&,
                                                                  const std::function<ValueResult<short>(float)>&,
                                                                  bool);

// Registers a preset SNUC scale table of presets::SNUC_TABLE_BYTES as 32-bit words. Each word is
// decoded into an entry when read; each entry is encoded into a word when written. An entry that
// fails to encode stops the write before anything is sent.
VoidResult PropertiesZnt640::addSnucTableAdapter(PropertyId id, uint32_t address, const std::string& progressName) {
    const AddressRange range = presetRange(address, presets::SNUC_TABLE_BYTES);
    if (VoidResult checked = checkPresetAdapterAddressRange(range, id); !checked.isOk()) {
        return checked;
    }
    auto value = std::make_shared<PropertyValue<SnucTable>>(id, presets::validateSnucTable);
    value->setConverter([](const SnucTable& table) { return utils::format("Matrix size: {}", table.data.size()); });
    auto adapter = std::make_shared<PropertyAdapterValueDeviceProgress<SnucTable>>(
        id, mainReadWrite(), AdapterTaskCreator(getSelf()), AddressRanges(range),
        [range, progressName](IDeviceInterface* device, ProgressController controller) -> ValueResult<SnucTable> {
            ProgressTask task = controller.createTaskBound(utils::format("reading {}", progressName),
                                                           static_cast<int32_t>(presets::SNUC_TABLE_BYTES), true);
            auto words = device->readTypedDataFromRange<uint32_t>(range, task);
            if (!words.isOk()) {
                return ValueResult<SnucTable>::createFromError(words);
            }
            SnucTable table;
            table.data.reserve(words.getValue().size());
            for (uint32_t word : words.getValue()) {
                table.data.push_back(presets::decodeSnucScaleTableEntry(word));
            }
            return table;
        },
        [range, progressName](IDeviceInterface* device, const SnucTable& table, ProgressController controller) {
            ProgressTask task = controller.createTaskBound(utils::format("writing {}", progressName),
                                                           static_cast<int32_t>(4 * table.data.size()), false);
            std::vector<uint32_t> words;
            words.reserve(table.data.size());
            for (const auto& entry : table.data) {
                const ValueResult<uint32_t> word = presets::encodeSnucScaleTableEntry(entry);
                if (!word.isOk()) {
                    return word.toVoidResult();
                }
                words.push_back(word.getValue());
            }
            return device->writeTypedData<uint32_t>(std::span<const uint32_t>(words), range.firstAddress, task);
        });
    addValueAdapter(value, adapter);
    return VoidResult::createOk();
}

// Creates the adapter for one attribute of one preset at the flash address the core returned.
// Matrix and table kinds check their own ranges. Other kinds use a four-byte range, or
// presets::GSK_TABLE_BYTES for the GSK table, before the type-specific branch.
VoidResult PropertiesZnt640::addPresetAttributeAdapter(PresetAttribute attribute, uint8_t presetIndex, PropertyId id,
                                                       uint32_t address) {
    // Progress names are one-based, so preset index 0 appears as "preset 1".
    const uint32_t number = presetIndex + 1u;
    switch (attribute) {
    case PresetAttribute::GAIN_MATRIX:
        return addNucMatrixAdapter<unsigned short>(id, address, utils::format("preset {} nuc matrix", number),
                                                   presets::gainFromElement, presets::gainToElement, false);
    case PresetAttribute::ONUC_MATRIX:
        // Checked like every other attribute: the address comes from the device.
        return addNucMatrixAdapter<short>(id, address, utils::format("preset {} onuc matrix", number),
                                          presets::offsetFromElement, presets::offsetToElement, false);
    case PresetAttribute::SNUC_MATRIX:
        // The model decides whether SNUC matrix elements are read as signed or unsigned 16-bit
        // values.
        if (m_model.signedSnucMatrix) {
            return addSnucMatrixAdapter<short>(id, address, utils::format("preset {} snuc matrix", number),
                                               presets::signedSnucFromElement, presets::signedSnucToElement, false);
        }
        return addSnucMatrixAdapter<unsigned short>(id, address, utils::format("preset {} snuc matrix", number),
                                                    presets::snucFromElement, presets::snucToElement, false);
    case PresetAttribute::SNUC_TABLE: {
        const VoidResult made = addSnucTableAdapter(id, address, utils::format("preset {} snuc scale table", number));
        if (!made.isOk()) {
            LOG_PROPERTIES(CRITICAL) << "Failed to create SNUC table with error - " << made.toString();
        }
        // A SNUC table failure is logged and reported as success, so it never aborts the preset
        // table. The later status loop finds no adapter for that id and skips it.
        return VoidResult::createOk();
    }
    default:
        break;
    }

    const AddressRange range = presetRange(address, attribute == PresetAttribute::GSK_TABLE ? presets::GSK_TABLE_BYTES : 4);
    if (VoidResult checked = checkPresetAdapterAddressRange(range, id); !checked.isOk()) {
        return checked;
    }
    const AdapterTaskCreator creator(getSelf());
    switch (attribute) {
    case PresetAttribute::TIMESTAMP: {
        auto value = std::make_shared<PropertyValue<boost::posix_time::ptime>>(id, validateTimestamp);
        addValueAdapter(value,
                        std::make_shared<PropertyAdapterValueDeviceSimple<boost::posix_time::ptime>>(
                            id, mainReadAdminWrite(), creator, AddressRanges(range),
                            [range](IDeviceInterface* device) -> ValueResult<boost::posix_time::ptime> {
                                auto word = readWord(device, range);
                                if (!word.isOk()) {
                                    return ValueResult<boost::posix_time::ptime>::createFromError(word);
                                }
                                // The word counts seconds after EPOCH. A 64-bit duration holds the
                                // full 32-bit range.
                                return EPOCH + boost::posix_time::seconds(static_cast<int64_t>(word.getValue()));
                            },
                            [range](IDeviceInterface* device, const boost::posix_time::ptime& time) -> VoidResult {
                                // The slot's check keeps the count inside 32 bits.
                                if (VoidResult valid = validateTimestamp(time); !valid.isOk()) {
                                    return valid;
                                }
                                // After validation the count fits in 32 bits. For example,
                                // 1970-01-02 00:00:00 writes 86400.
                                return writeWord(device, range,
                                                 static_cast<uint32_t>((time - EPOCH).total_seconds()));
                            }));
        return VoidResult::createOk();
    }
    case PresetAttribute::PRESET_ID:
        addValueAdapter(createPresetIdValueAdapter(id),
                        std::make_shared<PropertyAdapterValueDeviceSimple<PresetId>>(
                            id, mainReadAdminWrite(), creator, AddressRanges(range),
                            [range](IDeviceInterface* device) -> ValueResult<PresetId> {
                                auto word = readWord(device, range);
                                if (!word.isOk()) {
                                    return ValueResult<PresetId>::createFromError(word);
                                }
                                // decodePresetIdZnt640 turns the raw word into a preset id.
                                return decodePresetIdZnt640(word.getValue());
                            },
                            [range](IDeviceInterface* device, const PresetId& presetId) -> VoidResult {
                                const ValueResult<uint32_t> word = encodePresetIdZnt640(presetId);
                                if (!word.isOk()) {
                                    return word.toVoidResult();
                                }
                                return writeWord(device, range, word.getValue());
                            }));
        return VoidResult::createOk();
    case PresetAttribute::GSK_TABLE: {
        auto value = std::make_shared<PropertyValue<GskTable>>(id, presets::validateGskTable);
        value->setConverter([](const GskTable& table) { return utils::format("Gsk table size: {}", table.data.size()); });
        addValueAdapter(value, std::make_shared<PropertyAdapterValueDeviceSimple<GskTable>>(
                                   id, mainReadAdminWrite(), creator, AddressRanges(range),
                                   [range](IDeviceInterface* device) -> ValueResult<GskTable> {
                                       auto elements = device->readTypedDataFromRange<uint16_t>(range, ProgressTask());
                                       if (!elements.isOk()) {
                                           return ValueResult<GskTable>::createFromError(elements);
                                       }
                                       // The elements are taken as read, with no per-element
                                       // conversion; validateGskTable checks values given to the
                                       // slot.
                                       return GskTable{elements.getValue()};
                                   },
                                   [range](IDeviceInterface* device, const GskTable& table) {
                                       return device->writeTypedData<uint16_t>(std::span<const uint16_t>(table.data),
                                                                               range.firstAddress, ProgressTask());
                                   }));
        return VoidResult::createOk();
    }
    case PresetAttribute::CINT:
        addPresetCintAdapter(*this, id, range);
        return VoidResult::createOk();
    default:
        break;
    }

    struct Bounds {
        uint32_t minValue;
        uint32_t maxValue;
    };
    // These bounds apply to the masked 16-bit word of each plain attribute. For example, a TINT of
    // 0 or 651 is outside its slot range of 1 to 650.
    static const std::map<PresetAttribute, Bounds> WORD_BOUNDS = {
        {PresetAttribute::GSK, {presets::GSK_MIN_VALUE, presets::GSK_MAX_VALUE}},
        {PresetAttribute::GFID, {4499, 13044}},
        {PresetAttribute::TINT, {1, 650}},
        {PresetAttribute::VOFF, {0, 16383}},
        {PresetAttribute::IFD, {0, 3000}},
        {PresetAttribute::NFD, {0, 3000}},
        {PresetAttribute::MFD, {0, 3000}},
    };
    const auto bounds = WORD_BOUNDS.find(attribute);
    if (bounds == WORD_BOUNDS.end()) {
        // Reached by any attribute that neither switch handles and that has no bounds entry.
        return VoidResult::createError("Preset table error!",
                                       utils::format("unknown attribute: {}", static_cast<uint32_t>(attribute)));
    }
    addMaskedWordAdapter(*this, id, range, WORD_MASK, mainReadAdminWrite(), bounds->second.minValue,
                         bounds->second.maxValue);
    return VoidResult::createOk();
}

// Makes the status of each of a preset's attributes, apart from the id itself, follow that
// preset's id value through presetIdentityStatus. Each attribute is re-evaluated when the id
// adapter changes.
void PropertiesZnt640::constrainPresetByIdentity(uint8_t presetIndex, const std::vector<PresetAttribute>& attributes) {
    const auto& ids = m_presetAttributeIds.at(presetIndex);
    const PropertyId identity = ids.at(PresetAttribute::PRESET_ID);
    const auto& adapters = getPropertyAdapters();
    // at() is reached only after every required attribute succeeded. PRESET_ID is always required
    // because of the count check in addDynamicPresetAdapters, so its adapter exists.
    const std::shared_ptr<PropertyAdapterBase> identityAdapter = adapters.at(identity);
    for (PresetAttribute attribute : attributes) {
        if (attribute == PresetAttribute::PRESET_ID) {
            continue;
        }
        const auto found = adapters.find(ids.at(attribute));
        if (found == adapters.end()) {
            // An attribute whose adapter was not created, such as a SNUC table that failed, is
            // left unconstrained.
            continue;
        }
        found->second->setStatusConstraintByValuesFunction(
            [identity, attribute](const PropertyValues::Transaction& transaction) {
                return presetIdentityStatus(attribute, transaction.getValue<PresetId>(identity));
            },
            {identityAdapter}, getPropertyValues().get());
    }
}

// Reads the preset table descriptor and creates the per-preset adapters. For each preset and
// attribute, a query is written and the returned address is read. A failure on a required
// attribute removes everything created so far. On success, statuses are refreshed and the
// lens-range adapters receive the preset ids.
void PropertiesZnt640::addDynamicPresetAdapters() {
    DeviceInterfaceZnt640& device = getDeviceInterfaceZnt640();
    const auto descriptor = device.readTypedDataFromRange<uint8_t>(PRESET_TABLE_DESCRIPTOR, ProgressTask());
    if (!descriptor.isOk()) {
        logTableError(descriptor);
        return;
    }
    if (descriptor.getValue().size() < 4) {
        logTableError(VoidResult::createError("Unable to read!", "preset table descriptor too short"));
        return;
    }
    // A descriptor attribute count of 14 is treated as 15, the same as presetAttributeList's
    // limit.
    const uint32_t count = descriptor.getValue()[0] == 14 ? 15 : descriptor.getValue()[0];
    const uint32_t presetCount = descriptor.getValue()[2];
    // The catalogue has ids for 16 presets, and every preset needs its identity.
    if (presetCount > PropertyIdList::PRESET_COUNT) {
        logTableError(VoidResult::createError(
            "Too many presets!", utils::format("presets: {} max: {}", presetCount, PropertyIdList::PRESET_COUNT)));
        return;
    }
    // When presets exist, the id attribute must be within the count. Otherwise it would never be
    // queried, and constrainPresetByIdentity would find no identity.
    if (presetCount > 0 && count < static_cast<uint32_t>(PresetAttribute::PRESET_ID)) {
        logTableError(VoidResult::createError("Preset identity missing!",
                                              utils::format("attributes: {} presets: {}", count, presetCount)));
        return;
    }
    const std::vector<PresetAttribute> attributes = presetAttributeList(count);
    std::vector<PropertyId> created;
    for (uint32_t i = 0; i < presetCount; ++i) {
        const uint8_t index = static_cast<uint8_t>(i);
        // Id maps are appended only as new preset indexes appear, so a later connect with fewer
        // presets keeps, and reuses, the maps from earlier ones.
        if (m_presetAttributeIds.size() == i) {
            m_presetAttributeIds.push_back(presetIdsOf(i));
        }
        for (PresetAttribute attribute : attributes) {
            // The query must be written before PRESET_ADDRESS is read, because the address word
            // answers the last query written.
            const std::vector<uint8_t> query = {queryCodeOf(attribute), 0, index, 0};
            VoidResult result = device.writeTypedData<uint8_t>(std::span<const uint8_t>(query),
                                                               PRESET_QUERY.firstAddress, ProgressTask());
            if (result.isOk()) {
                const ValueResult<uint32_t> address = readWord(&device, PRESET_ADDRESS);
                result = address.isOk() ? addPresetAttributeAdapter(attribute, index,
                                                                    m_presetAttributeIds[i].at(attribute),
                                                                    address.getValue())
                                        : address.toVoidResult();
            }
            if (result.isOk()) {
                created.push_back(m_presetAttributeIds[i].at(attribute));
                continue;
            }
            // An attribute numbered above the count was added only as an optional SNUC extra, so
            // its failure is logged as a warning and the rest continue.
            if (static_cast<uint32_t>(attribute) > count) {
                LOG_PROPERTIES(WARNING) << "Optional SNUC preset adapter not available!"
                                        << result.getGeneralErrorMessage() << result.getDetailErrorMessage();
                continue;
            }
            logTableError(result);
            // This removes the adapters of every preset recorded so far, not just this one, and
            // leaves m_presetCount at zero.
            removeDynamicPresetAdapters();
            return;
        }
        // The constraint runs after all of this preset's attributes exist, so each one can find
        // its identity adapter.
        constrainPresetByIdentity(index, attributes);
    }
    // A reconnect in the same device type changes no device type, so the new
    // adapters learn their status here.
    const PropertyValues::Transaction values = getPropertyValues()->joinOrCreateTransaction();
    for (const PropertyId& id : created) {
        if (const auto found = getPropertyAdapters().find(id); found != getPropertyAdapters().end()) {
            found->second->updateStatusDeviceChanged(getDeviceType(), values);
        }
    }
    // The count is set only after every preset succeeded, because onPresetAdaptersChanged walks
    // this many entries of m_presetAttributeIds.
    m_presetCount = static_cast<uint8_t>(presetCount);
    onPresetAdaptersChanged();
}

// Removes every preset adapter ever recorded and rebuilds the lens-range adapters without preset
// ids. m_presetCount is reset first so no later notification walks removed presets.
void PropertiesZnt640::removeDynamicPresetAdapters() {
    m_presetCount = 0;
    // The lens-range adapters hold the preset adapters as sources: they go first
    // and come back without them, so nothing reaches a removed preset.
    removeLensRangeAdapters();
    for (const auto& ids : m_presetAttributeIds) {
        for (const auto& [attribute, id] : ids) {
            removeValueAdapter(id);
        }
    }
    addLensRangeAdapters();
}

// Collects the id adapters of the first m_presetCount presets and hands that list to each
// lens-range adapter that takes preset ids. Missing or differently typed adapters are skipped.
void PropertiesZnt640::onPresetAdaptersChanged() {
    IPropertyAdapterPresetIds::PresetIdAdapters list;
    const auto& adapters = getPropertyAdapters();
    for (uint32_t i = 0; i < m_presetCount; ++i) {
        const auto found = adapters.find(m_presetAttributeIds.at(i).at(PresetAttribute::PRESET_ID));
        if (found == adapters.end()) {
            continue;
        }
        if (auto typed = std::dynamic_pointer_cast<PropertyAdapterValue<PresetId>>(found->second)) {
            list.push_back(typed);
        }
    }
    for (const PropertyId& id : lensRangeIds()) {
        const auto found = adapters.find(id);
        if (found == adapters.end()) {
            continue;
        }
        if (auto* target = dynamic_cast<IPropertyAdapterPresetIds*>(found->second.get())) {
            target->setPresetIdAdapters(list);
        }
    }
}

// Each lens-range adapter's preset-id list is cleared before the adapter itself is removed.
void PropertiesZnt640::removeLensRangeAdapters() {
    const auto& adapters = getPropertyAdapters();
    for (const PropertyId& id : lensRangeIds()) {
        if (const auto found = adapters.find(id); found != adapters.end()) {
            if (auto* target = dynamic_cast<IPropertyAdapterPresetIds*>(found->second.get())) {
                target->setPresetIdAdapters({});
            }
        }
        removeValueAdapter(id);
    }
}

// Creates the three preset-id lens-range properties and the list of all valid ranges over the
// preset index adapters, then brings their status up to the current device type. adapters.at needs
// the three index adapters, so addPresetsAdapters must register them first.
void PropertiesZnt640::addLensRangeAdapters() {
    using Index = PropertyAdapterValue<unsigned int>;
    const auto& adapters = getPropertyAdapters();
    // dynamic_pointer_cast gives null if the registered adapter is not an unsigned-int value
    // adapter.
    const auto indexAdapter = [&](PropertyId id) { return std::dynamic_pointer_cast<Index>(adapters.at(id)); };
    const auto selectedCurrent = indexAdapter(PropertyIdList::SELECTED_PRESET_INDEX_CURRENT);
    const auto selectedInFlash = indexAdapter(PropertyIdList::SELECTED_PRESET_INDEX_IN_FLASH);
    const auto current = indexAdapter(PropertyIdList::CURRENT_PRESET_INDEX);
    const uint32_t both = ADMIN | USER;
    const PropertyAdapterBase::StatusFunction readWrite = createStatusFunction(MAIN, both, MAIN, both);
    const PropertyAdapterBase::StatusFunction readOnly = createStatusFunction(MAIN, both, 0, 0);
    const std::shared_ptr<PropertyValues>& values = getPropertyValues();

    addValueAdapter(createPresetIdValueAdapter(PropertyIdList::SELECTED_LENS_RANGE_CURRENT),
                    std::make_shared<PropertyAdapterSelectedLensRangeZnt<PropertiesZnt640>>(
                        PropertyIdList::SELECTED_LENS_RANGE_CURRENT, readWrite, values, selectedCurrent));
    addValueAdapter(createPresetIdValueAdapter(PropertyIdList::SELECTED_LENS_RANGE_IN_FLASH),
                    std::make_shared<PropertyAdapterSelectedLensRangeZnt<PropertiesZnt640>>(
                        PropertyIdList::SELECTED_LENS_RANGE_IN_FLASH, readWrite, values, selectedInFlash));
    addValueAdapter(createPresetIdValueAdapter(PropertyIdList::ACTIVE_LENS_RANGE),
                    std::make_shared<PropertyAdapterCurrentLensRangeZnt<PropertiesZnt640>>(
                        PropertyIdList::ACTIVE_LENS_RANGE, readOnly, values, current));
    auto all = std::make_shared<PropertyValue<std::vector<PresetId>>>(PropertyIdList::ALL_VALID_LENS_RANGES, nullptr);
    all->setConverter(
        [](const std::vector<PresetId>& ids) { return utils::format("Presets count: {}", ids.size()); });
    addValueAdapter(all, std::make_shared<PropertyAdapterAllValidLensRangesZnt<PropertiesZnt640>>(
                             PropertyIdList::ALL_VALID_LENS_RANGES, readOnly, values));

    // The new adapters get their status from the current device type here, in one joined
    // transaction.
    const PropertyValues::Transaction transaction = values->joinOrCreateTransaction();
    for (const PropertyId& id : lensRangeIds()) {
        adapters.at(id)->updateStatusDeviceChanged(getDeviceType(), transaction);
    }
}

// Registers the selected-preset index words, current and in flash, plus the active index, each as
// the low byte 0 to 255. Only then are the lens-range adapters added, since those look the index
// adapters up.
void PropertiesZnt640::addPresetsAdapters() {
    const uint32_t both = ADMIN | USER;
    const PropertyAdapterBase::StatusFunction readWrite = createStatusFunction(MAIN, both, MAIN, both);
    addMaskedWordAdapter(*this, PropertyIdList::SELECTED_PRESET_INDEX_CURRENT,
                         MemorySpaceZnt640::SELECTED_PRESET_INDEX_CURRENT, 0xFF, readWrite, 0, 255);
    addMaskedWordAdapter(*this, PropertyIdList::SELECTED_PRESET_INDEX_IN_FLASH,
                         MemorySpaceZnt640::SELECTED_PRESET_INDEX_IN_FLASH, 0xFF, readWrite, 0, 255);
    addMaskedWordAdapter(*this, PropertyIdList::CURRENT_PRESET_INDEX, MemorySpaceZnt640::CURRENT_PRESET_INDEX, 0xFF,
                         createStatusFunction(MAIN, both, 0, 0), 0, 255);
    addLensRangeAdapters();
}

template <typename T>
VoidResult PropertiesZnt640::setLensRangeCurrent(PropertyId writeId, PropertyId currentId, const T& value,
                                                 ProgressController controller) {
    // The task is unbound because the switch has no known step count.
    ProgressTask task = controller.createTaskUnbound("Set preset", false);
    const ConnectionExclusiveTransactionZnt640 exclusive = createConnectionExclusiveTransactionZnt640(false);
    // The exclusive transaction holds the connection while the selection is written and the switch
    // is done. The accepting callback adds no further check.
    return lensrange::selectAndSwitch(exclusive, writeId, currentId, value, task,
                                      [](const auto&, const auto&) { return VoidResult::createOk(); });
}

// These explicit instantiations let callers outside this file select a lens range by preset id or
// by index.
template VoidResult PropertiesZnt640::setLensRangeCurrent<PresetId>(PropertyId, PropertyId, const PresetId&,
                                                                    ProgressController);
template VoidResult PropertiesZnt640::setLensRangeCurrent<unsigned int>(PropertyId, PropertyId, const unsigned int&,
                                                                        ProgressController);

} // namespace core

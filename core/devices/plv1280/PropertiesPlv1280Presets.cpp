// Lens-range presets as files: the three index registers, the lens ranges built
// on them, and the ten properties of each of the eight preset slots.

#include <algorithm>
#include <type_traits>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "core/Format.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/common/LensRangeSwitch.h"
#include "core/devices/plv1280/EnumerationsPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/PlvPresetMetadata.h"
#include "core/devices/plv1280/PlvPresetTables.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/devices/plv1280/PropertyAdapterLensRangePlv1280.h"
#include "core/devices/plv1280/PropertyAdapterValueDeviceFile.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueArithmetic.h"
#include "core/properties/PropertyValueEnum.h"

namespace core {

using connection::AddressRange;
using connection::AddressRanges;
using connection::IDeviceInterface;
using connection::MemorySpacePlv1280;

namespace {

using Self = PropertiesPlv1280;
// Passed as the register mask to both preset index adapters below. A four-bit field spans 0 to 15,
// which is wider than the 0..PRESET_INDEX_MAX range that the same adapters declare.
constexpr unsigned int PRESET_INDEX_MASK = 0xF;
// Passed as the arithmetic maximum for both index properties, so their declared range is 0 to 11.
constexpr unsigned int PRESET_INDEX_MAX = 11;

// Builds the display text of a PresetId by looking up each of its four fields in that enum's
// ALL_ITEMS table. The range field is shown under the label Name.
std::string presetText(const PresetId& id) {
    return utils::format("Lens: {}, LensVariant: {}, Version: {}, Name: {}",
                         enumDisplayTextOrNumber(Lens::ALL_ITEMS, id.lens),
                         enumDisplayTextOrNumber(LensVariant::ALL_ITEMS, id.lensVariant),
                         enumDisplayTextOrNumber(PresetVersion::ALL_ITEMS, id.presetVersion),
                         enumDisplayTextOrNumber(Range::ALL_ITEMS, id.range));
}

// Creates a PresetId value with no validator and with presetText as its converter. The lens-range
// properties and each slot's identity property all use this same form.
std::shared_ptr<PropertyValue<PresetId>> presetIdValue(PropertyId id) {
    auto value = std::make_shared<PropertyValue<PresetId>>(id, nullptr);
    value->setConverter(presetText);
    return value;
}

// Bit k of the register set: preset index k holds a preset. Bits 8 and up mean nothing.
ValueResult<std::vector<unsigned int>> readAvailablePresetIndexes(IDeviceInterface* device) {
    // Reads the raw register through the class's static readRegister. A failed read is turned into
    // an error of the vector result type, so the caller sees the original error.
    const ValueResult<unsigned int> mask = Self::readRegister(device, MemorySpacePlv1280::AVAILABLE_PRESET_INDEXES);
    if (!mask.isOk()) {
        return ValueResult<std::vector<unsigned int>>::createFromError(mask);
    }
    // Collects the set bits in ascending order. For example, mask 0b1011 gives {0, 1, 3}. A zero
    // mask gives an empty list, not an error.
    std::vector<unsigned int> indexes;
    // Only bits below PLV_PRESET_COUNT are tested, so any higher bits are dropped.
    for (unsigned int k = 0; k < PLV_PRESET_COUNT; ++k) {
        if ((mask.getValue() >> k) & 1u) {
            indexes.push_back(k);
        }
    }
    return indexes;
}

// Pairs a value with a file-backed device adapter and registers both in set. The adapter reads and
// writes the file at path through the given callbacks. Its task creator is bound to set.getSelf().
template <typename T>
void addFileAdapter(Self& set, const std::shared_ptr<PropertyValueBase>& value, PropertyId id,
                    const PropertyAdapterBase::StatusFunction& status, const std::string& path,
                    const typename PropertyAdapterValueDeviceFile<T>::ReadFunction& read,
                    const typename PropertyAdapterValueDeviceFile<T>::WriteFunction& write) {
    set.addValueAdapter(value, std::make_shared<PropertyAdapterValueDeviceFile<T>>(
                                   id, status, Properties::AdapterTaskCreator(set.getSelf()), path, read, write));
}

// Makes a table-valued property whose display text reports only the element count. For example,
// the pattern "Matrix size: {}" with a 4-element table gives "Matrix size: 4". The validator is
// handed to PropertyValue unchanged.
template <typename T>
std::shared_ptr<PropertyValue<T>> tableValue(PropertyId id, const char* textPattern,
                                             const std::function<VoidResult(const T&)>& validator) {
    // The converter lambda captures the pattern pointer, not a copy. Every caller passes a string
    // literal.
    auto value = std::make_shared<PropertyValue<T>>(id, validator);
    value->setConverter([textPattern](const T& table) { return utils::format(textPattern, table.data.size()); });
    return value;
}

// Exposes one unsigned scalar stored under key in the slot's metadata file, with the range
// 0..maximum. Reads pass defaultValue to readPlvPresetScalar. Several scalars, the timestamp and
// the identity all share this metadata path.
void addScalarAdapter(Self& set, PropertyId id, unsigned index, const PropertyAdapterBase::StatusFunction& status,
                      const char* key, uint32_t defaultValue, unsigned int maximum) {
    addFileAdapter<unsigned int>(
        set, std::make_shared<PropertyValueArithmetic<unsigned int>>(id, 0u, maximum, nullptr), id, status,
        getPlvPresetMetadataPath(index),
        [index, key, defaultValue](IDeviceInterface* device, ProgressController) -> ValueResult<unsigned int> {
            return readPlvPresetScalar(device, index, key, defaultValue);
        },
        [index, key](IDeviceInterface* device, const unsigned int& value, ProgressController) {
            return writePlvPresetScalar(device, index, key, value);
        });
}

// Builds three views of SensorCintPlv1280::ALL_ITEMS: display names, device code to item for
// reading, and item to device code for writing. Because std::map::emplace keeps the first entry
// for a key, duplicate device codes decode to the first listed item.
void addCintAdapter(Self& set, PropertyId id, unsigned index, const PropertyAdapterBase::StatusFunction& status) {
    using Item = SensorCint::Item;
    std::map<Item, std::string> names;
    std::map<uint32_t, Item> items;
    std::map<Item, uint32_t> codes;
    for (const auto& [item, description] : SensorCintPlv1280::ALL_ITEMS) {
        names.emplace(item, description.displayText);
        items.emplace(description.deviceValue, item);
        codes.emplace(item, description.deviceValue);
    }
    // Both maps are captured by value, so the read and write lambdas keep their own copies after
    // this function returns.
    addFileAdapter<Item>(
        set, std::make_shared<PropertyValueEnum<Item>>(id, names, nullptr), id, status,
        getPlvPresetMetadataPath(index),
        [index, items](IDeviceInterface* device, ProgressController) { return readPlvPresetCint(device, index, items); },
        [index, codes](IDeviceInterface* device, const Item& item, ProgressController) {
            return writePlvPresetCint(device, index, item, codes);
        });
}

// Registers the slot's four large tables. Each table lives in its own file from
// getPlvPresetFilePath rather than in the metadata file. The progress controller is moved into
// each read and write call.
void addTableAdapters(Self& set, unsigned index, const std::map<Self::PresetAttribute, PropertyId>& ids,
                      const PropertyAdapterBase::StatusFunction& status) {
    // ids.at throws std::out_of_range if the attribute is missing. presetIdsOf always supplies all
    // four table attributes.
    const PropertyId gain = ids.at(Self::PRESETATTRIBUTE_GAIN_MATRIX);
    addFileAdapter<NucMatrix>(
        set, tableValue<NucMatrix>(gain, "Matrix size: {}", [](const NucMatrix& m) {
            return validatePlvPresetMatrixSize(m.data.size());
        }),
        gain, status, getPlvPresetFilePath(index, PLV_PRESET_GAIN_MATRIX_FILENAME),
        [index](IDeviceInterface* device, ProgressController progress) {
            return readPlvPresetGainMatrix(device, index, std::move(progress));
        },
        [index](IDeviceInterface* device, const NucMatrix& matrix, ProgressController progress) {
            return writePlvPresetGainMatrix(device, index, matrix, std::move(progress));
        });
    const PropertyId snuc = ids.at(Self::PRESETATTRIBUTE_SNUC_MATRIX);
    addFileAdapter<SnucMatrix>(
        set, tableValue<SnucMatrix>(snuc, "Matrix size: {}", [](const SnucMatrix& m) {
            return validatePlvPresetMatrixSize(m.data.size());
        }),
        snuc, status, getPlvPresetFilePath(index, PLV_PRESET_SNUC_MATRIX_FILENAME),
        [index](IDeviceInterface* device, ProgressController progress) {
            return readPlvPresetSnucMatrix(device, index, std::move(progress));
        },
        [index](IDeviceInterface* device, const SnucMatrix& matrix, ProgressController progress) {
            return writePlvPresetSnucMatrix(device, index, matrix, std::move(progress));
        });
    const PropertyId gsk = ids.at(Self::PRESETATTRIBUTE_GSK_TABLE);
    // The GSK table is validated as a whole object by validatePlvPresetGskTable. The other three
    // tables are checked only by size.
    addFileAdapter<GskTable>(
        set, tableValue<GskTable>(gsk, "Table size: {}", validatePlvPresetGskTable), gsk, status,
        getPlvPresetFilePath(index, PLV_PRESET_GSK_TABLE_FILENAME),
        [index](IDeviceInterface* device, ProgressController progress) {
            return readPlvPresetGskTable(device, index, std::move(progress));
        },
        [index](IDeviceInterface* device, const GskTable& table, ProgressController progress) {
            return writePlvPresetGskTable(device, index, table, std::move(progress));
        });
    // Despite the name scale, this is the SNUC table property of the slot.
    const PropertyId scale = ids.at(Self::PRESETATTRIBUTE_SNUC_TABLE);
    addFileAdapter<SnucTable>(
        set, tableValue<SnucTable>(scale, "Table size: {}", [](const SnucTable& t) {
            return validatePlvPresetTableSize(t.data.size());
        }),
        scale, status, getPlvPresetFilePath(index, PLV_PRESET_SNUC_TABLE_FILENAME),
        [index](IDeviceInterface* device, ProgressController progress) {
            return readPlvPresetSnucTable(device, index, std::move(progress));
        },
        [index](IDeviceInterface* device, const SnucTable& table, ProgressController progress) {
            return writePlvPresetSnucTable(device, index, table, std::move(progress));
        });
}

// Maps each of the ten attributes to the property id that PropertyIdList assigns for this preset
// index. Calling it twice with the same index gives equal maps.
std::map<Self::PresetAttribute, PropertyId> presetIdsOf(unsigned index) {
    return {
        {Self::PRESETATTRIBUTE_TIMESTAMP, PropertyIdList::getPresetTimestampPropertyId(index)},
        {Self::PRESETATTRIBUTE_PRESET_ID, PropertyIdList::getPresetIdPropertyId(index)},
        {Self::PRESETATTRIBUTE_GAIN_MATRIX, PropertyIdList::getPresetGainMatrixPropertyId(index)},
        {Self::PRESETATTRIBUTE_GSK_TABLE, PropertyIdList::getPresetGskTablePropertyId(index)},
        {Self::PRESETATTRIBUTE_GSK, PropertyIdList::getPresetGskPropertyId(index)},
        {Self::PRESETATTRIBUTE_GFID, PropertyIdList::getPresetGfidPropertyId(index)},
        {Self::PRESETATTRIBUTE_CINT, PropertyIdList::getPresetCintPropertyId(index)},
        {Self::PRESETATTRIBUTE_TINT, PropertyIdList::getPresetTintPropertyId(index)},
        {Self::PRESETATTRIBUTE_SNUC_TABLE, PropertyIdList::getPresetSnucTablePropertyId(index)},
        {Self::PRESETATTRIBUTE_SNUC_MATRIX, PropertyIdList::getPresetSnucMatrixPropertyId(index)},
    };
}

// Built once on first call as a function-local static. Lists the three adapters that
// onPresetAdaptersChanged hands the slot identity adapters to.
const std::vector<PropertyId>& lensRangeIds() {
    static const std::vector<PropertyId> ids = {PropertyIdList::SELECTED_LENS_RANGE_CURRENT,
                                                PropertyIdList::ACTIVE_LENS_RANGE,
                                                PropertyIdList::ALL_VALID_LENS_RANGES};
    return ids;
}

} // namespace

// The availability and index adapters are registered first because the lens-range adapters below
// fetch them from the adapter map. adapters.at would throw if they were absent.
void PropertiesPlv1280::addPresetsAdapters() {
    auto available = std::make_shared<PropertyValue<std::vector<unsigned int>>>(PropertyIdList::AVAILABLE_PRESET_INDEXES,
                                                                               nullptr);
    // Joins the indexes as text. For example, {0, 2, 5} becomes "0, 2, 5", and an empty list
    // becomes an empty string.
    available->setConverter([](const std::vector<unsigned int>& indexes) {
        std::vector<std::string> texts;
        for (unsigned int index : indexes) {
            texts.push_back(utils::format("{}", index));
        }
        return utils::joinStringVector(texts, ", ");
    });
    // There is no write function and the write side of the status is NEVER, so this list is
    // read-only. It is filled by readAvailablePresetIndexes from the single register range.
    addValueAdapter(available, std::make_shared<PropertyAdapterValueDeviceSimple<std::vector<unsigned int>>>(
                                   PropertyIdList::AVAILABLE_PRESET_INDEXES,
                                   createStatusFunction(MAIN, ADMIN_AND_USER, NEVER_DEVICE, NEVER_MODE),
                                   AdapterTaskCreator(getSelf()),
                                   AddressRanges(MemorySpacePlv1280::AVAILABLE_PRESET_INDEXES),
                                   readAvailablePresetIndexes, nullptr));
    // The current index has NEVER write status, while the selected index below is writable by
    // admin and user in MAIN. That difference is what makes only one of the two lens-range
    // properties writable.
    addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyIdList::CURRENT_PRESET_INDEX,
                                                  MemorySpacePlv1280::CURRENT_PRESET_INDEX, PRESET_INDEX_MASK, MAIN,
                                                  ADMIN_AND_USER, NEVER_DEVICE, NEVER_MODE, 0, PRESET_INDEX_MAX);
    addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyIdList::SELECTED_PRESET_INDEX_CURRENT,
                                                  MemorySpacePlv1280::SELECTED_PRESET_INDEX_CURRENT, PRESET_INDEX_MASK,
                                                  MAIN, ADMIN_AND_USER, MAIN, ADMIN_AND_USER, 0, PRESET_INDEX_MAX);

    const auto& adapters = getPropertyAdapters();
    // dynamic_pointer_cast yields null if the stored adapter is not of the requested type. The
    // casts rely on the adapters just registered above.
    const auto availableAdapter = std::dynamic_pointer_cast<PropertyAdapterValue<std::vector<unsigned int>>>(
        adapters.at(PropertyIdList::AVAILABLE_PRESET_INDEXES));
    // Captures adapters by reference. This is only valid while this method runs, and the helper is
    // used only here.
    const auto indexAdapter = [&](PropertyId id) {
        return std::dynamic_pointer_cast<PropertyAdapterValue<unsigned int>>(adapters.at(id));
    };
    const std::shared_ptr<PropertyValues>& values = getPropertyValues();
    // The selected lens range wraps the writable selected index. The active lens range below wraps
    // the read-only current index. Both consult the same availability adapter and property values.
    addValueAdapter(presetIdValue(PropertyIdList::SELECTED_LENS_RANGE_CURRENT),
                    std::make_shared<PropertyAdapterLensRangePlv1280>(
                        PropertyIdList::SELECTED_LENS_RANGE_CURRENT,
                        createStatusFunction(MAIN, ADMIN_AND_USER, MAIN, ADMIN_AND_USER), values,
                        indexAdapter(PropertyIdList::SELECTED_PRESET_INDEX_CURRENT), availableAdapter));
    addValueAdapter(presetIdValue(PropertyIdList::ACTIVE_LENS_RANGE),
                    std::make_shared<PropertyAdapterLensRangePlv1280>(
                        PropertyIdList::ACTIVE_LENS_RANGE,
                        createStatusFunction(MAIN, ADMIN_AND_USER, NEVER_DEVICE, NEVER_MODE), values,
                        indexAdapter(PropertyIdList::CURRENT_PRESET_INDEX), availableAdapter));
    // The display text shows only the count. For example, three valid presets show "Presets count:
    // 3".
    auto all = std::make_shared<PropertyValue<std::vector<PresetId>>>(PropertyIdList::ALL_VALID_LENS_RANGES, nullptr);
    all->setConverter([](const std::vector<PresetId>& ids) { return utils::format("Presets count: {}", ids.size()); });
    addValueAdapter(all, std::make_shared<PropertyAdapterAllValidLensRangesPlv1280>(
                             PropertyIdList::ALL_VALID_LENS_RANGES,
                             createStatusFunction(MAIN, ADMIN_AND_USER, NEVER_DEVICE, NEVER_MODE), values,
                             availableAdapter));

    // Readable in both modes, written by an administrator only.
    const PropertyAdapterBase::StatusFunction status = createStatusFunction(MAIN, ADMIN_AND_USER, MAIN, ADMIN);
    // Each slot gets ten properties. Identity, timestamp and scalars go in its metadata file, and
    // the tables go in separate files.
    for (unsigned index = 0; index < PLV_PRESET_COUNT; ++index) {
        const std::map<PresetAttribute, PropertyId> ids = presetIdsOf(index);
        // Stored in index order, so m_presetAttributeIds[i] belongs to slot i.
        // onPresetAdaptersChanged depends on this order.
        m_presetAttributeIds.push_back(ids);
        const std::string metadata = getPlvPresetMetadataPath(index);

        const PropertyId timestamp = ids.at(PRESETATTRIBUTE_TIMESTAMP);
        // The timestamp has no validator and is read and written through the metadata file, like
        // the scalars.
        addFileAdapter<boost::posix_time::ptime>(
            *this, std::make_shared<PropertyValue<boost::posix_time::ptime>>(timestamp, nullptr), timestamp, status,
            metadata,
            [index](IDeviceInterface* device, ProgressController) { return readPlvPresetTimestamp(device, index); },
            [index](IDeviceInterface* device, const boost::posix_time::ptime& time, ProgressController) {
                return writePlvPresetTimestamp(device, index, time);
            });
        const PropertyId identity = ids.at(PRESETATTRIBUTE_PRESET_ID);
        // The identity is the one attribute left unconstrained below. The other nine depend on it.
        addFileAdapter<PresetId>(
            *this, presetIdValue(identity), identity, status, metadata,
            [index](IDeviceInterface* device, ProgressController) { return readPlvPresetId(device, index); },
            [index](IDeviceInterface* device, const PresetId& id, ProgressController) {
                return writePlvPresetId(device, index, id);
            });
        addTableAdapters(*this, index, ids, status);
        // Value ranges: GSK 0..1023, GFID 0..255 and TINT 0..16383. Reads that find no stored
        // value use the PLV_DEFAULT_* constants.
        addScalarAdapter(*this, ids.at(PRESETATTRIBUTE_GSK), index, status, "gsk", PLV_DEFAULT_GSK, 1023);
        addScalarAdapter(*this, ids.at(PRESETATTRIBUTE_GFID), index, status, "gfid", PLV_DEFAULT_GFID, 255);
        addCintAdapter(*this, ids.at(PRESETATTRIBUTE_CINT), index, status);
        addScalarAdapter(*this, ids.at(PRESETATTRIBUTE_TINT), index, status, "tint", PLV_DEFAULT_TINT, 16383);

        // The preset's data means something only while its identity names a lens and a range.
        const PropertyAdapterBase::StatusConstraint defined = [identity](const PropertyValues::Transaction& transaction) {
            const OptionalResult<PresetId> id = transaction.getValue<PresetId>(identity);
            // Returns NOT_AVAILABLE when the identity is not loaded, failed to load, or is loaded
            // but not defined.
            return id.hasOkValue() && id->getValue().isDefined() ? PropertyAdapterBase::READABLE_AND_WRITABLE
                                                                 : PropertyAdapterBase::NOT_AVAILABLE;
        };
        const std::shared_ptr<PropertyAdapterBase> identityAdapter = adapters.at(identity);
        // The constraint names identityAdapter as its dependency and is attached to every
        // attribute except the identity itself.
        for (const auto& [attribute, id] : ids) {
            if (attribute != PRESETATTRIBUTE_PRESET_ID) {
                adapters.at(id)->setStatusConstraintByValuesFunction(defined, {identityAdapter}, values.get());
            }
        }
    }
    // Hands the finished per-slot identity adapters to the lens-range adapters. It must run after
    // the loop has filled m_presetAttributeIds.
    onPresetAdaptersChanged();
}

// Rebuilds the identity adapter list in slot order. A slot whose adapter is not a
// PropertyAdapterValue<PresetId> contributes a null entry, not a gap.
void PropertiesPlv1280::onPresetAdaptersChanged() {
    const auto& adapters = getPropertyAdapters();
    IPropertyAdapterPresetIds::PresetIdAdapters list;
    for (const auto& ids : m_presetAttributeIds) {
        list.push_back(std::dynamic_pointer_cast<PropertyAdapterValue<PresetId>>(
            adapters.at(ids.at(PRESETATTRIBUTE_PRESET_ID))));
    }
    for (const PropertyId& id : lensRangeIds()) {
        // Lens-range adapters that do not implement IPropertyAdapterPresetIds are skipped without
        // error.
        if (auto* target = dynamic_cast<IPropertyAdapterPresetIds*>(adapters.at(id).get())) {
            target->setPresetIdAdapters(list);
        }
    }
}

// Selects and switches the lens range through lensrange::selectAndSwitch while holding an
// exclusive connection transaction. For index candidates, the callback rejects any index not in
// the loaded availability list. PresetId candidates pass this callback unchecked.
template <typename T>
VoidResult PropertiesPlv1280::setLensRangeCurrent(PropertyId writeId, PropertyId activeId, const T& value,
                                                  ProgressController controller) {
    ProgressTask task = controller.createTaskUnbound("Set preset", false);
    const ConnectionExclusiveTransactionPlv1280 exclusive = createConnectionExclusiveTransactionPlv1280(false);
    return lensrange::selectAndSwitch(exclusive, writeId, activeId, value, task,
                                      [](const PropertiesTransaction& transaction, const T& candidate) {
        if constexpr (std::is_same_v<T, unsigned int>) {
            const OptionalResult<std::vector<unsigned int>> available =
                transaction.getValue<std::vector<unsigned int>>(PropertyIdList::AVAILABLE_PRESET_INDEXES);
            // An empty OptionalResult means the availability list was never loaded, which is a
            // different case from a failed load.
            if (!available) {
                return VoidResult::createError("Unable to set preset!", "Available preset indexes are not loaded.");
            }
            // A failed load is passed on as its own error.
            if (!available->isOk()) {
                return available->toVoidResult();
            }
            const auto& list = available->getValue();
            // For example, with available {0, 1, 3} and candidate 2, the result is the error
            // "preset index: 2 is not available".
            if (std::find(list.begin(), list.end(), candidate) == list.end()) {
                return VoidResult::createError("Unable to set preset!",
                                               utils::format("preset index: {} is not available", candidate));
            }
        }
        return VoidResult::createOk();
    });
}

// Explicit instantiations. The template is defined only in this file, so callers elsewhere can
// link only these two types.
template VoidResult PropertiesPlv1280::setLensRangeCurrent<PresetId>(PropertyId, PropertyId, const PresetId&,
                                                                     ProgressController);
template VoidResult PropertiesPlv1280::setLensRangeCurrent<unsigned int>(PropertyId, PropertyId, const unsigned int&,
                                                                         ProgressController);

} // namespace core

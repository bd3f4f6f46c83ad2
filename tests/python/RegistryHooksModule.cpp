// An in-memory property set with one property per registered value type, reached
// through the property type registry the way the facade reaches a camera's: the
// entry of the property's value type describes, reads, writes, confirms and bounds.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/Version.h"
#include "core/devices/common/ArticleNumber.h"
#include "core/devices/common/DeviceEnumsControl.h"
#include "core/devices/common/DeviceEnumsIdentity.h"
#include "core/devices/common/DeviceEnumsImage.h"
#include "core/devices/common/DeviceEnumsOptics.h"
#include "core/devices/common/PresetId.h"
#include "core/devices/common/PresetMatrices.h"
#include "core/devices/plv1280/EnumerationsPlv1280.h"
#include "core/imaging/DeadPixels.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyAdapterValue.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueArithmetic.h"
#include "python/PropertyTypeRegistry.h"
#include "python/PyPalette.h"
#include "rkilib/Palette.h"

namespace py = pybind11;

namespace {

using Registry = python::PropertyTypeRegistry;
using core::PropertyId;
using Transaction = core::Properties::PropertiesTransaction;
using Clock = std::chrono::steady_clock;

// A device whose every read and write fails with "No device!", so values in the set come only from
// the memory adapters.
class NoDevice : public core::connection::IDeviceInterface {
public:
    NoDevice() : IDeviceInterface(LITTLE) {}
    core::VoidResult readData(std::span<uint8_t>, uint32_t, core::ProgressTask) override {
        return core::VoidResult::createError("No device!", "in-memory set", nullptr);
    }
    core::VoidResult writeData(std::span<const uint8_t>, uint32_t, core::ProgressTask) override {
        return core::VoidResult::createError("No device!", "in-memory set", nullptr);
    }
    core::ValueResult<std::vector<uint8_t>> readSomeData(uint32_t, core::ProgressTask) override {
        return core::ValueResult<std::vector<uint8_t>>::createError("No device!", "in-memory set", nullptr);
    }
};

class MemoryProperties : public core::Properties {
public:
    using Properties::Properties;
    // The map is never filled, so the set has no versioned ids and no property is held back by
    // firmware version.
    const std::map<PropertyId, core::Version>& getVersionedPropertyIds() const override { return m_versions; }

private:
    std::map<PropertyId, core::Version> m_versions;
};

// What a memory adapter keeps besides its slot, whatever its type.
class MemoryRegister {
public:
    virtual ~MemoryRegister() = default;
    // Empties the register and the slot: the next read finds nothing.
    virtual void forget(const core::PropertyValues::Transaction& transaction) = 0;
};

// A register in memory: a read copies it into the slot, a write stores into both.
template <typename T>
class MemoryAdapter : public core::PropertyAdapterValue<T>, public MemoryRegister {
public:
    MemoryAdapter(PropertyId id, core::PropertyAdapterBase::Status status)
        : core::PropertyAdapterValue<T>(id, [status](const std::optional<core::DeviceType>&) { return status; }) {}

    // Copies the register into the slot, empty or error results included, so a read reflects the
    // last store or forget.
    void refreshValue(const core::PropertyValues::Transaction& transaction) override {
        this->findSlot(transaction)->setCurrentValue(m_register);
    }
    // The slot's validation runs first; a rejected value returns that error and leaves both
    // register and slot unchanged.
    core::VoidResult setValue(const T& value, const core::PropertyValues::Transaction& transaction) override {
        const core::VoidResult valid = this->validateValue(value, transaction);
        if (!valid.isOk()) {
            return valid;
        }
        store(transaction, core::ValueResult<T>(value));
        return core::VoidResult::createOk();
    }
    core::VoidResult getLastWriteResult() const override { return core::VoidResult::createOk(); }

    // Keeps register and slot in step: the slot shows the result at once, and the register carries
    // it into every later refresh.
    void store(const core::PropertyValues::Transaction& transaction, const core::OptionalResult<T>& result) {
        m_register = result;
        this->findSlot(transaction)->setCurrentValue(result);
    }
    void forget(const core::PropertyValues::Transaction& transaction) override {
        store(transaction, std::nullopt);
    }

private:
    // Empty until the first store, so a read before any write leaves the slot empty.
    core::OptionalResult<T> m_register;
};

// A register whose read-back follows a script; counts writes and reads.
class ScriptedAdapter : public core::PropertyAdapterValue<int> {
public:
    // ECHO shows what was written, CLAMP caps the shown value at 10, SETTLES_AFTER_30_MS shows the
    // previous value for 30 ms after a write, NEVER_SETTLES always shows the previous value, and
    // READS_FAIL shows an error.
    enum class Script { ECHO, CLAMP, SETTLES_AFTER_30_MS, NEVER_SETTLES, READS_FAIL };

    explicit ScriptedAdapter(PropertyId id)
        : PropertyAdapterValue<int>(id, [](const std::optional<core::DeviceType>&) { return READABLE_AND_WRITABLE; }) {}

    // Every refresh counts as a read, so scriptedCounts reports how many refreshes a call caused.
    void refreshValue(const core::PropertyValues::Transaction& transaction) override {
        ++reads;
        core::OptionalResult<int> shown = core::ValueResult<int>(m_register);
        switch (script) {
        case Script::ECHO:
            break;
        case Script::CLAMP:
            // After writing 25 the slot reads 10, while writing 7 reads 7.
            shown = core::ValueResult<int>(std::min(m_register, 10));
            break;
        case Script::SETTLES_AFTER_30_MS:
            if (Clock::now() - m_writtenAt < std::chrono::milliseconds(30)) {
                shown = core::ValueResult<int>(m_before);
            }
            break;
        case Script::NEVER_SETTLES:
            shown = core::ValueResult<int>(m_before);
            break;
        case Script::READS_FAIL:
            shown = core::OptionalResult<int>::createError("Camera is busy!", "scripted", nullptr);
            break;
        }
        findSlot(transaction)->setCurrentValue(shown);
    }
    // No validation: every value is accepted, and the old register is kept as the value an
    // unsettled read shows.
    core::VoidResult setValue(const int& value, const core::PropertyValues::Transaction&) override {
        ++writes;
        m_before = m_register;
        m_register = value;
        m_writtenAt = Clock::now();
        return core::VoidResult::createOk();
    }
    core::VoidResult getLastWriteResult() const override { return core::VoidResult::createOk(); }

    // Sets the script and zeros both counters and both registers; the write time is left as it
    // was.
    void reset(Script next) {
        script = next;
        writes = 0;
        reads = 0;
        m_register = 0;
        m_before = 0;
    }

    Script script = Script::ECHO;
    int writes = 0;
    int reads = 0;

private:
    int m_register = 0;
    int m_before = 0;
    Clock::time_point m_writtenAt;
};

using SerialParts = std::array<uint32_t, 3>;

// Everything the module reaches by name: the set, each name's id and adapter, the scripted
// adapter, and an id that is never added to the set.
struct InMemorySet {
    std::shared_ptr<MemoryProperties> set;
    std::map<std::string, PropertyId> ids;
    std::map<std::string, std::shared_ptr<core::PropertyAdapterBase>> adapters;
    std::shared_ptr<ScriptedAdapter> scripted;
    std::optional<PropertyId> withoutAdapter;
};

// A function-local static, empty until buildSet fills it when the module is imported.
InMemorySet& memorySet() {
    static InMemorySet instance;
    return instance;
}

// Unknown names raise KeyError on the Python side through py::key_error.
PropertyId idOf(const std::string& name) {
    const auto found = memorySet().ids.find(name);
    if (found == memorySet().ids.end()) {
        throw py::key_error(name);
    }
    return found->second;
}

// Builds the id from name and info, makes a plain slot unless one is given, and registers it with
// a memory adapter of the given status; emplace leaves an earlier entry under the same name in
// place.
template <typename T>
void addProperty(const std::string& name, std::shared_ptr<core::PropertyValue<T>> slot = nullptr,
                 const std::string& info = "",
                 core::PropertyAdapterBase::Status status = core::PropertyAdapterBase::READABLE_AND_WRITABLE) {
    InMemorySet& memory = memorySet();
    const PropertyId id = PropertyId::createPropertyId(name, info, false);
    if (!slot) {
        slot = std::make_shared<core::PropertyValue<T>>(id, nullptr);
    }
    auto adapter = std::make_shared<MemoryAdapter<T>>(id, status);
    memory.set->addValueAdapter(slot, adapter);
    memory.ids.emplace(name, id);
    memory.adapters.emplace(name, adapter);
}

// Like addProperty, but with an arithmetic slot whose minimum and maximum bound the valid values,
// for example 0 to 100 for INT_0_100.
template <typename T>
void addLimited(const std::string& name, T minimum, T maximum) {
    InMemorySet& memory = memorySet();
    const PropertyId id = PropertyId::createPropertyId(name, "", false);
    auto slot = std::make_shared<core::PropertyValueArithmetic<T>>(id, minimum, maximum, nullptr);
    auto adapter = std::make_shared<MemoryAdapter<T>>(id, core::PropertyAdapterBase::READABLE_AND_WRITABLE);
    memory.set->addValueAdapter(slot, adapter);
    memory.ids.emplace(name, id);
    memory.adapters.emplace(name, adapter);
}

template <typename T>
void storeResult(const std::string& name, const core::OptionalResult<T>& result, const Transaction& transaction) {
    // The cast succeeds only for a memory adapter of exactly T; a name with no entry in adapters,
    // such as SCRIPTED, makes at() throw std::out_of_range first.
    auto* adapter = dynamic_cast<MemoryAdapter<T>*>(memorySet().adapters.at(name).get());
    if (adapter == nullptr) {
        throw py::type_error("property " + name + " holds another type");
    }
    adapter->store(transaction.getValuesTransaction(), result);
}

template <typename T>
void storeResult(const std::string& name, const core::OptionalResult<T>& result) {
    // Opens its own transaction, which closes when the call returns.
    storeResult<T>(name, result, memorySet().set->createPropertiesTransaction());
}

void buildSet() {
    InMemorySet& memory = memorySet();
    // A direct-mode set over NoDevice, given the shared pointer it keeps to itself.
    memory.set = std::make_shared<MemoryProperties>(std::make_shared<NoDevice>(), core::Properties::DIRECT, nullptr);
    memory.set->setSelf(memory.set);

    addProperty<int>("INT");
    addLimited<int>("INT_0_100", 0, 100);
    addProperty<short>("INT16");
    addProperty<unsigned int>("UNSIGNED");
    addProperty<bool>("BOOL");
    addProperty<double>("DOUBLE");
    addLimited<double>("DOUBLE_RANGE", -1.5, 2.5);
    addProperty<float>("FLOAT");
    addLimited<float>("FLOAT_RANGE", -0.5f, 0.25f);
    addProperty<std::string>("STRING");
    addProperty<std::pair<short, short>>("PAIR_INT16");
    addProperty<std::pair<float, float>>("PAIR_FLOAT");
    addProperty<std::filesystem::path>("PATH");
    addProperty<std::vector<float>>("FLOAT_LIST");
    addProperty<core::PresetId>("PRESET_ID");
    addProperty<std::vector<core::PresetId>>("PRESET_IDS");

    addProperty<core::Baudrate::Item>("BAUDRATE");
    // Differs from BAUDRATE only by its info text.
    addProperty<core::Baudrate::Item>("BAUDRATE_WITH_INFO", nullptr, "X");
    addProperty<core::Plugin::Item>("PLUGIN");
    addProperty<core::ImageGenerator::Item>("IMAGE_GENERATOR");
    addProperty<core::TimeDomainAveraging::Item>("AVERAGING");
    addProperty<core::SensorCint::Item>("SENSOR_CINT");
    addProperty<core::VideoFormat::Item>("VIDEO_FORMAT");

    addProperty<core::ArticleNumber>("ARTICLE_NUMBER");
    // Readable only, unlike the properties above.
    addProperty<core::Version>("VERSION", nullptr, "", core::PropertyAdapterBase::READABLE);
    {
        // A three-part value whose slot converts it to text joined by dashes, so {1, 2, 3} becomes
        // "1-2-3"; like VERSION it is readable only.
        const PropertyId id = PropertyId::createPropertyId("SERIAL_PARTS", "", false);
        auto slot = std::make_shared<core::PropertyValue<SerialParts>>(id, nullptr);
        slot->setConverter([](const SerialParts& parts) {
            return std::to_string(parts[0]) + "-" + std::to_string(parts[1]) + "-" + std::to_string(parts[2]);
        });
        auto adapter = std::make_shared<MemoryAdapter<SerialParts>>(id, core::PropertyAdapterBase::READABLE);
        memory.set->addValueAdapter(slot, adapter);
        memory.ids.emplace("SERIAL_PARTS", id);
        memory.adapters.emplace("SERIAL_PARTS", adapter);
    }
    addProperty<core::NucMatrix>("NUC_MATRIX");
    addProperty<core::SnucMatrix>("SNUC_MATRIX");
    addProperty<core::SnucTable>("SNUC_TABLE");
    addProperty<core::GskTable>("GSK_TABLE");
    addProperty<rkilib::Palette>("PALETTE");
    addProperty<core::ImageData>("IMAGE_DATA");
    addProperty<core::DeadPixels>("DEAD_PIXELS");
    addProperty<std::vector<core::PixelCoordinates>>("PIXELS");
    addProperty<boost::posix_time::ptime>("TIME");

    // The scripted adapter is kept in its own field and not in adapters, so clear and the store
    // calls cannot reach it by name.
    const PropertyId scriptedId = PropertyId::createPropertyId("SCRIPTED", "", false);
    memory.scripted = std::make_shared<ScriptedAdapter>(scriptedId);
    memory.set->addValueAdapter(std::make_shared<core::PropertyValue<int>>(scriptedId, nullptr), memory.scripted);
    memory.ids.emplace("SCRIPTED", scriptedId);
    // Only an id is made; nothing is added to the set for it.
    memory.withoutAdapter = PropertyId::createPropertyId("WITHOUT_ADAPTER", "", false);

    // Statuses are computed when a device type is set, as after a connect.
    memory.set->createConnectionStateTransactionData()->setCurrentDeviceType(core::DeviceType::createDeviceType());
}

const Registry::PropertyTypeData& entryOf(PropertyId id, const Transaction& transaction) {
    // The registry is keyed by the C++ type of the id's slot; a type it lacks makes at() throw
    // std::out_of_range.
    return Registry::getTypeMap().at(std::type_index(transaction.getPropertyTypeInfo(id)));
}

// Through a transaction closed before it returns.
const Registry::PropertyTypeData& entryOf(PropertyId id) {
    // The entry is needed before set and setAndConfirm open their own transactions.
    return entryOf(id, memorySet().set->createPropertiesTransaction());
}

// The types the registry knows, by a readable name, and four it must not know.
template <typename T>
std::pair<std::string, std::type_index> key(const char* name) {
    // Pairs the readable name with the type's index, the registry's key.
    return {name, std::type_index(typeid(T))};
}

// For each key the result is None when the registry lacks the type, otherwise its type name and
// which of its five callables are set.
py::dict registryFacts() {
    const std::vector<std::pair<std::string, std::type_index>> keys = {
        key<int>("int"),
        key<short>("short"),
        key<unsigned int>("unsigned int"),
        key<bool>("bool"),
        key<double>("double"),
        key<float>("float"),
        key<std::string>("std::string"),
        key<std::pair<short, short>>("pair<short,short>"),
        key<std::pair<float, float>>("pair<float,float>"),
        key<std::filesystem::path>("path"),
        key<std::vector<float>>("vector<float>"),
        key<core::PresetId>("PresetId"),
        key<std::vector<core::PresetId>>("vector<PresetId>"),
        key<core::Baudrate::Item>("Baudrate::Item"),
        key<core::VideoStandartCvbs::Item>("VideoStandartCvbs::Item"),
        key<core::VideoStandartHdmi::Item>("VideoStandartHdmi::Item"),
        key<core::AuxilaryPinTriggerMode::Item>("AuxilaryPinTriggerMode::Item"),
        key<core::AuxilaryPinTriggerState::Item>("AuxilaryPinTriggerState::Item"),
        key<core::Sensor::Item>("Sensor::Item"),
        key<core::Framerate::Item>("Framerate::Item"),
        key<core::Core::Item>("Core::Item"),
        key<core::Focus::Item>("Focus::Item"),
        key<core::DetectorSensitivity::Item>("DetectorSensitivity::Item"),
        key<core::TimeDomainAveraging::Item>("TimeDomainAveraging::Item"),
        key<core::SensorCint::Item>("SensorCint::Item"),
        key<core::ImageGenerator::Item>("ImageGenerator::Item"),
        key<core::InternalShutterState::Item>("InternalShutterState::Item"),
        key<core::ShutterUpdateMode::Item>("ShutterUpdateMode::Item"),
        key<core::VideoFormat::Item>("VideoFormat::Item"),
        key<core::ReticleMode::Item>("ReticleMode::Item"),
        key<core::MotorFocusMode::Item>("MotorFocusMode::Item"),
        key<core::Plugin::Item>("Plugin::Item"),
        key<core::FirmwareType::Item>("FirmwareType::Item"),
        key<core::ImageEqualizationType::Item>("ImageEqualizationType::Item"),
        key<core::BolometerConfigurationSelectPlv1280::Item>("BolometerConfigurationSelectPlv1280::Item"),
        key<core::PersistenceGroup::Item>("PersistenceGroup::Item"),
        key<core::ArticleNumber>("ArticleNumber"),
        key<core::Version>("Version"),
        key<SerialParts>("array<unsigned,3>"),
        key<core::NucMatrix>("NucMatrix"),
        key<core::SnucMatrix>("SnucMatrix"),
        key<core::SnucTable>("SnucTable"),
        key<core::GskTable>("GskTable"),
        key<rkilib::Palette>("Palette"),
        key<core::ImageData>("ImageData"),
        key<core::DeadPixels>("DeadPixels"),
        key<std::vector<core::PixelCoordinates>>("vector<PixelCoordinates>"),
        key<boost::posix_time::ptime>("ptime"),
        key<core::Lens::Item>("Lens::Item"),
        key<core::LensVariant::Item>("LensVariant::Item"),
        key<core::PresetVersion::Item>("PresetVersion::Item"),
        key<core::Range::Item>("Range::Item"),
    };
    py::dict facts;
    for (const auto& [name, index] : keys) {
        // Uses find, not at, so an unknown type becomes a None row instead of an error.
        const auto found = Registry::getTypeMap().find(index);
        if (found == Registry::getTypeMap().end()) {
            facts[py::str(name)] = py::none();
            continue;
        }
        const auto& entry = found->second;
        py::dict row;
        row["typeName"] = entry.typeName;
        // Each flag tells only whether the std::function is set, not what it does.
        row["description"] = static_cast<bool>(entry.descriptionGetter);
        row["getter"] = static_cast<bool>(entry.getter);
        row["minMax"] = static_cast<bool>(entry.minAndMaxValidValuesGetter);
        row["setter"] = static_cast<bool>(entry.setter);
        row["confirm"] = static_cast<bool>(entry.setterAndConfirm);
        facts[py::str(name)] = row;
    }
    return facts;
}

boost::posix_time::ptime parseTime(const std::string& text) {
    // The three special spellings are checked first; any other text goes to time_from_string as an
    // ordinary date and time.
    if (text == "not-a-date-time") {
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    }
    if (text == "+infinity") {
        return boost::posix_time::ptime(boost::posix_time::pos_infin);
    }
    if (text == "-infinity") {
        return boost::posix_time::ptime(boost::posix_time::neg_infin);
    }
    return boost::posix_time::time_from_string(text);
}

ScriptedAdapter::Script scriptNamed(const std::string& name) {
    static const std::map<std::string, ScriptedAdapter::Script> scripts = {
        {"echo", ScriptedAdapter::Script::ECHO},
        {"clamp", ScriptedAdapter::Script::CLAMP},
        {"settles after 30 ms", ScriptedAdapter::Script::SETTLES_AFTER_30_MS},
        {"never settles", ScriptedAdapter::Script::NEVER_SETTLES},
        {"reads fail", ScriptedAdapter::Script::READS_FAIL},
    };
    // An unknown name makes at() throw std::out_of_range.
    return scripts.at(name);
}

} // namespace

PYBIND11_MODULE(teskpy_registryhooks, module) {
    // The Python types belong to the module; this copy of the registry is filled here.
    py::module_::import("teskpy");
    // Fills this copy of the registry before buildSet, so every lookup below finds its entries.
    Registry::registerPropertyReturnTypes(module);
    buildSet();

    module.def("registrySize", [] { return Registry::getTypeMap().size(); });
    module.def("registryFacts", &registryFacts);

    // Every function opens its own properties transaction, which lives until the lambda returns.
    module.def("describe", [](const std::string& name) {
        const PropertyId id = idOf(name);
        Transaction transaction = memorySet().set->createPropertiesTransaction();
        return entryOf(id, transaction).descriptionGetter(id, transaction);
    });
    module.def("get", [](const std::string& name) {
        const PropertyId id = idOf(name);
        Transaction transaction = memorySet().set->createPropertiesTransaction();
        // The getter yields a callable that does the read; it is called at once, inside the open
        // transaction.
        return entryOf(id, transaction).getter(id, transaction)();
    });
    // As the facade writes: the value is loaded before the writing transaction opens.
    module.def("set", [](const std::string& name, const py::object& value) {
        const PropertyId id = idOf(name);
        // The value is converted through an entry found in an already closed transaction, so a
        // conversion error is raised before any writing transaction exists.
        const Registry::LoadedValue loaded = entryOf(id).load(value);
        Transaction transaction = memorySet().set->createPropertiesTransaction();
        loaded.write(id, transaction);
    });
    module.def("setAndConfirm", [](const std::string& name, const py::object& value) {
        const PropertyId id = idOf(name);
        const Registry::LoadedValue loaded = entryOf(id).loadForConfirm(value);
        // A confirming write goes through a connection-exclusive transaction rather than a
        // properties transaction.
        auto exclusive = memorySet().set->createConnectionExclusiveTransaction(false);
        loaded.writeAndConfirm(id, exclusive);
    });
    // None when the entry has no min/max getter.
    module.def("minMax", [](const std::string& name) -> py::object {
        const PropertyId id = idOf(name);
        Transaction transaction = memorySet().set->createPropertiesTransaction();
        const auto& entry = entryOf(id, transaction);
        // Checked first because calling an empty std::function throws std::bad_function_call.
        if (!entry.minAndMaxValidValuesGetter) {
            return py::none();
        }
        return entry.minAndMaxValidValuesGetter(id, transaction)();
    });

    // The int entry's operations on an id the set has no adapter for.
    module.def("minMaxWithoutAdapter", [] {
        Transaction transaction = memorySet().set->createPropertiesTransaction();
        return Registry::getTypeMap().at(typeid(int)).minAndMaxValidValuesGetter(*memorySet().withoutAdapter,
                                                                                 transaction)();
    });
    module.def("setAndConfirmWithoutAdapter", [](const py::object& value) {
        const Registry::LoadedValue loaded = Registry::getTypeMap().at(typeid(int)).loadForConfirm(value);
        auto exclusive = memorySet().set->createConnectionExclusiveTransaction(false);
        loaded.writeAndConfirm(*memorySet().withoutAdapter, exclusive);
    });

    module.def("clear", [](const std::string& name) {
        // Called only for its KeyError; the result is discarded.
        idOf(name); // an unknown name raises KeyError, as in every other call
        Transaction transaction = memorySet().set->createPropertiesTransaction();
        // The cast to MemoryRegister reaches forget whatever the adapter's value type; as a
        // reference cast it throws std::bad_cast for an adapter that is not one.
        dynamic_cast<MemoryRegister&>(*memorySet().adapters.at(name)).forget(transaction.getValuesTransaction());
    });
    module.def("storeError", [](const std::string& name, const std::string& general) {
        const PropertyId id = idOf(name);
        Transaction transaction = memorySet().set->createPropertiesTransaction();
        // Four slot types are handled: int, Version, SerialParts and NucMatrix; each stores an
        // error whose general message is the given text, and any other type raises TypeError.
        const auto& type = transaction.getPropertyTypeInfo(id);
        // Any slot type: the error is stored through the adapter of that type.
        if (type == typeid(int)) {
            storeResult<int>(name, core::OptionalResult<int>::createError(general, "stored", nullptr), transaction);
        } else if (type == typeid(core::Version)) {
            storeResult<core::Version>(name,
                                       core::OptionalResult<core::Version>::createError(general, "stored", nullptr), transaction);
        } else if (type == typeid(SerialParts)) {
            storeResult<SerialParts>(name, core::OptionalResult<SerialParts>::createError(general, "stored", nullptr), transaction);
        } else if (type == typeid(core::NucMatrix)) {
            storeResult<core::NucMatrix>(
                name, core::OptionalResult<core::NucMatrix>::createError(general, "stored", nullptr), transaction);
        } else {
            throw py::type_error("no stored errors for " + name);
        }
    });
    module.def("storeOkWithoutValue", [](const std::string& name) {
        // An OptionalResult wrapping a ValueResult that is itself an error with empty messages,
        // stored into an int property.
        storeResult<int>(name, core::OptionalResult<int>(core::ValueResult<int>::createError("", "", nullptr)));
    });
    // An item no table names, as a core might hand one over.
    module.def("storeBaudrateNumber", [](const std::string& name, int32_t number) {
        // Any int is cast to the item type, so numbers outside the named items reach the slot
        // unchanged.
        storeResult<core::Baudrate::Item>(name, core::ValueResult<core::Baudrate::Item>(
                                                    static_cast<core::Baudrate::Item>(number)));
    });
    module.def("storePresetNumbers", [](const std::string& name, int32_t lens, int32_t lensVariant,
                                        int32_t presetVersion, int32_t range) {
        // Each part is cast from a plain number, so a preset id with unnamed parts can be stored.
        const core::PresetId preset{static_cast<core::Lens::Item>(lens),
                                    static_cast<core::LensVariant::Item>(lensVariant),
                                    static_cast<core::PresetVersion::Item>(presetVersion),
                                    static_cast<core::Range::Item>(range)};
        storeResult<core::PresetId>(name, core::ValueResult<core::PresetId>(preset));
    });
    module.def("storeVersion", [](const std::string& name, uint32_t major, uint32_t minor, uint32_t patch) {
        storeResult<core::Version>(name, core::ValueResult<core::Version>(core::Version(major, minor, patch)));
    });
    module.def("storeSerialParts", [](const std::string& name, const SerialParts& parts) {
        // SerialParts comes from a Python sequence of three integers through pybind11's stl
        // conversion.
        storeResult<SerialParts>(name, core::ValueResult<SerialParts>(parts));
    });
    module.def("storeTime", [](const std::string& name, const std::string& text) {
        // parseTime turns the text into a ptime before the store opens its transaction.
        storeResult<boost::posix_time::ptime>(name, core::ValueResult<boost::posix_time::ptime>(parseTime(text)));
    });
    module.def("storedTime", [](const std::string& name) {
        const PropertyId id = idOf(name);
        Transaction transaction = memorySet().set->createPropertiesTransaction();
        // Reads the slot straight through the transaction, bypassing the registry, and returns
        // Boost's simple string form for comparison as text.
        const auto value = transaction.getValue<boost::posix_time::ptime>(id);
        return boost::posix_time::to_simple_string(value->getValue());
    });
    module.def("storedMatrixSize", [](const std::string& name) {
        const PropertyId id = idOf(name);
        Transaction transaction = memorySet().set->createPropertiesTransaction();
        // Counts the elements of the stored matrix's data, read straight from the slot.
        return transaction.getValue<core::NucMatrix>(id)->getValue().data.size();
    });
    // A palette whose RGB table was derived from the given YCbCr table, so that the
    // YCbCr table is not what the RGB table would give.
    module.def("paletteFromYCbCr", [](const std::string& name, const rkilib::Palette::Table& yCbCr) {
        rkilib::Palette palette;
        palette.setName(name);
        palette.setYCbCr(yCbCr);
        // Wraps the palette in the Python palette type, so Python receives it as the registry
        // would hand it over.
        return python::Palette(palette);
    });

    // Resets counters and registers with the script, so each scenario starts from zero.
    module.def("script", [](const std::string& name) { memorySet().scripted->reset(scriptNamed(name)); });
    module.def("scriptedCounts", [] {
        // Returned to Python as a (writes, reads) tuple.
        return std::make_pair(memorySet().scripted->writes, memorySet().scripted->reads);
    });
}

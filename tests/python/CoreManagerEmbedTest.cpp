// What Python cannot see of the facade: plug-in loading and its log records, the
// admission rule of the id list over a property set of the test's own, and the
// console output installed once however many objects are made.
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include "core/Logging.h"
#include "core/properties/PropertyAdapterValue.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "python/CoreManager.h"
#include "tests/connection/LogCapture.h"
#include "tests/properties/DeviceAdapterFixture.h"

namespace py = pybind11;
namespace fs = std::filesystem;

// The interpreter below is never finalized, and it keeps its objects (and the function
// records pybind11 hands it) in memory the leak checker does not scan: in a sanitizer
// build they would all show as leaks at exit.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // Each line is one leak pattern for the sanitizer's leak checker to ignore; the function is
    // exported and marked used so the sanitizer runtime can find it by name.
    return "leak:libpython3.10\n"
           "leak:pybind11::cpp_function\n"
           "leak:ensureInterpreter\n";
}

// Puts the wrapper types into an embedded module, which ensureInterpreter imports once so they
// exist before any test builds a facade.
PYBIND11_EMBEDDED_MODULE(teskpy_embedded, module) {
    python::CoreManager::registerWrapper(module);
}

namespace {

using core::PropertyId;
using core::PropertyIdList;

// The interpreter lives for the whole program: the registry and the Python types
// it made must stay valid for every test. It is the configured interpreter, with its
// home and program given: what it would look up itself may be another Python, or one
// this user cannot read.
void ensureInterpreter() {
    // A function-local static, so the interpreter is made on the first call only and every later
    // SetUp reuses it; the pointer is never deleted, so no finalization runs at exit.
    static py::scoped_interpreter* interpreter = [] {
        PyConfig config;
        // Starts from the isolated configuration and then turns isolation back off below, keeping
        // the other isolated defaults.
        PyConfig_InitIsolatedConfig(&config);
        // As pybind11's own default: the environment counts, signals are handled.
        config.isolated = 0;
        config.use_environment = 1;
        config.install_signal_handlers = 1;
        const PyStatus home = PyConfig_SetBytesString(&config, &config.home, TESKPY_PYTHON_HOME);
        const PyStatus program =
            PyConfig_SetBytesString(&config, &config.program_name, TESKPY_PYTHON_EXECUTABLE);
        // Both statuses are checked together so either failure clears the config before throwing;
        // because the static's initializer throws, the next call to ensureInterpreter tries again.
        if (PyStatus_Exception(home) != 0 || PyStatus_Exception(program) != 0) {
            PyConfig_Clear(&config);
            throw std::runtime_error("cannot configure the embedded interpreter");
        }
        auto* created = new py::scoped_interpreter(&config);
        // Importing the embedded module runs registerWrapper exactly once for the whole program.
        py::module_::import("teskpy_embedded");
        return created;
    }();
    (void)interpreter;
}

// The facade finds its plug-ins beside the module's file: a stand-in module
// whose __file__ lies in `folder`.
void placeModuleIn(const fs::path& folder) {
    // A fresh module object is put under the name teskpy in sys.modules, so the facade's lookup of
    // that name sees the given folder; the folder may be empty, as in the first test.
    py::object module = py::module_::import("types").attr("ModuleType")("teskpy");
    module.attr("__file__") = (folder / "teskpy.so").string();
    py::module_::import("sys").attr("modules")["teskpy"] = module;
}

class TemporaryFolder {
public:
    // The name joins the process id and a per-process counter, so folders made by one run, or by
    // two runs at once, do not collide.
    TemporaryFolder() {
        m_path = fs::temp_directory_path() / ("teskpy-facade-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(counter++));
        fs::create_directories(m_path);
    }
    ~TemporaryFolder() {
        // The error_code overload swallows removal errors, so the destructor never throws.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    static inline int counter = 0;
    fs::path m_path;
};

// Counts non-overlapping occurrences: after each match the search resumes past it, so "aa" in
// "aaa" counts once.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++found;
    }
    return found;
}

// Each test needs only the interpreter; it sets up its own folder and module entry.
class CoreManagerLoading : public ::testing::Test {
protected:
    void SetUp() override { ensureInterpreter(); }
};

TEST_F(CoreManagerLoading, MissingPluginsAreLoggedAtFatalAndConstructionGoesOn) {
    TemporaryFolder folder;
    placeModuleIn(folder.path());
    // Captures FATAL records of the properties channel only, and is installed before construction
    // so both load failures are recorded.
    testutil::LogCapture capture(logging::FATAL, {std::string(logging::CORE_PROPERTIES_CHANNEL_NAME)});
    python::CoreManager manager;
    const std::string log = capture.text();
    EXPECT_NE(log.find("[CORE_PROPERTIES][FATAL] Failed to load Norvane: "), std::string::npos) << log;
    EXPECT_NE(log.find("[CORE_PROPERTIES][FATAL] Failed to load HlxPlugin: "), std::string::npos) << log;
    // Failed loads leave a usable object: no plug-in, an unloaded library and an empty id list.
    EXPECT_FALSE(manager.hasNorvane());
    EXPECT_FALSE(manager.getNorvaneLibrary().is_loaded());
    EXPECT_TRUE(manager.getPropertyIds().empty());
}

TEST_F(CoreManagerLoading, FailedImportIsLoggedLikeAMissingFile) {
    // A None entry in sys.modules makes the import fail; the facade reports that with the same
    // message as a missing file, once per plug-in, hence exactly two.
    py::module_::import("sys").attr("modules")["teskpy"] = py::none();
    testutil::LogCapture capture(logging::FATAL, {std::string(logging::CORE_PROPERTIES_CHANNEL_NAME)});
    python::CoreManager manager;
    EXPECT_EQ(count(capture.text(), "Failed to load "), 2u) << capture.text();
    EXPECT_FALSE(manager.hasNorvane());
}

TEST_F(CoreManagerLoading, LibraryWithoutFactoryStaysLoaded) {
    TemporaryFolder folder;
    // A library that loads but has no factory: the library stays loaded while no plug-in object
    // exists, so findEbusDevices throws.
    fs::copy_file(NO_FACTORY_LIBRARY, folder.path() / "libNorvane.so");
    placeModuleIn(folder.path());
    testutil::LogCapture capture(logging::FATAL, {std::string(logging::CORE_PROPERTIES_CHANNEL_NAME)});
    python::CoreManager manager;
    EXPECT_NE(capture.text().find("Failed to load Norvane: "), std::string::npos) << capture.text();
    EXPECT_TRUE(manager.getNorvaneLibrary().is_loaded());
    EXPECT_FALSE(manager.hasNorvane());
    EXPECT_THROW(manager.findEbusDevices(), std::runtime_error);
}

TEST_F(CoreManagerLoading, StubPluginIsSharedButEachObjectHasItsOwnTarget) {
    TemporaryFolder folder;
    fs::copy_file(STUB_PLUGIN_LIBRARY, folder.path() / "libNorvane.so");
    placeModuleIn(folder.path());
    python::CoreManager first;
    python::CoreManager second;
    ASSERT_TRUE(first.hasNorvane());
    ASSERT_TRUE(second.hasNorvane());
    // The two objects share the plug-in but each gets its own target.
    EXPECT_NE(first.getTarget(), second.getTarget());
    // One load, counted twice by the dynamic loader.
    EXPECT_EQ(first.getNorvaneLibrary().native(), second.getNorvaneLibrary().native());
    // The plug-in library's devices come back in its order, with the connection ids it gives them.
    const auto devices = first.findEbusDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].getConnectionID(), "id-first");
    EXPECT_EQ(devices[1].getConnectionID(), "id-second");
}

TEST_F(CoreManagerLoading, RecordPrintsOnceAfterTwoObjects) {
    TemporaryFolder folder;
    placeModuleIn(folder.path());
    python::CoreManager first;
    python::CoreManager second;
    // The capture is installed only after both objects exist, so a second console output added by
    // the second construction would show as the record twice.
    testutil::LogCapture capture(logging::INFO, {std::string(logging::CORE_PROPERTIES_CHANNEL_NAME)});
    LOG_PROPERTIES(INFO) << "one record";
    EXPECT_EQ(count(capture.text(), "one record"), 1u) << capture.text();
}

// ---- the admission rule ----

struct UnregisteredValue {
    // A value type with nothing but equality, which the property type registry does not know.
    bool operator==(const UnregisteredValue&) const = default;
};

// Reads give the initial value, when there is one; writes change nothing.
template <typename T>
class StoredAdapter : public core::PropertyAdapterValue<T> {
public:
    // An active adapter reports readable and writable for every device type; an inactive one gets
    // an empty status function.
    StoredAdapter(PropertyId id, bool active, std::optional<T> initial = std::nullopt)
        : core::PropertyAdapterValue<T>(
              id, active ? core::PropertyAdapterBase::StatusFunction(
                               [](const std::optional<core::DeviceType>&) {
                                   return core::PropertyAdapterBase::READABLE_AND_WRITABLE;
                               })
                         : core::PropertyAdapterBase::StatusFunction()),
          m_initial(std::move(initial)) {}
    void refreshValue(const core::PropertyValues::Transaction& transaction) override {
        if (m_initial) {
            // The slot is cast to the adapter's own value type; without an initial value nothing
            // is written, so the slot stays empty.
            auto* slot = dynamic_cast<core::PropertyValue<T>*>(transaction.getPropertyValue(this->getPropertyId()));
            slot->setCurrentValue(core::OptionalResult<T>(core::ValueResult<T>(*m_initial)));
        }
    }
    // Writes succeed and are discarded, so later reads still give the initial value.
    core::VoidResult setValue(const T&, const core::PropertyValues::Transaction&) override {
        return core::VoidResult::createOk();
    }
    core::VoidResult getLastWriteResult() const override { return core::VoidResult::createOk(); }

private:
    std::optional<T> m_initial;
};

class AdmissionRule : public ::testing::Test {
protected:
    // Each test gets a fresh set over a device that does nothing; setSelf hands the set the shared
    // pointer it holds to itself.
    void SetUp() override {
        ensureInterpreter();
        set = std::make_shared<core::testing::TestProperties>(std::make_shared<core::testing::NullDevice>(),
                                                               core::Properties::DIRECT, nullptr);
        set->setSelf(set);
    }
    template <typename T>
    void add(PropertyId id, bool active, std::optional<T> initial = std::nullopt) {
        // Pairs a fresh value slot with a StoredAdapter for the same id, so the slot's type is T.
        set->addValueAdapter(std::make_shared<core::PropertyValue<T>>(id, nullptr),
                             std::make_shared<StoredAdapter<T>>(id, active, std::move(initial)));
    }
    // Setting a current device type is what computes the statuses, so each test calls this after
    // adding properties and before admit.
    void connect() { set->createConnectionStateTransactionData()->setCurrentDeviceType(type); }

    core::VoidResult admit() {
        // Fills ids and map from the set through one properties transaction and returns the
        // outcome.
        return python::CoreManager::admitPropertyIds(set->createPropertiesTransaction(), ids, map);
    }

    // One device type per fixture, used by connect.
    const core::DeviceType type = core::DeviceType::createDeviceType();
    std::shared_ptr<core::testing::TestProperties> set;
    std::vector<std::string> ids;
    python::CoreManager::PropertyIdMap map;
};

TEST_F(AdmissionRule, ListsActiveRegisteredIdsInCatalogueOrderAndSkipsServiceIds) {
    add<int>(PropertyIdList::TEST_PATTERN, true);
    add<int>(PropertyIdList::IMAGE_FREEZE, true);
    add<bool>(PropertyIdList::FPS_LOCK, false);
    // A service id is never listed, and its type need not be known.
    add<UnregisteredValue>(PropertyIdList::STATUS, true);
    connect();
    ASSERT_TRUE(admit().isOk());

    // Catalogue order is the ids' own order.
    std::vector<std::string> expected;
    // A std::set sorts the two ids by their own ordering, giving the expected list without fixing
    // by hand which comes first.
    for (const PropertyId id : std::set<PropertyId>{PropertyIdList::TEST_PATTERN, PropertyIdList::IMAGE_FREEZE}) {
        expected.push_back(id.getIdString());
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(map.size(), 2u);
    // The map leads from an id string back to its PropertyId.
    EXPECT_EQ(map.at(PropertyIdList::IMAGE_FREEZE.getIdString()), PropertyIdList::IMAGE_FREEZE);
}

TEST_F(AdmissionRule, VersionedIdsNeedTheFirmwareAtTheirVersion) {
    add<core::Version>(PropertyIdList::MAIN_FIRMWARE_VERSION, true, core::Version(1, 5, 0));
    add<int>(PropertyIdList::AUXILARY_TRIGGER_PIN_0_CURRENT, true);
    add<int>(PropertyIdList::AUXILARY_TRIGGER_PIN_1_CURRENT, true);
    // The first pin needs 1.5.0 and the second 1.5.1; with the firmware reading 1.5.0 only the
    // first is admitted, and the firmware version property, which is not versioned, is listed as
    // well, two ids in all.
    set->versions = {{PropertyIdList::AUXILARY_TRIGGER_PIN_0_CURRENT, core::Version(1, 5, 0)},
                     {PropertyIdList::AUXILARY_TRIGGER_PIN_1_CURRENT, core::Version(1, 5, 1)}};
    connect();
    ASSERT_TRUE(admit().isOk());
    EXPECT_EQ(map.count(PropertyIdList::MAIN_FIRMWARE_VERSION.getIdString()), 1u);
    EXPECT_EQ(map.count(PropertyIdList::AUXILARY_TRIGGER_PIN_0_CURRENT.getIdString()), 1u);
    EXPECT_EQ(map.count(PropertyIdList::AUXILARY_TRIGGER_PIN_1_CURRENT.getIdString()), 0u);
    EXPECT_EQ(ids.size(), 2u);
}

TEST_F(AdmissionRule, UnregisteredTypeNamesThePropertyEvenWhenInactive) {
    // Even an inactive property of an unknown type fails admission, naming that property in the
    // detail message and leaving the list empty.
    add<UnregisteredValue>(PropertyIdList::TEST_PATTERN, false);
    connect();
    const core::VoidResult result = admit();
    EXPECT_EQ(result.getGeneralErrorMessage(), "Property type is not registered!");
    EXPECT_EQ(result.getDetailErrorMessage(),
              "Property " + PropertyIdList::TEST_PATTERN.getIdString() + " allowed but its type is not registered!");
    EXPECT_TRUE(ids.empty());
}

} // namespace

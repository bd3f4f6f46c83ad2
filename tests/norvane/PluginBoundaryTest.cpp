// The plug-in as the host meets it: loaded at run time, reached only through `create` and
// the boundary interface, released and unloaded again.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <boost/dll/library_info.hpp>
#include <boost/log/core.hpp>
#include <gtest/gtest.h>

#include "core/Logging.h"
#include "core/connection/INorvane.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "tests/connection/LogCapture.h"
#include "tests/norvane/ScriptedSdk.h"

namespace cc = core::connection;
using namespace std::chrono_literals;

namespace {

using Factory = std::shared_ptr<cc::INorvane> (*)(logging::ChannelFilters*);

// The host's side of the boundary: dlopen, resolve `create`, call the function it holds.
class LoadedPlugin {
public:
    // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the plug-in's symbols out
    // of later lookups. The handle is null if loading fails.
    LoadedPlugin() : m_handle(::dlopen(NORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedPlugin() { unload(); }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    Factory factory() const {
        // The symbol is a data object holding the factory's address.
        const auto* alias = static_cast<const void* const*>(::dlsym(m_handle, "create"));
        // Returns null if `create` is not exported.
        return alias == nullptr ? nullptr : reinterpret_cast<Factory>(*alias);
    }
    void unload() {
        if (m_handle != nullptr) {
            ::dlclose(m_handle);
            // Resetting the handle makes the destructor's later call do nothing.
            m_handle = nullptr;
        }
    }

private:
    void* m_handle;
};

bool stillMapped() {
    // RTLD_NOLOAD returns a handle only if the library is already mapped. The extra reference is
    // dropped at once, so checking does not keep the library mapped.
    void* handle = ::dlopen(NORVANE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    // The search resumes one past each match, so overlapping matches are counted too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

cc::EbusDevice silentCamera(norvanetest::ScriptedSdk& sdk) {
    // No serial line: the bridge answers nothing.
    sdk.write("interface eth0\ndevice id=cam mac=aa:bb ip=10.0.0.5\ndevice id=bad valid=0\n");
    cc::EbusDevice record;
    record.connectionID = "cam";
    return record;
}

} // namespace

TEST(PluginBoundary, CreateIsAnAliasInTheBoostdllSection) {
    // The library file is read without being loaded.
    boost::dll::library_info info(NORVANE_LIBRARY);
    const auto sections = info.sections();
    ASSERT_NE(std::find(sections.begin(), sections.end(), "boostdll"), sections.end());
    const auto symbols = info.symbols("boostdll");
    // `create` must be the only symbol in that section.
    EXPECT_EQ(symbols, std::vector<std::string>{"create"});
}

TEST(PluginBoundary, NoResponseErrorsOfThePluginCountTowardsTheEnginesThreeInARow) {
    norvanetest::ScriptedSdk sdk;
    const auto record = silentCamera(sdk);
    LoadedPlugin library;
    ASSERT_TRUE(library.loaded()) << ::dlerror();
    ASSERT_NE(library.factory(), nullptr);
    {
        auto plugin = library.factory()(logging::channelFilters);
        const auto devices = plugin->findDevices();
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_TRUE(devices[0].configurationValid);
        EXPECT_FALSE(devices[1].configurationValid);

        auto created = plugin->createConnection(record, core::Baudrate::B_921600, cc::EBUS_SERIAL_PORT_3, {640, 480}, 60);
        ASSERT_TRUE(created.isOk()) << created.getDetailErrorMessage();
        cc::ProtocolInterfaceTCSI engine(std::make_shared<cc::Status>());
        engine.setDataLinkInterface(created.getValue());
        std::vector<uint8_t> word(4);
        // Three reads at 50 ms each, against a bridge that never answers.
        for (int i = 0; i < 3; ++i) {
            const auto result = engine.readData(word, 0, 50ms);
            // The plug-in's own copy of the kind: told apart by its code, not its address.
            EXPECT_TRUE(cc::hasDeviceErrorKind(result, cc::KIND_NO_RESPONSE)) << result.getDetailErrorMessage();
            // The kind still matches by code, although its info object differs from the host's.
            EXPECT_NE(result.getSpecificInfo(), &cc::INFO_NO_RESPONSE);
        }
        // Three no-response errors in a row mark the connection as lost.
        EXPECT_TRUE(engine.isConnectionLost());
    }
    // Releasing everything frees every device the scripted SDK handed out.
    EXPECT_EQ(ebusscript::liveDeviceCount(), 0u);
}

TEST(PluginBoundary, OneConsoleSinkHowEverOftenCreateRuns) {
    norvanetest::ScriptedSdk sdk;
    // The first read fails at once: one WARNING record, with no deadline to run out.
    sdk.write("interface eth0\ndevice id=cam readfail=1\n");
    cc::EbusDevice record;
    record.connectionID = "cam";
    LoadedPlugin library;
    ASSERT_TRUE(library.loaded()) << ::dlerror();
    testutil::LogCapture log(logging::WARNING);
    auto first = library.factory()(logging::channelFilters);
    // Two `create` calls. If each added a console sink, the read error below would be captured
    // twice.
    auto second = library.factory()(logging::channelFilters);
    auto created = second->createConnection(record, core::Baudrate::B_921600, cc::EBUS_SERIAL_PORT_3, {640, 480}, 60);
    ASSERT_TRUE(created.isOk()) << created.getDetailErrorMessage();
    std::vector<uint8_t> buffer(4);
    EXPECT_FALSE(created.getValue()->read(buffer, 1s).isOk());
    // Exactly one copy of the record proves there is one sink.
    EXPECT_EQ(count(log.text(), "Read error (eBUS error code: GENERIC_ERROR (scripted serial read failure))"), 1u)
        << log.text();
}

TEST(PluginBoundary, AfterUnloadingAFilterChangeCallsNothingOfThePlugin) {
    norvanetest::ScriptedSdk sdk;
    const auto record = silentCamera(sdk);
    // Baseline count, taken before the plug-in registers its filter callback.
    const size_t callbacksBefore = logging::channelFilters->callbacks.size();
    {
        LoadedPlugin library;
        ASSERT_TRUE(library.loaded()) << ::dlerror();
        auto plugin = library.factory()(logging::channelFilters);
        // Each `create` registers one callback with the host's filters.
        EXPECT_EQ(logging::channelFilters->callbacks.size(), callbacksBefore + 1);
        auto created = plugin->createConnection(record, core::Baudrate::B_921600, cc::EBUS_SERIAL_PORT_3, {640, 480}, 60);
        ASSERT_TRUE(created.isOk());
        // Overwriting the result drops the test's reference to the link before the plug-in is
        // released and unloaded.
        created = core::ValueResult<std::shared_ptr<core::IDataLinkWithBaudrateAndStreamSource>>::createError("", "");
        plugin.reset();
        library.unload();
        // No reference keeps the library mapped after unloading.
        EXPECT_FALSE(stillMapped());
    }
    // The plug-in's callback was removed when it was released, so a later filter change cannot
    // call into unmapped code.
    EXPECT_EQ(logging::channelFilters->callbacks.size(), callbacksBefore);
    // Refilter and log: the host's sink and gate work on without the plug-in's refresh.
    testutil::LogCapture log(logging::DEBUG);
    // Changing a filter now runs only the host's callbacks.
    logging::setChannelFilter("CORE_PROPERTIES", logging::WARNING);
    LOG_CONNECTION(WARNING) << "after unload";
    EXPECT_NE(log.text().find("after unload"), std::string::npos);
    logging::setChannelFilter("CORE_PROPERTIES", logging::LEVEL_OFF);
}

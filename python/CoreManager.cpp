/*
 * Builds the object Python uses to reach a camera, and handles its connection life cycle and
 * status reads. The constructor sets up logging, loads the two transport plug-ins from the Python
 * module's directory, creates the target with them, builds the list of usable property ids and
 * subscribes to two target signals: connection lost and transaction finished. Each connect or
 * disconnect call runs inside inConnectionFrame. That frame stops the stream first and rebuilds
 * the id list and map afterwards, even when the step fails. Status queries go to the active model
 * through onActiveModel, read one status word from the camera, and let that model's ModelStatus
 * specialisation interpret it.
 */
#include "python/CoreManager.h"

#include <exception>
#include <stdexcept>
#include <typeindex>

#include <boost/dll/shared_library_load_mode.hpp>
#include <pybind11/stl.h>

#include "core/Format.h"
#include "core/Logging.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/StatusPlv1280.h"
#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/DevicesZnt640V2.h"
#include "core/devices/znt/StatusZnt640.h"
#include "core/devices/znt/StatusZnt640V2.h"
#include "core/properties/TransactionSummary.h"
#include "python/PythonCommon.h"
#include "python/SerialPorts.h"

// Construction, plug-in loading, the connection life cycle and the status queries.
namespace python {

namespace py = pybind11;

namespace {

// One console output per process, however many objects are made: the first
// construction sets logging up on the default filter object, a later one finds it
// in use. A level set from Python before that has already done the same.
void initLoggingOnce() {
    if (logging::channelFilters == nullptr) {
        logging::initLogging(nullptr);
    }
}

// These are the addresses readStatus reads its single word from. Both ZNT models share one
// address, so both of their specialisations use it.
constexpr uint32_t ZNT_STATUS_ADDRESS = 12;
constexpr uint32_t PLV_STATUS_ADDRESS = 8;

// The model's status class and the device types it is asked about.
template <typename Model>
struct ModelStatus;

// Each specialisation turns the model's decoded status into the yes/no answers for
// isCameraInLoader, isCameraInMain and isCameraNotReady. A model without a specialisation fails to
// compile at those calls.
template <>
struct ModelStatus<core::PropertiesZnt640> {
    using Status = core::StatusZnt640;
    static constexpr uint32_t ADDRESS = ZNT_STATUS_ADDRESS;
    static bool inLoader(const Status& status) { return status.getDeviceType() == core::DevicesZnt640::LOADER; }
    // An administrator is not "in main" on the ZNT models.
    static bool inMain(const Status& status) { return status.getDeviceType() == core::DevicesZnt640::MAIN_USER; }
    // On the ZNT models, not ready means the camera-not-ready flag. The PLV1280 answers with its
    // busy flag instead.
    static bool notReady(const Status& status) { return status.isCameraNotReady(); }
};

template <>
struct ModelStatus<core::PropertiesZnt640V2> {
    using Status = core::StatusZnt640V2;
    static constexpr uint32_t ADDRESS = ZNT_STATUS_ADDRESS;
    static bool inLoader(const Status& status) { return status.getDeviceType() == core::DevicesZnt640V2::LOADER; }
    static bool inMain(const Status& status) { return status.getDeviceType() == core::DevicesZnt640V2::MAIN_USER; }
    static bool notReady(const Status& status) { return status.isCameraNotReady(); }
};

template <>
struct ModelStatus<core::PropertiesPlv1280> {
    using Status = core::StatusPlv1280;
    static constexpr uint32_t ADDRESS = PLV_STATUS_ADDRESS;
    // This is constant false because the PLV1280 status has no loader type to compare with.
    // isCameraInLoader does not even read the word for this model.
    static bool inLoader(const Status&) { return false; }
    // Unlike the ZNT models, both the user and the administrator main types count as in main here.
    static bool inMain(const Status& status) {
        const auto type = status.getDeviceType();
        return type == core::DevicesPlv1280::MAIN_USER || type == core::DevicesPlv1280::MAIN_ADMIN;
    }
    static bool notReady(const Status& status) { return status.isCameraBusy(); }
};

} // namespace

// The order matters. Logging must exist before loadPlugin, which hands logging::channelFilters to
// each plug-in's factory. Both plug-ins must be loaded before the target is created, because the
// target receives their raw pointers.
CoreManager::CoreManager() {
    initLoggingOnce();
    loadPlugin("Norvane", m_norvaneLibrary, m_norvane);
    loadPlugin("HlxPlugin", m_hlxLibrary, m_hlxPlugin);
    // A plug-in that failed to load is passed as null. The shared pointers held by this object
    // keep the loaded plug-ins alive while the target uses the raw pointers.
    m_target = ThermalCoreTargetProperties::createInstance(core::Properties::DIRECT,
                                                           std::make_shared<PythonGuiThreadIndicator>(),
                                                           m_norvane.get(), m_hlxPlugin.get());
    // The list and map are built once here, so they exist before the first connection. Every later
    // change goes through withRebuild.
    updatePropertyMap();
    // The target dies with this object, so the slots never outlive it.
    m_target->connectionLostSignal.connect([this] { onConnectionLost(); });
    m_target->transactionFinished.connect(
        [this](const core::TransactionSummary& summary) { onTransactionFinished(summary); });
}

// The library path is taken from the teskpy module file's directory. For a module at
// dir/teskpy/__init__.py and name "Norvane", the library is looked for as dir/teskpy/Norvane, with
// the platform's prefix and suffix added by append_decorations. Any std::exception (import,
// missing file, missing symbol) is logged and swallowed, leaving plugin empty so construction goes
// on without that transport.
template <typename Plugin>
void CoreManager::loadPlugin(const std::string& name, boost::dll::shared_library& library,
                             std::shared_ptr<Plugin>& plugin) {
    try {
        const std::string moduleFile = py::module_::import("teskpy").attr("__file__").cast<std::string>();
        const boost::dll::fs::path path = boost::dll::fs::path(moduleFile).parent_path() / name;
        library.load(path, boost::dll::load_mode::append_decorations);
        // "create" holds the factory's address.
        using Factory = std::shared_ptr<Plugin>(logging::ChannelFilters*);
        Factory& factory = library.get_alias<Factory>("create");
        // The plug-in receives this process's filter object, so its logging follows the same
        // channel levels.
        plugin = factory(logging::channelFilters);
    } catch (const std::exception& error) {
        LOG_PROPERTIES(FATAL) << "Failed to load " << name << ": " << error.what();
    }
}

// These explicit instantiations cover the two plug-in interfaces the constructor loads.
template void CoreManager::loadPlugin(const std::string&, boost::dll::shared_library&,
                                      std::shared_ptr<core::connection::INorvane>&);
template void CoreManager::loadPlugin(const std::string&, boost::dll::shared_library&,
                                      std::shared_ptr<core::connection::IHlxPlugin>&);

const std::vector<std::string>& CoreManager::getPropertyIds() const {
    return m_propertyIds;
}

// The ids are walked in transaction order. The first non-service id without a registered type
// returns the error at once, leaving ids and map partly filled. Example: A (registered, active), B
// (service, unregistered) and C (unregistered, inactive) end with an error at C, with A already
// listed and B skipped.
core::VoidResult CoreManager::admitPropertyIds(const core::Properties::PropertiesTransaction& transaction,
                                               std::vector<std::string>& ids, PropertyIdMap& map) {
    for (const core::PropertyId id : transaction.getAllProperyIds()) {
        if (id.isService()) {
            continue;
        }
        // Checked for inactive properties too: any of them may become active.
        if (!m_typeMap.contains(std::type_index(transaction.getPropertyTypeInfo(id)))) {
            return core::VoidResult::createError(
                "Property type is not registered!",
                utils::format("Property {} allowed but its type is not registered!", id.getIdString()));
        }
        if (transaction.isPropertyActiveForCurrentDevice(id) && transaction.isPropertyAllowedByVersion(id)) {
            ids.push_back(id.getIdString());
            map.emplace(id.getIdString(), id);
        }
    }
    return core::VoidResult::createOk();
}

// Both containers are cleared first, so a failed rebuild leaves only the ids admitted before the
// error. verifyVoidResult then raises that error.
void CoreManager::updatePropertyMap() {
    m_propertyIds.clear();
    m_propertyMap.clear();
    const core::VoidResult result = onActiveModel([this](auto& model) {
        return admitPropertyIds(model.createPropertiesTransaction(), m_propertyIds, m_propertyMap);
    });
    verifyVoidResult(result);
}

// With no stream this does nothing. m_stream is reset only after the stream's stopStream succeeds,
// so a failure keeps the handle and a later call tries again.
void CoreManager::stopStream() {
    if (!m_stream) {
        return;
    }
    verifyVoidResult(m_stream->stopStream());
    m_stream.reset();
}

void CoreManager::disconnectModels() {
    // Every model set, not only the active one: none may keep a port behind its back.
    m_target->disconnectCore();
}

// Both slots run inside a transaction's end, where an exception cannot go on:
// a failure is logged and the call that ended the transaction reports the rest.
void CoreManager::onConnectionLost() {
    // inConnectionFrame also stops the stream and rebuilds the id list, so after a loss
    // getPropertyIds matches the disconnected state.
    try {
        inConnectionFrame([this] { disconnectModels(); });
    } catch (const std::exception& error) {
        LOG_PROPERTIES(CRITICAL) << "Handling the lost connection failed: " << error.what();
    }
}

void CoreManager::onTransactionFinished(const core::TransactionSummary& summary) {
    // Transactions that leave the connection alone keep the stream handle.
    if (!summary.getTransactionChanges().connectionChanged()) {
        return;
    }
    try {
        stopStream();
    } catch (const std::exception& error) {
        LOG_PROPERTIES(CRITICAL) << "Stopping the stream after a connection change failed: " << error.what();
    }
}

// ---- connecting ----

void CoreManager::connectUartAuto() {
    // This tries every port that pythonUtils::availablePorts lists, each with a
    // default-constructed ProgressController.
    inConnectionFrame([this] {
        verifyVoidResult(m_target->connectUartAuto(pythonUtils::availablePorts(), core::ProgressController()));
    });
}

void CoreManager::connectUartPort(const std::string& port) {
    inConnectionFrame([this, &port] {
        verifyVoidResult(m_target->connectUartAuto({pythonUtils::fromString(port)}, core::ProgressController()));
    });
}

void CoreManager::connectUart(const std::string& port, core::Baudrate::Item baudrate) {
    inConnectionFrame([this, &port, baudrate] {
        // Unlike the auto variants, this uses exactly the given rate and passes a ProgressTask.
        verifyVoidResult(m_target->connectUart(pythonUtils::fromString(port), baudrate, core::ProgressTask()));
    });
}

void CoreManager::connectUartString(const std::string& port, const std::string& baudrate) {
    // Before the frame: a bad name leaves the stream and the list as they are.
    connectUart(port, stringValueToEnum<core::BaudrateCommon>(baudrate));
}

// This raises when the Norvane plug-in failed to load. The search runs outside any connection
// frame, so the stream and the id list stay untouched.
std::vector<EbusDevice> CoreManager::findEbusDevices() {
    if (!m_norvane) {
        throw std::runtime_error("Gige not accessible!");
    }
    std::vector<EbusDevice> devices;
    for (const core::connection::EbusDevice& device : m_norvane->findDevices()) {
        // A device that cannot be configured cannot be connected either.
        if (device.configurationValid) {
            devices.emplace_back(device);
        }
    }
    return devices;
}

// The device record carries nothing but the connection id: type UNKNOWN and configurationValid
// false.
void CoreManager::connectEbusWithID(const std::string& connectionID) {
    core::connection::EbusDevice device;
    device.type = core::connection::EbusDevice::UNKNOWN;
    device.connectionID = connectionID;
    device.configurationValid = false;
    inConnectionFrame([this, &device] { verifyVoidResult(m_target->connectEbus(device)); });
}

void CoreManager::connectEbusWithDevice(const EbusDevice& device) {
    // The Python wrapper is turned back into the plug-in's record with getEbusDevice before
    // connecting.
    inConnectionFrame([this, &device] { verifyVoidResult(m_target->connectEbus(device.getEbusDevice())); });
}

void CoreManager::disconnect() {
    inConnectionFrame([this] { disconnectModels(); });
}

// ---- status ----

std::string CoreManager::getPortName() {
    // The port info is read inside a properties transaction. An empty result gives the empty
    // string.
    return onActiveModel([](auto& model) -> std::string {
        const auto transaction = model.createPropertiesTransaction();
        const auto port = model.getCurrentPortInfo(transaction);
        return port ? port->portName : std::string();
    });
}

namespace {

// One word straight from the device, in the model's exclusive transaction.
template <typename Model>
typename ModelStatus<Model>::Status readStatus(Model& model) {
    const auto exclusive = [&model] {
        // The PLV1280 and the ZNT models have differently named factories, picked at compile time.
        // Both ZNT models use the ZNT640 factory.
        if constexpr (std::is_same_v<Model, core::PropertiesPlv1280>) {
            return model.createConnectionExclusiveTransactionPlv1280(false);
        } else {
            return model.createConnectionExclusiveTransactionZnt640(false);
        }
    }();
    const core::ValueResult<std::vector<uint32_t>> read =
        exclusive.getConnectionExclusiveTransaction().template readData<uint32_t>(ModelStatus<Model>::ADDRESS, 1);
    const std::vector<uint32_t>& word = resultToValue(read);
    if (word.size() != 1) {
        throw std::runtime_error("Invalid status word!");
    }
    return typename ModelStatus<Model>::Status(word.front());
}

// This strips the reference from the lambdas' auto& parameter, so decltype(model) finds the
// specialisation.
template <typename Model>
using Answers = ModelStatus<std::decay_t<Model>>;

} // namespace

bool CoreManager::isCameraInLoader() {
    return onActiveModel([](auto& model) {
        // The PLV1280 has no loader: nothing to read.
        if constexpr (std::is_same_v<std::decay_t<decltype(model)>, core::PropertiesPlv1280>) {
            return false;
        } else {
            return Answers<decltype(model)>::inLoader(readStatus(model));
        }
    });
}

// Each status query reads a fresh word from the camera. Nothing is cached, so two queries make two
// reads.
bool CoreManager::isCameraInMain() {
    return onActiveModel([](auto& model) { return Answers<decltype(model)>::inMain(readStatus(model)); });
}

bool CoreManager::isCameraNotReady() {
    return onActiveModel([](auto& model) { return Answers<decltype(model)>::notReady(readStatus(model)); });
}

// Every status class used here provides isNucActive and isAnyTriggerActive itself, so no
// ModelStatus mapping is involved.
bool CoreManager::isNucActive() {
    return onActiveModel([](auto& model) { return readStatus(model).isNucActive(); });
}

bool CoreManager::isAnyTriggerActive() {
    return onActiveModel([](auto& model) { return readStatus(model).isAnyTriggerActive(); });
}

} // namespace python

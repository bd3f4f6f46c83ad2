#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/dll/shared_library.hpp>
#include <pybind11/pybind11.h>

#include "core/connection/IHlxPlugin.h"
#include "core/connection/INorvane.h"
#include "core/connection/IStream.h"
#include "core/devices/common/DeviceEnumsControl.h"
#include "core/devices/common/DeviceEnumsIdentity.h"
#include "core/devices/common/DeviceEnumsImage.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/devices/znt/PropertiesZnt640V2.h"
#include "core/properties/Properties.h"
#include "core/target/ThermalCoreTargetProperties.h"
#include "python/PropertyTypeRegistry.h"
#include "python/PyEbusDevice.h"
#include "python/PyImage.h"
#include "python/PyImageData.h"
#include "python/PyPalette.h"

namespace python {

// Never the application's main thread: the facade runs on whatever Python thread calls it.
class PythonGuiThreadIndicator : public core::IMainThreadIndicator {
public:
    bool isInGuiThread() const override { return false; }
};

// The object a Python program reaches a camera through. It owns the transport
// plug-ins, the camera target, the stream handle and the id strings of the
// properties that Python may use.
//
// Threads: every call comes from Python with the interpreter lock held; there is
// no lock of its own, so two Python threads must not call into one object at once.
// Python code that a call runs (a value's __index__ or __float__) runs while no
// transaction is open, so a thread switch or a call back into the object there
// finds the property set unlocked.
// The two signal slots run on the emitting thread, which in direct mode is the
// Python thread inside a call of this object.
class CoreManager : public PropertyTypeRegistry {
public:
    using PropertyIdMap = std::map<std::string, core::PropertyId>;

    CoreManager();
    // Plain member destruction: the target and the plug-in objects go before
    // their libraries are unloaded. Neither stops the stream nor disconnects.
    ~CoreManager() = default;
    CoreManager(const CoreManager&) = delete;
    CoreManager& operator=(const CoreManager&) = delete;

    // The whole Python surface, the class CoreManager last.
    static void registerWrapper(const pybind11::module_& module);

    // ---- connection and status ----

    void connectUartAuto();
    // Every common rate on that port alone.
    void connectUartPort(const std::string& port);
    void connectUart(const std::string& port, core::Baudrate::Item baudrate);
    // "Invalid enum value!" before the connection is touched.
    void connectUartString(const std::string& port, const std::string& baudrate);
    // Only the devices whose configuration is valid, in the plug-in's order.
    std::vector<EbusDevice> findEbusDevices();
    void connectEbusWithID(const std::string& connectionID);
    void connectEbusWithDevice(const EbusDevice& device);
    void disconnect();
    // The short system name of the UART port, "" over GigE or with no link.
    std::string getPortName();
    bool isCameraInLoader();
    bool isCameraInMain();
    bool isCameraNotReady();
    bool isNucActive();
    bool isAnyTriggerActive();

    // ---- triggers, resets, persistence and firmware (CoreManagerOperations.cpp) ----

    void resetCore();
    void resetToFactoryDefault();
    void savePersistanceGroup(core::PersistenceGroup::Item group);
    void activateCommonTrigger(core::CommonTrigger::Item trigger);
    void activateCommonTriggerString(const std::string& trigger);
    bool supportsCommonTrigger(core::CommonTrigger::Item trigger) const;
    bool supportsCommonTriggerString(const std::string& trigger) const;
    void activateResetTriggerAndReconnect(core::ResetTrigger::Item trigger);
    void activateResetTriggerAndReconnectString(const std::string& trigger);
    bool supportsResetTrigger(core::ResetTrigger::Item trigger) const;
    bool supportsResetTriggerString(const std::string& trigger) const;
    void runNucOffsetUpdate();
    void updateFirmware(const std::string& firmwarePath);

    // ---- streaming, capture and colourisation (CoreManagerStream.cpp) ----

    Image captureImage();
    std::vector<Image> captureImages(int count);
    void startStream(core::VideoFormat::Item videoFormat);
    ImageData getImageDataFromStream();
    pybind11::bytes colorizeImageDataToArgbWithAlpha(Palette palette, ImageData imageData, int alpha);
    pybind11::bytes colorizeImageDataToBgraWithAlpha(Palette palette, ImageData imageData, int alpha);
    pybind11::bytes colorizeImageDataToArgb(Palette palette, ImageData imageData);
    pybind11::bytes colorizeImageDataToBgra(Palette palette, ImageData imageData);
    pybind11::bytes convertYuyvToBgra(ImageData imageData);
    pybind11::bytes convertYuyvToArgb(ImageData imageData);
    // Releases only this object's reference; the link keeps its stream.
    void stopStream();
    bool isValidVideoFormat(core::VideoFormat::Item videoformat, core::Plugin::Item firmwareType);

    // ---- property access by id string ----

    // In catalogue order; empty while no camera is connected.
    const std::vector<std::string>& getPropertyIds() const;
    bool hasProperty(const std::string& property) const;
    // The same answer as hasProperty: listed, and readable or writable.
    bool isPropertyEnabled(const std::string& property) const;
    bool isPropertyReadable(const std::string& property) const;
    bool isPropertyWritable(const std::string& property) const;
    std::string getPropertyDescription(const std::string& property) const;
    pybind11::object getMinAndMaxValidValues(const std::string& property) const;
    // Answers for every id of the model, listed or not; "0.0.0" without a version rule.
    std::string getPropertyMinimumSupportedVersion(const std::string& property) const;
    pybind11::object getPropertyValue(const std::string& property) const;
    void setPropertyValue(const std::string& property, const pybind11::object& value);
    void setPropertyValueAndConfirm(const std::string& property, const pybind11::object& value);

    // ---- for the tests ----

    const std::shared_ptr<ThermalCoreTargetProperties>& getTarget() const { return m_target; }
    bool hasNorvane() const { return m_norvane != nullptr; }
    bool hasHlxPlugin() const { return m_hlxPlugin != nullptr; }
    const boost::dll::shared_library& getNorvaneLibrary() const { return m_norvaneLibrary; }
    const boost::dll::shared_library& getHlxLibrary() const { return m_hlxLibrary; }

    // The admission rule over one transaction: every non-service id must have a
    // registered type ("Property type is not registered!" otherwise, with the ids
    // admitted before it kept); an id is listed when it is also active for the
    // device type and allowed by the firmware version. The first entry of a key stays.
    static core::VoidResult admitPropertyIds(const core::Properties::PropertiesTransaction& transaction,
                                             std::vector<std::string>& ids, PropertyIdMap& map);

private:
    // A yes/no question about a listed id, asked on the active model; false for other ids.
    using PropertyQuery = bool (core::Properties::PropertiesTransaction::*)(core::PropertyId) const;
    bool askListedProperty(const std::string& property, PropertyQuery query) const;

    // Rebuilds the id list and map from the active model.
    void updatePropertyMap();
    // The sequence of disconnect(), also run by the connection-lost slot: every model
    // set gives up its link.
    void disconnectModels();
    void onConnectionLost();
    void onTransactionFinished(const core::TransactionSummary& summary);

    // Loads lib<name>.so from the module's directory and calls its "create".
    template <typename Plugin>
    void loadPlugin(const std::string& name, boost::dll::shared_library& library, std::shared_ptr<Plugin>& plugin);

    // The id's PropertyId, or "Property not found".
    core::PropertyId findPropertyId(const std::string& property) const;
    // The registry entry of the property's value type; "map::at" without one.
    static const PropertyTypeData& typeEntry(const core::Properties::PropertiesTransaction& transaction,
                                             core::PropertyId id);
    // The same, found through a transaction closed before it returns.
    const PropertyTypeData& typeEntry(core::PropertyId id) const;
    const std::string& typeName(core::PropertyId id) const;
    // The model's refresh of the id; a connection loss found there is not raised.
    void refresh(core::PropertyId id) const;
    // A member of Baudrate, or the wrong-type error with the property's label.
    core::Baudrate::Item loadBaudrate(const pybind11::object& value) const;
    // A loaded dead-pixel list is validated first, then the camera cleans its
    // list: a wrong or refused value never costs the camera its list.
    void prepareDeadPixelsWrite(core::PropertyId id, const LoadedValue& loaded);
    void setBaudrate(core::Baudrate::Item baudrate);

    // Acting on the active model: calls f with the model's own class, ZNT640 for
    // any index the target does not name.
    template <typename F>
    decltype(auto) onActiveModel(F&& f) const {
        switch (m_target->getActiveTarget()) {
        case ThermalCoreTargetProperties::ZNT640V2:
            return std::forward<F>(f)(*m_target->znt640V2Properties);
        case ThermalCoreTargetProperties::PLV1280:
            return std::forward<F>(f)(*m_target->plv1280Properties);
        default:
            return std::forward<F>(f)(*m_target->znt640Properties);
        }
    }

    // The model's own exclusive transaction (triggers, baud rate, raw reads).
    static core::PropertiesZnt640::ConnectionExclusiveTransactionZnt640 modelExclusiveTransaction(
        core::PropertiesZnt640& model) {
        return model.createConnectionExclusiveTransactionZnt640(false);
    }
    static core::PropertiesPlv1280::ConnectionExclusiveTransactionPlv1280 modelExclusiveTransaction(
        core::PropertiesPlv1280& model) {
        return model.createConnectionExclusiveTransactionPlv1280(false);
    }

    // Runs step with the id list and map rebuilt when it ends, by return or by exception.
    template <typename F>
    decltype(auto) withRebuild(F&& step) {
        struct Rebuild {
            CoreManager& self;
            ~Rebuild() noexcept(false) {
                // A rebuild error must not replace an exception already in flight.
                if (std::uncaught_exceptions() > pending) {
                    try {
                        self.updatePropertyMap();
                    } catch (...) {
                    }
                } else {
                    self.updatePropertyMap();
                }
            }
            int pending = std::uncaught_exceptions();
        } rebuild{*this};
        return std::forward<F>(step)();
    }

    // The frame around every connection change: stop the stream, run the step,
    // rebuild afterwards whatever the outcome.
    template <typename F>
    void inConnectionFrame(F&& step) {
        withRebuild([this, &step] {
            stopStream();
            std::forward<F>(step)();
        });
    }

    // Declared in this order: destruction runs backwards, so nothing made in a
    // plug-in outlives its library.
    boost::dll::shared_library m_norvaneLibrary;
    boost::dll::shared_library m_hlxLibrary;
    std::shared_ptr<core::connection::INorvane> m_norvane;
    std::shared_ptr<core::connection::IHlxPlugin> m_hlxPlugin;
    std::shared_ptr<ThermalCoreTargetProperties> m_target;
    std::shared_ptr<core::IStream> m_stream;
    std::vector<std::string> m_propertyIds;
    PropertyIdMap m_propertyMap;
};

} // namespace python

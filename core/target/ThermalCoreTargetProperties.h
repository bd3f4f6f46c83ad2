#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "core/Baudrate.h"
#include "core/DeviceType.h"
#include "core/Result.h"
#include "core/Version.h"
#include "core/connection/IHlxPlugin.h"
#include "core/connection/INorvane.h"
#include "core/connection/MemorySpace.h"
#include "core/connection/SerialPortInfo.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/progress/ProgressController.h"
#include "core/progress/ProgressTask.h"
#include "core/properties/Properties.h"
#include "core/devices/znt/PropertiesZnt640V2.h"
#include "core/target/FirmwareUpdate.h"

// The one property set a caller sees over the three camera models. It owns a
// ZNT640, a ZNT640V2 and a PLV1280 set for its whole life and keeps one of them
// active: operations that create transactions or act on the camera go to the
// active set, operations that take a transaction go to the set that owns it.
// Only the connect operations change the active set, and a firmware update
// after which the core comes back as the other ZNT model.
//
// Threads: no lock of its own. The active-set members are read and written
// unsynchronised, so all calls come from one thread (the facade's); above all no
// other thread may use the target while a connect runs. Locking is the model
// sets' own. The re-emitting slots run on the thread that raises the model's
// signal; they end with the target, so a set that outlives it signals nobody.
class ThermalCoreTargetProperties : public core::Properties {
public:
    // The value of getActiveTarget(); any other number selects PLV1280 when set
    // and reads as ZNT640 where a name is asked for.
    enum Target : int32_t {
        ZNT640 = 0,
        ZNT640V2 = 1,
        PLV1280 = 2,
    };

    using ActiveProperties = std::variant<std::shared_ptr<core::PropertiesZnt640>,
                                          std::shared_ptr<core::PropertiesZnt640V2>,
                                          std::shared_ptr<core::PropertiesPlv1280>>;

    // Either plug-in may be null; the PLV1280 set gets no GigE plug-in.
    static std::shared_ptr<ThermalCoreTargetProperties> createInstance(
        Mode mode, const std::shared_ptr<core::IMainThreadIndicator>& indicator, core::connection::INorvane* norvane,
        core::connection::IHlxPlugin* hlx);

    // Only through createInstance, which also connects the model sets' signals.
    ThermalCoreTargetProperties(Mode mode, const std::shared_ptr<core::IMainThreadIndicator>& indicator,
                                core::connection::INorvane* norvane, core::connection::IHlxPlugin* hlx);

    // ---- forwarded to the active set ----

    PropertiesTransaction createPropertiesTransaction() override;
    std::optional<PropertiesTransaction> tryCreatePropertiesTransaction(
        const std::chrono::nanoseconds& timeout) override;
    ConnectionExclusiveTransaction createConnectionExclusiveTransaction(bool cancelRunningTasks) override;
    core::VoidResult tryLoadProperties(const std::set<core::PropertyId>& ids,
                                       const std::chrono::nanoseconds& timeout) override;
    // A transaction of another set is released first; the optional then holds
    // one of the active set, or nothing when its refresh ended it.
    void refreshProperties(const std::set<core::PropertyId>& ids,
                           std::optional<PropertiesTransaction>& transaction) override;
    const std::shared_ptr<core::ProgressNotifier>& getCommunicationProgressNotifier() const override;

    // ---- forwarded to the set that owns the transaction ----
    // A transaction no set owns gets an empty type, an empty map and an empty list.

    const std::optional<core::DeviceType>& getCurrentDeviceType(const PropertiesTransaction& transaction) const override;
    core::connection::MemorySpace getCurrentMemorySpace(const PropertiesTransaction& transaction) const override;
    std::vector<core::PropertyId>& getPropertiesToTouchAfterConnect(const PropertiesTransaction& transaction) override;
    // Stores the list in all three sets when one of them owns the transaction,
    // in none otherwise.
    void setPropertiesToTouchAfterConnect(const std::vector<core::PropertyId>& ids,
                                          const PropertiesTransaction& transaction) override;
    // The target has no versioned properties of its own: always empty.
    const std::map<core::PropertyId, core::Version>& getVersionedPropertyIds() const override;

    // ---- the active set ----

    // Only the connects and the firmware update call it; takes no lock and emits nothing.
    void setActiveTarget(Target target);
    Target getActiveTarget() const { return activeTarget; }
    const ActiveProperties& getActiveProperties() const { return activeProperties; }
    // "ZNT640", "ZNT640V2" or "PLV1280", by the active target.
    std::string_view getFirmwareDeviceName() const;

    const std::shared_ptr<core::PropertiesZnt640>& getZnt640Properties() const { return znt640Properties; }
    const std::shared_ptr<core::PropertiesZnt640V2>& getZnt640V2Properties() const { return znt640V2Properties; }

    bool hasTransactionOwner(const PropertiesTransaction& transaction) const;
    // Empty unless the owner's link is a UART.
    std::optional<core::connection::SerialPortInfo> getCurrentPortInfo(const PropertiesTransaction& transaction) const;
    // False for a PLV1280 transaction (it has no loader) and for one no set owns.
    bool isCurrentDeviceLoader(const PropertiesTransaction& transaction) const;

    bool supportsCommonTrigger(core::CommonTrigger::Item item) const;
    bool supportsResetTrigger(core::ResetTrigger::Item item) const;
    // In the active set's own exclusive transaction, released before returning.
    core::VoidResult activateCommonTriggerAndWaitTillFinished(core::CommonTrigger::Item item, bool cancelRunningTasks);
    core::VoidResult activateResetTriggerAndWaitTillFinished(core::ResetTrigger::Item item, bool cancelRunningTasks);
    // The active set and every other that still holds a link.
    void disconnectCore();

    // ---- connecting (ThermalCoreTargetConnection.cpp) ----
    // Models are tried PLV1280, ZNT640, ZNT640V2; the first that identifies the
    // core stays active, and every other set gives up the link it still holds.
    // When all fail, the previously active set is active again but nothing is
    // connected: each model's attempt gives up the link it held first, so a failed
    // connect elsewhere leaves the old port free as well. Only a PLV1280 keeps its
    // link through a failed GigE connect, which it refuses without any I/O.

    // "Connect failed." with the three models' general messages, one per line.
    // A set that holds the port, active or not, lets it go first.
    core::VoidResult connectUart(const core::connection::SerialPortInfo& port, core::Baudrate::Item baudrate,
                                 core::ProgressTask task);
    // Every common rate, highest first, over every port in the order given (the
    // caller sorts them). A cancelled search returns OK whether or not anything
    // connected; the task's cancellation tells the two apart.
    core::VoidResult connectUartAuto(const std::vector<core::connection::SerialPortInfo>& ports,
                                     core::ProgressController controller);
    // Through the GigE plug-in; the PLV1280 is refused without any I/O.
    core::VoidResult connectEbus(const core::connection::EbusDevice& device);
    core::VoidResult connectHlx(const core::connection::HlxDevice& device);

    // ---- firmware update (ThermalCoreTargetFirmware.cpp) ----
    // The package must suit the active model, not the core's reported identity:
    // a ZNT640V2 in its loader is the ZNT640 target and needs a ZNT640 package;
    // it comes back from the update as a ZNT640V2.

    // Reads the package and checks its device and kind for the active model.
    core::ValueResult<FirmwareUpdate> readFirmwareFromFile(const std::string& path) const;
    // The same checks again, then the active model's own update, which does all
    // locking, device access, progress and restarting. A ZNT core that comes back
    // as the other ZNT model is connected as that one over the same endpoint, at
    // the rate the update started with, and that set becomes active.
    core::VoidResult updateFirmware(const FirmwareUpdate& update, core::ProgressController controller);

    // ---- unit conversions, the same as the ZNT640 set's ----

    static double dacToVoltage(uint32_t code);
    static uint32_t voltageToDac(double volts);
    static double voltageToAmplifiedVoltage(double volts);
    static double amplifiedVoltageToVoltage(double volts);
    static double getIntegrationTimeUsFromPsync(uint32_t psync);
    static uint32_t getIntegrationTimePsyncFromUs(double microseconds);
    // Camera USB bridges first, then by port name, descending.
    static void sortUarts(std::vector<core::connection::SerialPortInfo>& ports);

    // Re-emits the connection-lost signal of whichever set raises it. The
    // finished transactions of every set are re-emitted on transactionFinished.
    boost::signals2::signal<void()> connectionLostSignal;

    // Created with the target, never replaced; other owners (a palettes manager)
    // may keep them beyond the target's life.
    const std::shared_ptr<core::PropertiesZnt640> znt640Properties;
    const std::shared_ptr<core::PropertiesZnt640V2> znt640V2Properties;
    const std::shared_ptr<core::PropertiesPlv1280> plv1280Properties;

private:
    // The set that owns the transaction, compared ZNT640, ZNT640V2, PLV1280.
    std::optional<ActiveProperties> ownerOf(const PropertiesTransaction& transaction) const;
    bool isOwnedByActive(const PropertiesTransaction& transaction) const;
    // Two slots per set, finished transaction then connection lost; each ends
    // with the target and is skipped once the target is no longer owned.
    void connectModelSignals();

    // Disconnects every set but the active one that holds a link: the target holds at
    // most the one connection it is connected through.
    void releaseInactiveSets();
    // A port takes one link at a time, so a set that still holds it would refuse
    // every other model's attempt: connecting a port replaces the connection on it,
    // whichever set holds it. A set on another port gives up its link when its own
    // attempt starts.
    void releasePort(const core::connection::SerialPortInfo& port);
    // Disconnects each set for which `holds(set, target)` is true.
    template <typename F>
    void releaseSetsWhere(F&& holds);
    // Tries the models in the fixed order with `connect` (called with each set's
    // shared pointer); collects each failure's text when `errors` is not null.
    template <typename F>
    core::VoidResult tryEachTargetConnection(F&& connect, std::vector<std::string>* errors);

    Target activeTarget = Target::ZNT640;
    // A second owning handle on the active set; its alternative matches activeTarget.
    ActiveProperties activeProperties;
    // Declared last: disconnected before any set is released.
    std::vector<boost::signals2::scoped_connection> modelConnections;
};

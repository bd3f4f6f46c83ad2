#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "core/properties/Properties.h"
#include "DeviceAdapterFixture.h"
#include "core/properties/PropertyAdapterValueDeviceComposite.h"
#include "core/properties/PropertyAdapterValueDeviceProgress.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/TaskManagerQueued.h"
#include "core/properties/TransactionChanges.h"
#include "core/properties/TransactionSummary.h"
#include "core/properties/ValueAdapterUsbStringDescriptor.h"

namespace core {
namespace {

using connection::AddressRange;
using connection::AddressRanges;
using Status = PropertyAdapterBase::Status;

using testing::NullDevice;
using testing::TestProperties;

// One register: what the device holds and what it was asked.
struct FakeRegister {
    ValueResult<int> read(connection::IDeviceInterface*) {
        ++reads;
        order.push_back("read");
        return readError ? ValueResult<int>::createFromError(*readError) : ValueResult<int>(value);
    }
    VoidResult write(connection::IDeviceInterface*, const int& v) {
        written.push_back(v);
        order.push_back("write");
        if (writeError) {
            return *writeError;
        }
        value = v;
        return VoidResult::createOk();
    }
    int value = 0;
    int reads = 0;
    std::vector<int> written;
    std::vector<std::string> order;
    std::optional<VoidResult> readError;
    std::optional<VoidResult> writeError;
};

const PropertyId& ID = PropertyIdList::IMAGE_FREEZE;
const DeviceType TYPE = DeviceType::createDeviceType();
const connection::ResultDeviceInfo NO_RESPONSE(connection::KIND_NO_RESPONSE);

class DeviceAdapterTest : public ::testing::Test {
protected:
    DeviceAdapterTest() {
        set = std::make_shared<TestProperties>(std::make_shared<NullDevice>(), Properties::DIRECT, nullptr);
        set->setSelf(set);
    }

    template <typename Adapter, typename Slot>
    std::shared_ptr<Adapter> add(const std::shared_ptr<Adapter>& adapter, const std::shared_ptr<Slot>& slot) {
        set->addValueAdapter(slot, adapter);
        set->createConnectionStateTransactionData()->setCurrentDeviceType(TYPE);
        return adapter;
    }

    std::shared_ptr<PropertyAdapterValueDeviceSimple<int>> makeSimple(
        PropertyAdapterValueDevice<int>::Transform transform = {}, PropertyValue<int>::Validator validator = {},
        bool withRead = true) {
        PropertyAdapterValueDeviceSimple<int>::ReadFunction read;
        if (withRead) {
            read = [this](auto* device) { return reg.read(device); };
        }
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<int>>(
            ID, [this](const auto&) { return initialStatus; }, Properties::AdapterTaskCreator(set),
            AddressRanges(AddressRange{0x100, 0x103}), read,
            [this](auto* device, const int& v) { return reg.write(device, v); }, transform);
        adapter->writeResult.connect(
            [this](uint64_t id, const std::string& general, const std::string& detail) {
                EXPECT_EQ(id, ID.getInternalId());
                signals.push_back(general + "/" + detail);
            });
        return add(adapter, std::make_shared<PropertyValue<int>>(ID, validator));
    }

    void setStatus(PropertyAdapterBase& adapter, Status status) {
        auto transaction = set->createPropertiesTransaction();
        adapter.setStatus(status, transaction.getValuesTransaction());
    }

    FakeRegister reg;
    Status initialStatus = PropertyAdapterBase::READABLE_AND_WRITABLE;
    std::vector<std::string> signals;
    std::shared_ptr<TestProperties> set;
};

TEST_F(DeviceAdapterTest, ReadsOnceAndKeepsReadErrorsWithTheirKind) {
    auto adapter = makeSimple();
    EXPECT_EQ(adapter->getAddressRanges(), AddressRanges(AddressRange{0x100, 0x103}));
    EXPECT_TRUE(adapter->getLastWriteResult().isOk());
    reg.value = 7;
    {
        auto transaction = set->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<int>(ID)->getValue(), 7);
        EXPECT_EQ(transaction.getValue<int>(ID)->getValue(), 7);
    }
    EXPECT_EQ(reg.reads, 1);

    reg.readError = VoidResult::createError("Read error!", "no answer", &NO_RESPONSE);
    auto transaction = set->createPropertiesTransaction();
    adapter->refreshValue(transaction.getValuesTransaction());
    auto held = transaction.getValuesTransaction().getValue<int>(ID);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(held->getDetailErrorMessage(), "no answer");
    EXPECT_EQ(held->getSpecificInfo(), &NO_RESPONSE);
    // A transient error is fetched again on the next read.
    transaction.getValue<int>(ID);
    EXPECT_EQ(reg.reads, 3);
}

TEST_F(DeviceAdapterTest, NonWritableRefusesBeforeTransformAndTask) {
    int transformCalls = 0;
    initialStatus = PropertyAdapterBase::READABLE;
    makeSimple([&](const int& v, const auto&) { ++transformCalls; return v; });
    auto transaction = set->createPropertiesTransaction();
    const VoidResult result = transaction.setValue<int>(ID, 5);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unable to write!");
    EXPECT_EQ(result.getDetailErrorMessage(), "adapter in non-writable mode - property: " + ID.getIdString());
    EXPECT_EQ(transformCalls, 0);
    EXPECT_TRUE(reg.written.empty());
    EXPECT_TRUE(transaction.getLastWriteResult(ID).isOk());
}

TEST_F(DeviceAdapterTest, WritesOnlyWhatDiffersFromAnOkHeldValue) {
    // The register stores even numbers: odd requests round down.
    makeSimple([](const int& v, const auto&) { return v - v % 2; });
    auto transaction = set->createPropertiesTransaction();
    EXPECT_TRUE(transaction.setValue<int>(ID, 4).isOk()); // nothing held yet: written
    EXPECT_TRUE(transaction.setValue<int>(ID, 4).isOk());
    EXPECT_TRUE(transaction.setValue<int>(ID, 5).isOk()); // rounds onto the held 4
    EXPECT_TRUE(transaction.setValue<int>(ID, 7).isOk());
    EXPECT_EQ(reg.written, (std::vector<int>{4, 6}));
    EXPECT_EQ(reg.reads, 0); // a good write is not read back
    EXPECT_EQ(transaction.getValue<int>(ID)->getValue(), 6);
    EXPECT_EQ(signals, (std::vector<std::string>{"/", "/"}));

    // A held error does not count as the same value.
    reg.readError = VoidResult::createError("Read error!", "bad", nullptr);
    transaction.refreshValue(ID);
    reg.readError.reset();
    EXPECT_TRUE(transaction.setValue<int>(ID, 6).isOk());
    EXPECT_EQ(reg.written.size(), 3u);
}

TEST_F(DeviceAdapterTest, ValidationErrorsStopTheWriteAndReadValuesAreChecked) {
    makeSimple({}, [](const int& v) {
        return v < 100 ? VoidResult::createOk() : VoidResult::createError("Invalid value!", "too big");
    });
    auto transaction = set->createPropertiesTransaction();
    const VoidResult refused = transaction.setValue<int>(ID, 100);
    EXPECT_EQ(refused.getDetailErrorMessage(), "too big");
    EXPECT_TRUE(reg.written.empty());

    reg.value = 200;
    auto held = transaction.getValue<int>(ID);
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(held->hasValue());
    EXPECT_EQ(held->getDetailErrorMessage(), "too big");
}

TEST_F(DeviceAdapterTest, FailedWriteReadsBackAndItsResultFollowsTheStatus) {
    auto adapter = makeSimple();
    reg.value = 3;
    reg.writeError = VoidResult::createError("Write error!", "refused", nullptr);
    {
        auto transaction = set->createPropertiesTransaction();
        EXPECT_TRUE(transaction.setValue<int>(ID, 9).isOk());
        EXPECT_EQ(reg.order, (std::vector<std::string>{"write", "read"}));
        EXPECT_EQ(transaction.getValue<int>(ID)->getValue(), 3); // what the device holds
        EXPECT_EQ(transaction.getLastWriteResult(ID).getDetailErrorMessage(), "refused");
    }
    EXPECT_EQ(signals, (std::vector<std::string>{"Write error!/refused"}));

    struct Step {
        Status status;
        bool keepsError;
    };
    for (const Step& step : {Step{PropertyAdapterBase::READABLE_AND_WRITABLE, true},
                             Step{PropertyAdapterBase::WRITABLE, true}, Step{PropertyAdapterBase::READABLE, false},
                             Step{PropertyAdapterBase::READABLE_AND_WRITABLE, false}}) {
        setStatus(*adapter, step.status);
        EXPECT_EQ(adapter->getLastWriteResult().isOk(), !step.keepsError) << step.status;
    }
}

TEST_F(DeviceAdapterTest, FailedWriteWithoutReadFunctionKeepsTheWrittenValue) {
    makeSimple({}, {}, false);
    reg.writeError = VoidResult::createError("Write error!", "refused", nullptr);
    auto transaction = set->createPropertiesTransaction();
    EXPECT_TRUE(transaction.setValue<int>(ID, 9).isOk());
    EXPECT_EQ(reg.reads, 0);
    EXPECT_EQ(transaction.getValuesTransaction().getValue<int>(ID)->getValue(), 9);
}

TEST_F(DeviceAdapterTest, DroppedWriteIsReportedAsAnError) {
    makeSimple();
    auto transaction = set->createPropertiesTransaction();
    set->getTaskManager()->blockAddingTasksAndWait();
    const VoidResult result = transaction.setValue<int>(ID, 5);
    set->getTaskManager()->unblockAddingTasks();
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unable to write!");
    EXPECT_EQ(result.getDetailErrorMessage(), "write task not run - property: " + ID.getIdString());
    EXPECT_EQ(transaction.getLastWriteResult(ID), result);
    EXPECT_EQ(signals, std::vector<std::string>{"Unable to write!/write task not run - property: " + ID.getIdString()});
    EXPECT_TRUE(reg.written.empty());
    EXPECT_TRUE(transaction.setValue<int>(ID, 5).isOk());
    EXPECT_EQ(reg.written, std::vector<int>{5});
}

// A kind that brings its own tasks, as a file-backed adapter does: its writes go to
// a queued manager of the test's own, through the base's write task.
class OwnTasksAdapter : public PropertyAdapterValueDeviceSimple<int> {
public:
    using PropertyAdapterValueDeviceSimple<int>::PropertyAdapterValueDeviceSimple;

    void addWriteTask(const int& value, const PropertyValues::Transaction&) override {
        auto task = makeWriteTask<OwnTasksAdapter>(
            [value](OwnTasksAdapter& self, connection::IDeviceInterface*, const auto& getter) {
                return self.completeWrite(
                    value, false, [] { return ValueResult<int>(0); }, [&] { return self.reg->write(nullptr, value); },
                    getter);
            });
        manager->addTaskSimple(getAddressRanges(), ITaskManager::WRITE_PROPERTY,
                               [task, set = getTaskCreator().getProperties()] {
                                   return task(nullptr, [set] { return set->getTaskResultTransaction(); });
                               });
    }

    FakeRegister* reg = nullptr;
    std::shared_ptr<TaskManagerQueued> manager = TaskManagerQueued::createInstance(nullptr, 8);
};

TEST_F(DeviceAdapterTest, WriteDroppedAfterItWasQueuedIsReportedWhenDropped) {
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<TaskManagerQueued>&)> before; // ahead of the write
        std::function<void(std::shared_ptr<TaskManagerQueued>&)> drop;   // after it, outside the transaction
        bool refusedAtOnce;
    };
    const Case cases[] = {
        {"ignored while adding is blocked", [](auto& m) { m->blockAddingTasksAndWait(); }, [](auto&) {}, true},
        {"dropped by blocking adding while running is blocked",
         [](auto& m) { m->blockRunningTasksAndWait(false); }, [](auto& m) { m->blockAddingTasksAndWait(); }, false},
        {"dropped by the manager's end", [](auto& m) { m->blockRunningTasksAndWait(false); },
         [](auto& m) { m.reset(); }, false},
    };
    const std::string dropped = "Unable to write!/write task not run - property: " + ID.getIdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set = std::make_shared<TestProperties>(std::make_shared<NullDevice>(), Properties::DIRECT, nullptr);
        set->setSelf(set);
        signals.clear();
        reg = FakeRegister{};
        reg.value = 3;
        auto adapter = std::make_shared<OwnTasksAdapter>(
            ID, [](const auto&) { return PropertyAdapterBase::READABLE_AND_WRITABLE; },
            Properties::AdapterTaskCreator(set), AddressRanges(AddressRange{0x100, 0x103}),
            [this](auto* device) { return reg.read(device); }, nullptr);
        adapter->reg = &reg;
        adapter->writeResult.connect([this](uint64_t, const std::string& general, const std::string& detail) {
            signals.push_back(general + "/" + detail);
        });
        add(adapter, std::make_shared<PropertyValue<int>>(ID, nullptr));
        c.before(adapter->manager);
        {
            auto transaction = set->createPropertiesTransaction();
            EXPECT_EQ(transaction.getValue<int>(ID)->getValue(), 3);
            const VoidResult result = transaction.setValue<int>(ID, 9);
            EXPECT_EQ(result.isOk(), !c.refusedAtOnce);
        }
        EXPECT_EQ(signals.empty(), !c.refusedAtOnce);
        c.drop(adapter->manager);
        auto transaction = set->createPropertiesTransaction();
        EXPECT_EQ(signals, std::vector<std::string>{dropped});
        EXPECT_EQ(transaction.getLastWriteResult(ID).getDetailErrorMessage(),
                  "write task not run - property: " + ID.getIdString());
        EXPECT_EQ(transaction.getValuesTransaction().getValue<int>(ID)->getValue(), 3); // still what the device holds
        EXPECT_TRUE(reg.written.empty());
    }
}

// A connection change while a queued write waits and running is held: the write is
// dropped, and the change's own summary carries the failure.
TEST_F(DeviceAdapterTest, WriteDroppedByAConnectionChangeReachesItsSummary) {
    set = std::make_shared<TestProperties>(std::make_shared<NullDevice>(), Properties::QUEUED, nullptr);
    set->setSelf(set);
    makeSimple();
    std::vector<TransactionChanges> summaries;
    set->transactionFinished.connect(
        [&](const TransactionSummary& summary) { summaries.push_back(summary.getTransactionChanges()); });
    set->getTaskManager()->blockRunningTasksAndWait(false);
    {
        auto transaction = set->createPropertiesTransaction();
        EXPECT_TRUE(transaction.setValue<int>(ID, 9).isOk());
    }
    EXPECT_TRUE(signals.empty());
    set->createConnectionStateTransactionData()->setCurrentDeviceType(TYPE);
    EXPECT_EQ(signals, std::vector<std::string>{"Unable to write!/write task not run - property: " + ID.getIdString()});
    ASSERT_FALSE(summaries.empty());
    const auto& errors = summaries.back().getPropertiesLastWriteErrors();
    ASSERT_EQ(errors.count(ID), 1u);
    EXPECT_EQ(errors.at(ID).getGeneralErrorMessage(), "Unable to write!");
    EXPECT_TRUE(reg.written.empty());
}

TEST_F(DeviceAdapterTest, ExceptionFromAWriteTaskIsItsFailedResult) {
    for (const Properties::Mode mode : {Properties::DIRECT, Properties::QUEUED}) {
        SCOPED_TRACE(mode);
        set = std::make_shared<TestProperties>(std::make_shared<NullDevice>(), mode, nullptr);
        set->setSelf(set);
        signals.clear();
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<int>>(
            ID, [](const auto&) { return PropertyAdapterBase::READABLE_AND_WRITABLE; },
            Properties::AdapterTaskCreator(set), AddressRanges(AddressRange{0x100, 0x103}), nullptr,
            [](auto*, const int&) -> VoidResult { throw std::runtime_error("boom"); });
        adapter->writeResult.connect([this](uint64_t, const std::string& general, const std::string& detail) {
            signals.push_back(general + "/" + detail);
        });
        add(adapter, std::make_shared<PropertyValue<int>>(ID, nullptr));
        {
            auto transaction = set->createPropertiesTransaction();
            EXPECT_TRUE(transaction.setValue<int>(ID, 9).isOk());
        }
        set->getTaskManager()->blockAddingTasksAndWait(); // lets a queued write finish
        set->getTaskManager()->unblockAddingTasks();
        const std::string detail = "write task failed - property: " + ID.getIdString() + " error: boom";
        EXPECT_EQ(signals, std::vector<std::string>{"Unable to write!/" + detail});
        auto transaction = set->createPropertiesTransaction();
        EXPECT_EQ(transaction.getLastWriteResult(ID).getDetailErrorMessage(), detail);
    }
}

TEST_F(DeviceAdapterTest, TaskOfARemovedAdapterTouchesNothing) {
    auto queued = std::make_shared<TestProperties>(std::make_shared<NullDevice>(), Properties::QUEUED, nullptr);
    queued->setSelf(queued);
    auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<int>>(
        ID, [](const auto&) { return PropertyAdapterBase::READABLE_AND_WRITABLE; },
        Properties::AdapterTaskCreator(queued), AddressRanges(AddressRange{0x100, 0x103}),
        [this](auto* device) { return reg.read(device); }, nullptr);
    queued->getTaskManager()->blockRunningTasksAndWait(false);
    adapter->addReadTask();
    adapter.reset();
    queued->getTaskManager()->unblockRunningTasks();
    queued->getTaskManager()->blockAddingTasksAndWait(); // waits for the queue to drain
    queued->getTaskManager()->unblockAddingTasks();
    EXPECT_EQ(reg.reads, 0);
}

// Bulk kind over the same register, with progress handed through.
class ProgressAdapterTest : public DeviceAdapterTest {
protected:
    std::shared_ptr<PropertyAdapterValueDeviceProgress<int>> makeProgress() {
        auto adapter = std::make_shared<PropertyAdapterValueDeviceProgress<int>>(
            ID, [this](const auto&) { return initialStatus; }, Properties::AdapterTaskCreator(set),
            AddressRanges(AddressRange{0x100, 0x1ff}), [this](auto* device, ProgressController) { return reg.read(device); },
            [this](auto* device, const int& v, ProgressController) { return reg.write(device, v); });
        auto slot = std::make_shared<PropertyValue<int>>(ID, nullptr);
        slot->valueChanged.connect([this](uint64_t) { ++changes; });
        return add(adapter, slot);
    }
    int changes = 0;
};

TEST_F(ProgressAdapterTest, WriteClearsTheSlotThenStoresTheOutcome) {
    makeProgress();
    reg.value = 1;
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(transaction.getValue<int>(ID)->getValue(), 1);
    changes = 0;
    EXPECT_TRUE(transaction.setValue<int>(ID, 2).isOk());
    EXPECT_EQ(changes, 2); // cleared, then the new value
    EXPECT_EQ(transaction.getValuesTransaction().getValue<int>(ID)->getValue(), 2);

    reg.writeError = VoidResult::createError("Write error!", "flash busy", nullptr);
    EXPECT_TRUE(transaction.setValue<int>(ID, 3).isOk());
    EXPECT_EQ(transaction.getValuesTransaction().getValue<int>(ID)->getValue(), 2);
    EXPECT_EQ(transaction.getLastWriteResult(ID).getDetailErrorMessage(), "flash busy");
}

TEST_F(ProgressAdapterTest, WriteOnlyAdapterStoresNothingButReportsTheWrite) {
    initialStatus = PropertyAdapterBase::WRITABLE;
    makeProgress();
    auto transaction = set->createPropertiesTransaction();
    reg.writeError = VoidResult::createError("Write error!", "refused", nullptr);
    EXPECT_TRUE(transaction.setValue<int>(ID, 2).isOk());
    EXPECT_FALSE(transaction.getValuesTransaction().hasValueResult(ID));
    EXPECT_EQ(transaction.getLastWriteResult(ID).getDetailErrorMessage(), "refused");
    EXPECT_EQ(reg.reads, 1); // read back all the same, only not stored
}

TEST_F(DeviceAdapterTest, UsbDescriptorNeedsTheUartLinkAndIgnoresWrites) {
    const PropertyId& usbId = PropertyIdList::USB_PLUGIN_SERIAL_NUMBER;
    auto adapter = std::make_shared<ValueAdapterUsbStringDescriptor>(
        usbId, [](const auto&) { return PropertyAdapterBase::READABLE_AND_WRITABLE; }, Properties::AdapterTaskCreator(set),
        0, 0, 3, nullptr);
    add(adapter, std::make_shared<PropertyValue<std::string>>(usbId, nullptr));
    EXPECT_TRUE(adapter->getAddressRanges().empty());
    auto transaction = set->createPropertiesTransaction();
    auto value = transaction.getValue<std::string>(usbId);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->getGeneralErrorMessage(), "Datalink is not a UART, cannot get serial number.");
    EXPECT_TRUE(transaction.setValue<std::string>(usbId, "new").isOk());
    EXPECT_EQ(transaction.getValuesTransaction().getValue<std::string>(usbId)->getGeneralErrorMessage(),
              value->getGeneralErrorMessage());
    EXPECT_TRUE(transaction.getLastWriteResult(usbId).isOk());
}

} // namespace
} // namespace core

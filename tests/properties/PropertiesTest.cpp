/*
 * Tests the property set: transactions over a shared value store, device-bound adapters that read
 * and write through tasks, direct and queued modes, connection-state and exclusive transactions,
 * raw access, equivalent ids, version gates and the wait log. FakeDevice holds memory as 32-bit
 * words keyed by address and counts reads. WordAdapter maps one int property to one four-byte
 * range and hands every read or write to the set's task creator, so the device is reached only
 * through tasks. The fixture builds a set with A at 0x100 and B at 0x200 and collects a copy of
 * each finished transaction's changes. Its connect() installs a device type through a
 * connection-state transaction.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/log/core.hpp>
#include <iostream>
#include <sstream>

#include "core/Logging.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/TaskManagerQueued.h"

namespace core {
namespace {

using connection::AddressRange;
using connection::AddressRanges;

// Device memory as 32-bit words; counts accesses.
class FakeDevice : public connection::IDeviceInterface {
public:
    FakeDevice() : IDeviceInterface(LITTLE) {}
    // Locks the fake's state, since queued tasks may call it from worker threads while the test
    // thread writes memory. A delayed write is applied only here, by the first read at or after
    // its deadline. A span shorter than four bytes gets only a prefix of the word.
    VoidResult readData(std::span<uint8_t> data, uint32_t address, ProgressTask) override {
        std::lock_guard lock(mutex);
        ++reads;
        // With applyDelay 30 ms and a write at time t, reads before t+30 ms still return the old
        // word and the first read after that applies and returns the new one.
        if (pending && std::chrono::steady_clock::now() >= pending->due) {
            memory[pending->address] = pending->word;
            pending.reset();
        }
        // An address never written reads as 0, because map::operator[] inserts a zero word.
        int32_t word = memory[address];
        std::memcpy(data.data(), &word, std::min(data.size(), sizeof(word)));
        return VoidResult::createOk();
    }
    // Copies at most four bytes into a zeroed word. The write is then deferred, dropped or stored.
    // failWrites changes only the reported result, so memory still takes the word, and a failed
    // write of 6 is visible on the next read.
    VoidResult writeData(std::span<const uint8_t> data, uint32_t address, ProgressTask) override {
        std::lock_guard lock(mutex);
        int32_t word = 0;
        std::memcpy(&word, data.data(), std::min(data.size(), sizeof(word)));
        // A nonzero delay takes precedence over frozen: the word goes to pending even when frozen
        // is set, and it replaces any earlier pending write.
        if (applyDelay.count() > 0) {
            pending = Pending{address, word, std::chrono::steady_clock::now() + applyDelay};
        } else if (!frozen) {
            memory[address] = word;
        }
        return failWrites ? VoidResult::createError("Write error!", "refused", nullptr) : VoidResult::createOk();
    }
    // Returns one zero byte for any address.
    ValueResult<std::vector<uint8_t>> readSomeData(uint32_t, ProgressTask) override {
        return ValueResult<std::vector<uint8_t>>(std::vector<uint8_t>{0});
    }

    std::mutex mutex;
    std::map<uint32_t, int32_t> memory;
    // Atomic because tests compare it on the main thread while task threads increment it.
    std::atomic<int> reads = 0;
    bool failWrites = false;
    bool frozen = false; // takes writes without applying them
    // A register that takes this long before a read shows the written value.
    std::chrono::milliseconds applyDelay{0};
    struct Pending {
        uint32_t address;
        int32_t word;
        std::chrono::steady_clock::time_point due;
    };
    // Holds at most one delayed write, applied by readData.
    std::optional<Pending> pending;
};

// Minimal device-bound adapter: one word at one address, through the task creator.
class WordAdapter : public PropertyAdapterValue<int> {
public:
    // The status function returns READABLE_AND_WRITABLE for every device type, with or without
    // one. The creator is built from the set's weak pointer.
    WordAdapter(PropertyId id, uint32_t address, const std::weak_ptr<Properties>& set)
        : PropertyAdapterValue<int>(id, [](const std::optional<DeviceType>&) { return READABLE_AND_WRITABLE; }),
          m_address(address), m_creator(set) {}

    // Inclusive range of the four bytes, for example 0x100 to 0x103. The wild-write test relies on
    // 0x102 falling inside A's range.
    AddressRanges getAddressRanges() const override { return AddressRanges(AddressRange{m_address, m_address + 3}); }

    // Reads nothing itself. It queues a read task, which runs on the caller in DIRECT mode and on
    // a worker in QUEUED mode. The task captures copies of the id and address rather than this. It
    // stores the word as the current value and returns the device result to the task manager.
    void refreshValue(const PropertyValues::Transaction&) override {
        const PropertyId id = getPropertyId();
        const uint32_t address = m_address;
        m_creator.createTaskSimpleRead(getAddressRanges(), [id, address](auto* device, const auto& transaction) {
            int32_t word = 0;
            auto result = device->readData(std::span(reinterpret_cast<uint8_t*>(&word), 4), address, {});
            // Held while storing: the handle keeps the store's lock.
            auto values = transaction();
            // The slot was registered in make() as PropertyValue<int>, so the cast matches.
            auto* slot = dynamic_cast<PropertyValue<int>*>(values.getValuesTransaction().getPropertyValue(id));
            slot->setCurrentValue(OptionalResult<int>(ValueResult<int>(word)));
            return result;
        });
    }
    // Returns Ok at once, before the write runs. A device failure reaches callers only through
    // writeResult, and from there through the transaction summary's last-write errors. The task
    // captures this, so the adapter must outlive the task.
    VoidResult setValue(const int& value, const PropertyValues::Transaction&) override {
        const uint32_t address = m_address;
        m_creator.createTaskSimpleWrite(getAddressRanges(), [this, value, address](auto* device, const auto& transaction) {
            int32_t word = value;
            auto result = device->writeData(std::span(reinterpret_cast<const uint8_t*>(&word), 4), address, {});
            auto values = transaction();
            // Only a write that succeeded updates the cached value, so a later getValue in the
            // same transaction sees 9 without reading the device again.
            if (result.isOk()) {
                auto* slot = dynamic_cast<PropertyValue<int>*>(values.getValuesTransaction().getPropertyValue(getPropertyId()));
                slot->setCurrentValue(OptionalResult<int>(ValueResult<int>(word)));
            }
            writeResult(getPropertyId().getInternalId(), result.getGeneralErrorMessage(), result.getDetailErrorMessage());
            return result;
        });
        return VoidResult::createOk();
    }
    VoidResult getLastWriteResult() const override { return VoidResult::createOk(); }

private:
    uint32_t m_address;
    Properties::AdapterTaskCreator m_creator;
};

// Exposes a settable version map for isVersionedPropertyAllowed, and a hook called from
// onTransactionWait.
class TestProperties : public Properties {
public:
    using Properties::Properties;
    const std::map<PropertyId, Version>& getVersionedPropertyIds() const override { return versions; }
    // Filled directly by tests, for example versioned mapped to 2.1.28.
    std::map<PropertyId, Version> versions;
    // Runs where a transaction waits for the set's mutex.
    std::function<void()> onWait;

protected:
    void onTransactionWait() override {
        if (onWait) {
            onWait();
        }
    }
};

// Existing list ids are reused as test properties. FPS_LOCK is never registered, so the tests use
// it as an unknown id.
const PropertyId& A = PropertyIdList::IMAGE_FREEZE;
const PropertyId& B = PropertyIdList::TEST_PATTERN;
const DeviceType TYPE = DeviceType::createDeviceType();

class PropertiesTest : public ::testing::Test {
protected:
    // setSelf gives the set its own shared pointer before any adapter or transaction is made. The
    // summary slot copies each TransactionChanges under a mutex, because queued task transactions
    // can finish on worker threads.
    void make(Properties::Mode mode) {
        set = std::make_shared<TestProperties>(device, mode, nullptr);
        set->setSelf(set);
        // 0x100 and 0x200 are far enough apart that the four-byte ranges of A and B never overlap.
        for (auto [id, address] : {std::pair{A, 0x100u}, std::pair{B, 0x200u}}) {
            set->addValueAdapter(std::make_shared<PropertyValue<int>>(id, nullptr),
                                 std::make_shared<WordAdapter>(id, address, set));
        }
        set->transactionFinished.connect([this](const TransactionSummary& summary) {
            std::lock_guard lock(summariesMutex);
            summaries.push_back(std::make_shared<TransactionChanges>(summary.getTransactionChanges()));
        });
    }
    // The device type is installed when the returned state object is destroyed at the end of this
    // function, and that end emits a summary with connectionChanged.
    void connect() {
        auto state = set->createConnectionStateTransactionData();
        state->setCurrentDeviceType(TYPE);
    }
    // Swaps out the collected summaries, so each call returns only those emitted since the
    // previous call.
    std::vector<std::shared_ptr<TransactionChanges>> takeSummaries() {
        std::lock_guard lock(summariesMutex);
        auto out = summaries;
        summaries.clear();
        return out;
    }

    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::shared_ptr<TestProperties> set;
    std::mutex summariesMutex;
    std::vector<std::shared_ptr<TransactionChanges>> summaries;
};

TEST_F(PropertiesTest, DirectReadsOnceWritesAndSummarises) {
    make(Properties::DIRECT);
    connect();
    // connect() left exactly the connection summary, whose last entry is checked here.
    EXPECT_TRUE(takeSummaries().back()->connectionChanged());
    device->memory[0x100] = 42;
    {
        auto transaction = set->createPropertiesTransaction();
        auto value = transaction.getValue<int>(A);
        ASSERT_TRUE(value && value->isOk());
        EXPECT_EQ(value->getValue(), 42);
        EXPECT_EQ(transaction.getValue<int>(A)->getValue(), 42);
        // The second getValue is served from the transaction's cache, so the device was read only
        // once.
        EXPECT_EQ(device->reads, 1);
        // Exact type only: another type reads empty and writes nothing.
        EXPECT_FALSE(transaction.getValue<unsigned int>(A).has_value());
        // A mismatched type still reports Ok but leaves the int slot alone, so the final value
        // stays the last int write.
        EXPECT_TRUE(transaction.setValue<unsigned int>(A, 7u).isOk());
        EXPECT_EQ(transaction.getPropertyTypeInfo(A), typeid(int));
        // An id without an adapter has type void and an empty string.
        EXPECT_EQ(transaction.getPropertyTypeInfo(PropertyIdList::FPS_LOCK), typeid(void));
        EXPECT_EQ(transaction.getValueAsString(PropertyIdList::FPS_LOCK), "");

        EXPECT_TRUE(transaction.setValue<int>(B, 5).isOk());
        device->failWrites = true;
        // Still Ok while the device refuses, because setValue only queues the task. The refusal
        // surfaces in the summary's last-write errors checked below.
        EXPECT_TRUE(transaction.setValue<int>(A, 6).isOk());
        EXPECT_TRUE(transaction.setValue<int>(A, 8).isOk());
        device->failWrites = false;
        EXPECT_TRUE(transaction.setValue<int>(A, 9).isOk());
    }
    auto summaries = takeSummaries();
    // All reads and writes of the block fall into one transaction, so exactly one summary is
    // emitted when it closes.
    ASSERT_EQ(summaries.size(), 1u);
    const auto& changes = *summaries[0];
    EXPECT_TRUE(changes.valueChanged(A) && changes.valueChanged(B));
    EXPECT_TRUE(changes.valueWritten(A) && changes.valueWritten(B));
    ASSERT_EQ(changes.getPropertiesLastWriteErrors().count(A), 1u);

    {
        auto transaction = set->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<int>(A)->getValue(), 9);
    }
    // A transaction that only reads the cached 9 emits no summary.
    EXPECT_TRUE(takeSummaries().empty()); // nothing changed, nothing emitted
}

TEST_F(PropertiesTest, UnknownIdsGiveErrorsAndNeutralAnswers) {
    make(Properties::DIRECT);
    auto transaction = set->createPropertiesTransaction();
    const PropertyId& unknown = PropertyIdList::FPS_LOCK;
    // An unknown id gives a present error result rather than an empty optional, unlike a type
    // mismatch.
    auto value = transaction.getValue<int>(unknown);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->getGeneralErrorMessage(), "Unsupported property!");
    EXPECT_EQ(value->getDetailErrorMessage(),
              "Requested property id does not exist for current device: " + unknown.getIdString());
    EXPECT_EQ(transaction.setValue<int>(unknown, 1).getGeneralErrorMessage(), "Unsupported property!");
    EXPECT_EQ(transaction.getLastWriteResult(unknown).getGeneralErrorMessage(), "Unknown property!");
    auto according = transaction.setValueAccording(A, unknown);
    EXPECT_EQ(according.getGeneralErrorMessage(), "Unable to set value!");
    EXPECT_EQ(according.getDetailErrorMessage(),
              "unknown property, target: " + A.getIdString() + ", source: " + unknown.getIdString());
    EXPECT_FALSE(transaction.hasProperty(unknown));
    // For an unknown id the future is ready at once, with nothing to wait for.
    EXPECT_EQ(transaction.refreshValueAsync(unknown).wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST_F(PropertiesTest, SummaryWaitsForTheLastCopyAndTryLockTimesOut) {
    make(Properties::DIRECT);
    connect();
    takeSummaries();
    std::optional<Properties::PropertiesTransaction> copy;
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.touch(A);
        // The copy shares the original's hold on the set, so closing the block does not end the
        // transaction.
        copy = transaction;
    }
    EXPECT_TRUE(takeSummaries().empty());
    // While the copy lives, another thread cannot open a transaction within 20 ms.
    std::thread other([this] { EXPECT_FALSE(set->tryCreatePropertiesTransaction(std::chrono::milliseconds(20))); });
    other.join();
    copy.reset();
    // Releasing the last copy emits the summary and frees the set.
    EXPECT_EQ(takeSummaries().size(), 1u);
    EXPECT_TRUE(set->tryCreatePropertiesTransaction(std::chrono::milliseconds(20)).has_value());
}

TEST_F(PropertiesTest, WildWriteDropsTheValuesMappedThere) {
    make(Properties::DIRECT);
    {
        // Without a device type there is no map to look in.
        auto transaction = set->createPropertiesTransaction();
        auto* slot = dynamic_cast<PropertyValue<int>*>(transaction.getValuesTransaction().getPropertyValue(A));
        slot->setCurrentValue(OptionalResult<int>(ValueResult<int>(1)));
        // Before connect there is no device type and so no address map, so A's cached 1 survives
        // the invalidation.
        set->invalidateProperties(AddressRanges(AddressRange{0x100, 0x101}));
        EXPECT_TRUE(transaction.hasValueResult(A));
    }
    connect();
    auto transaction = set->createPropertiesTransaction();
    transaction.touch(A);
    transaction.touch(B);
    // The wild write covers 0x102 to 0x150. That overlaps A's 0x100 to 0x103 but not B's 0x200 to
    // 0x203, so only A's value is dropped.
    set->getTaskManager()->addTaskSimple(AddressRanges(AddressRange{0x102, 0x150}), ITaskManager::WRITE_WILD,
                                         [] { return VoidResult::createOk(); });
    EXPECT_FALSE(transaction.hasValueResult(A));
    EXPECT_TRUE(transaction.hasValueResult(B));
    // 0x1ff to 0x200 shares byte 0x200 with B's range, so B alone is in conflict.
    EXPECT_EQ(set->getMappedPropertiesInConflict(AddressRange{0x1ff, 0x200}, TYPE), std::set<PropertyId>{B});
}

TEST_F(PropertiesTest, QueuedTaskStoresAfterItsTransactionEnded) {
    make(Properties::QUEUED);
    connect();
    takeSummaries();
    device->memory[0x200] = 3;
    // In QUEUED mode the reads run on the task thread after the requesting transaction has ended.
    // This call waits up to 20 s for them.
    EXPECT_TRUE(set->tryLoadProperties({A, B}, std::chrono::seconds(20)).isOk());
    {
        auto transaction = set->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<int>(B)->getValue(), 3);
    }
    // Each read landed in a summary of its own task transaction.
    bool sawB = false;
    // Each task stores through its own transaction, so the B change can be in any of several
    // summaries and all are scanned.
    for (const auto& changes : takeSummaries()) {
        sawB = sawB || changes->valueChanged(B);
    }
    EXPECT_TRUE(sawB);

    // Loading an unknown id fails at once with the read error, even with a zero timeout.
    auto result = set->tryLoadProperties({PropertyIdList::FPS_LOCK}, std::chrono::nanoseconds(0));
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read parameters error!");
}

TEST_F(PropertiesTest, ExclusiveTransactionRunsTasksAtOnceOnTheCaller) {
    make(Properties::QUEUED);
    connect();
    device->memory[0x100] = 11;
    {
        auto exclusive = set->createConnectionExclusiveTransaction(false);
        // While the exclusive transaction lives, the set reports DIRECT although it was made
        // QUEUED, and the read below runs on this thread.
        EXPECT_EQ(set->getMode(set->getTaskManager()), Properties::DIRECT);
        auto value = exclusive.getPropertiesTransaction().getValue<int>(A);
        ASSERT_TRUE(value && value->isOk());
        EXPECT_EQ(value->getValue(), 11);
        // Same mode: nothing to do.
        EXPECT_TRUE(exclusive.setNonexclusiveMode(Properties::QUEUED).isOk());
        // Records DIRECT as the mode to use once the exclusive transaction ends, which the checks
        // after the block confirm.
        EXPECT_TRUE(exclusive.setNonexclusiveMode(Properties::DIRECT).isOk());
    }
    EXPECT_EQ(set->getMode(set->getTaskManager()), Properties::DIRECT);
    EXPECT_EQ(set->getMode(nullptr), Properties::DIRECT);
}

TEST_F(PropertiesTest, ConnectionStateRecordsTypeAndTouchesAfterConnect) {
    make(Properties::DIRECT);
    {
        auto transaction = set->createPropertiesTransaction();
        // Stores B as a property to touch when a connection-state transaction ends.
        set->setPropertiesToTouchAfterConnect({B}, transaction);
    }
    device->memory[0x200] = 5;
    {
        auto state = set->createConnectionStateTransactionData();
        state->setCurrentDeviceType(TYPE);
        // The type is not visible while the state object lives.
        EXPECT_FALSE(set->getDeviceType().has_value()); // installed only at the end
    }
    EXPECT_EQ(set->getDeviceType(), std::optional<DeviceType>(TYPE));
    auto summaries = takeSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_TRUE(summaries[0]->connectionChanged());
    EXPECT_TRUE(summaries[0]->valueChanged(B));
    // The after-connect touch read B once, and its change landed in the same summary as the
    // connection change.
    EXPECT_EQ(device->reads, 1);
}

// A queued main manager that notes the block and unblock calls it gets.
class RecordingManager : public TaskManagerQueued {
public:
    // Each override records its call, then forwards to TaskManagerQueued, so blocking still takes
    // effect.
    explicit RecordingManager(std::vector<std::string>& calls) : TaskManagerQueued(nullptr, 8), m_calls(calls) {}
    void blockAddingTasksAndWait() override {
        m_calls.push_back("block adding");
        TaskManagerQueued::blockAddingTasksAndWait();
    }
    void unblockAddingTasks() override {
        m_calls.push_back("unblock adding");
        TaskManagerQueued::unblockAddingTasks();
    }
    void blockRunningTasksAndWait(bool cancel) override {
        m_calls.push_back("block running");
        TaskManagerQueued::blockRunningTasksAndWait(cancel);
    }
    void unblockRunningTasks() override {
        m_calls.push_back("unblock running");
        TaskManagerQueued::unblockRunningTasks();
    }
    // self must be set after construction, as createNewTaskManager does. Otherwise getThis returns
    // null.
    std::shared_ptr<ITaskManager> getThis() override { return self.lock(); }
    std::weak_ptr<RecordingManager> self;

private:
    std::vector<std::string>& m_calls;
};

class RecordingProperties : public TestProperties {
public:
    using TestProperties::TestProperties;
    // DIRECT keeps the base manager. Every other mode gets a recording queued manager that shares
    // this object's calls list.
    std::shared_ptr<ITaskManager> createNewTaskManager(Mode mode) override {
        if (mode == DIRECT) {
            return Properties::createNewTaskManager(mode);
        }
        auto manager = std::make_shared<RecordingManager>(calls);
        manager->self = manager;
        return manager;
    }
    std::vector<std::string> calls;
};

TEST_F(PropertiesTest, ConnectionStateEndUnblocksAddingBeforeRunning) {
    auto recording = std::make_shared<RecordingProperties>(device, Properties::DIRECT, nullptr);
    recording->setSelf(recording);
    ASSERT_TRUE(recording->setNonexclusiveMode(Properties::QUEUED).isOk());
    // Confirms the queued manager came from the override, so the calls below were recorded.
    ASSERT_NE(dynamic_cast<RecordingManager*>(recording->getTaskManager()), nullptr);
    recording->createConnectionStateTransactionData()->setCurrentDeviceType(TYPE);
    // The end opens an exclusive transaction to touch the after-connect list; the
    // stop is released first, then that transaction's pause.
    EXPECT_EQ(recording->calls,
              (std::vector<std::string>{"block adding", "block running", "unblock adding", "unblock running"}));
}

TEST_F(PropertiesTest, RawAccessInsideExclusiveTransaction) {
    make(Properties::QUEUED);
    connect();
    device->memory[0x100] = 0x01020304;
    auto exclusive = set->createConnectionExclusiveTransaction(true);
    // Reads one unsigned word from 0x100 through the exclusive transaction, bypassing any adapter.
    auto word = exclusive.readData<unsigned int>(0x100, 1);
    ASSERT_TRUE(word.isOk());
    EXPECT_EQ(word.getValue(), std::vector<unsigned int>{0x01020304u});
    ASSERT_TRUE(exclusive.getPropertiesTransaction().getValue<int>(A)->isOk());

    std::vector<unsigned int> data{77};
    EXPECT_TRUE(exclusive.writeData<unsigned int>(std::span<const unsigned int>(data), 0x100).isOk());
    // The write landed on the device at once, since exclusive tasks run on the caller.
    EXPECT_EQ(device->memory[0x100], 77);
    // The raw write dropped the cached value at that address.
    EXPECT_FALSE(exclusive.getPropertiesTransaction().hasValueResult(A));

    // Keeps stop alive for the rest of the test. While it exists, raw reads and writes end as
    // interrupted without touching the device, so the read count stays unchanged.
    auto stop = set->getTaskManager()->getOrCreateStopAndBlockTasksObject();
    const int reads = device->reads;
    auto dropped = exclusive.readData<unsigned int>(0x100, 1);
    EXPECT_EQ(dropped.getGeneralErrorMessage(), "Reading interrupted");
    EXPECT_EQ(dropped.getDetailErrorMessage(), "task terminated");
    EXPECT_EQ(exclusive.writeData<unsigned int>(std::span<const unsigned int>(data), 0x100).getGeneralErrorMessage(),
              "Writing interrupted");
    EXPECT_EQ(device->reads, reads);
}

TEST_F(PropertiesTest, AdaptersFoundThroughEquivalentIds) {
    static const PropertyId first = PropertyId::getOrCreatePropertyId("TEST_EQUIVALENT_1", "", false);
    static const PropertyId second = PropertyId::getOrCreatePropertyId("TEST_EQUIVALENT_2", "", false);
    static const PropertyId third = PropertyId::getOrCreatePropertyId("TEST_EQUIVALENT_3", "", false);
    // Makes the three ids one equivalence group, so a lookup by one can reach an adapter stored
    // under another.
    PropertyId::registerEquivalentPropertyIds({first, second, third});
    make(Properties::DIRECT);
    auto adapter = std::make_shared<WordAdapter>(second, 0x300, set);
    set->addValueAdapter(std::make_shared<PropertyValue<int>>(second, nullptr), adapter);
    // A second adapter for a registered id is not stored.
    set->addValueAdapter(std::make_shared<PropertyValue<int>>(second, nullptr),
                         std::make_shared<WordAdapter>(second, 0x400, set));
    // first has no adapter of its own, so this removes nothing and second's adapter stays.
    set->removeValueAdapter(first); // only exact ids count
    connect();
    {
        auto transaction = set->createPropertiesTransaction();
        // Lookup by first resolves to the single group member that has an adapter. The touch and
        // reset below act on second's slot.
        EXPECT_EQ(transaction.getPropertyAdapter(first), adapter.get());
        EXPECT_TRUE(transaction.isPropertyReadable(first));
        transaction.touch(first);
        EXPECT_TRUE(transaction.hasValueResult(second));
        transaction.resetValue(first);
        EXPECT_FALSE(transaction.hasValueResult(second));
    }
    set->addValueAdapter(std::make_shared<PropertyValue<int>>(third, nullptr),
                         std::make_shared<WordAdapter>(third, 0x500, set));
    auto transaction = set->createPropertiesTransaction();
    // With adapters under both second and third, the group no longer resolves to one adapter, so
    // first finds nothing. Exact ids still work.
    EXPECT_EQ(transaction.getPropertyAdapter(first), nullptr); // ambiguous
    EXPECT_FALSE(transaction.hasProperty(first));
    EXPECT_EQ(transaction.getPropertyAdapter(third)->getPropertyId(), third);
}

TEST(PropertiesRawRanges, TagsWrapToOneAddress) {
    struct Case {
        uint32_t address;
        size_t count;
        size_t size;
        uint32_t first, last;
    };
    const std::vector<Case> cases = {
        {12, 1, 4, 12, 15},
        {12, 0, 4, 12, 12},
        {0, 0, 1, 0, 0xffffffffu},
        {0xfffffffeu, 2, 2, 0xfffffffeu, 0xfffffffeu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Turns an address, element count and element size into one inclusive range. For example
        // 12 with 1×4 bytes gives 12 to 15, while a zero count at 12 gives only 12. The table
        // expects address 0 with zero count to cover the whole 32-bit space. Two two-byte elements
        // at 0xfffffffe would run past the top, and that case collapses to the single address.
        const auto ranges = Properties::PropertiesTransaction::rawTaskRanges(c.address, c.count, c.size);
        ASSERT_EQ(ranges.getRanges().size(), 1u);
        EXPECT_EQ(ranges.getRanges()[0].firstAddress, c.first);
        EXPECT_EQ(ranges.getRanges()[0].lastAddress, c.last);
    }
}

TEST_F(PropertiesTest, ConfirmedWriteReadsBackFromTheDevice) {
    make(Properties::DIRECT);
    connect();
    auto exclusive = set->createConnectionExclusiveTransaction(false);
    EXPECT_TRUE(exclusive.setValueAndConfirm<int>(A, 12).isOk());
    // The first read-back already shows 12, so exactly one read is made.
    EXPECT_EQ(device->reads, 1); // confirmed on the first read-back

    device->frozen = true;
    // frozen accepts the write without applying it, so every read-back shows 12. The check keeps
    // reading until its time runs out, which is more than two reads in all.
    auto refused = exclusive.setValueAndConfirm<int>(A, 13);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "setValueAndConfirm verification failed");
    EXPECT_EQ(refused.getDetailErrorMessage(), "Timeout waiting for register value to be updated.");
    EXPECT_GT(device->reads, 2);

    const int reads = device->reads;
    auto unknown = exclusive.setValueAndConfirm<int>(PropertyIdList::FPS_LOCK, 1);
    EXPECT_EQ(unknown.getGeneralErrorMessage(), "Unsupported property!");
    // An unknown id fails before any device read.
    EXPECT_EQ(device->reads, reads);
}

TEST(PropertiesVersions, GateComparesMajorMinorPatch) {
    static const PropertyId versioned = PropertyId::getOrCreatePropertyId("TEST_VERSIONED_GATE", "", true);
    static const PropertyId unlisted = PropertyId::getOrCreatePropertyId("TEST_VERSIONED_UNLISTED", "", true);
    // A null device is enough here, since only the version map is consulted.
    TestProperties set(nullptr, Properties::DIRECT, nullptr);
    set.versions.insert_or_assign(versioned, Version(2, 1, 28));
    const std::vector<std::pair<Version, bool>> cases = {
        {Version(2, 1, 28), true}, {Version(2, 1, 27), false}, {Version(3, 0, 0), true}, {Version(2, 2, 0), true}};
    for (const auto& [firmware, allowed] : cases) {
        SCOPED_TRACE(firmware.toString());
        EXPECT_EQ(set.isVersionedPropertyAllowed(versioned, firmware), allowed);
    }
    // An id created as versioned but missing from the map is refused whatever the firmware. A,
    // which is not versioned, is allowed even at 0.0.0.
    EXPECT_FALSE(set.isVersionedPropertyAllowed(unlisted, Version(9, 9, 9)));
    EXPECT_TRUE(set.isVersionedPropertyAllowed(A, Version(0, 0, 0)));
}

TEST_F(PropertiesTest, SlowRegisterConfirmsWithinTheWindow) {
    make(Properties::DIRECT);
    connect();
    device->applyDelay = std::chrono::milliseconds(30);
    auto exclusive = set->createConnectionExclusiveTransaction(false);
    // The write sits pending for 30 ms. Early read-backs still see the old 0 at 0x100, and the
    // confirm succeeds once a read applies it within the allowed time.
    EXPECT_TRUE(exclusive.setValueAndConfirm<int>(A, 21).isOk());
    EXPECT_GT(device->reads, 1); // the first read-backs still saw the old value
    EXPECT_EQ(device->memory[0x100], 21);
}

TEST_F(PropertiesTest, ModeChangeRefusedWhileQueuedTasksWait) {
    make(Properties::QUEUED);
    connect();
    // Running is blocked, so the touch below leaves one read task waiting in the queue.
    set->getTaskManager()->blockRunningTasksAndWait(false);
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.touch(A);
    }
    // A mode change is refused while tasks wait, and the waiting count appears in the detail
    // message.
    const auto refused = set->setNonexclusiveMode(Properties::DIRECT);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Unable to change mode!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "waiting tasks count: 1");
    set->getTaskManager()->unblockRunningTasks();
    // Retries until the queue drains. 2000 tries at 10 ms allow up to 20 s.
    for (int i = 0; i < 2000 && !set->setNonexclusiveMode(Properties::DIRECT).isOk(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(set->getMode(set->getTaskManager()), Properties::DIRECT);
}

TEST_F(PropertiesTest, WaitForTheSetIsLoggedOverAMillisecond) {
    // Routes the properties channel at DEBUG to std::clog, which is redirected into captured until
    // rdbuf is restored below.
    logging::initLogging(nullptr);
    logging::setChannelFilter("CORE_PROPERTIES", logging::DEBUG);
    std::ostringstream captured;
    auto* old = std::clog.rdbuf(captured.rdbuf());
    make(Properties::DIRECT);
    {
        // Uncontended: no line.
        auto transaction = set->createPropertiesTransaction();
    }
    // The holder lets go only once this thread waits for the lock, and not before 5 ms
    // of that wait have passed, on a busy machine as on an idle one.
    std::promise<void> holding;
    std::promise<void> release;
    std::thread holder([&] {
        auto transaction = set->createPropertiesTransaction();
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    // The hook is set only after the holder owns its transaction, so the holder's own creation
    // never triggers it. Only this thread's creation waits, sleeps 5 ms in the hook, then releases
    // the holder.
    set->onWait = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        release.set_value();
    };
    {
        auto transaction = set->createPropertiesTransaction();
    }
    set->onWait = nullptr;
    holder.join();
    // Flushes before restoring clog, so buffered records reach captured.
    boost::log::core::get()->flush();
    std::clog.rdbuf(old);
    const std::string text = captured.str();
    const auto first = text.find("transaction created - thread: Other waited: ");
    EXPECT_NE(first, std::string::npos) << text;
    // Searching again from first+1 shows the line was logged once, and the uncontended creation
    // logged nothing.
    EXPECT_EQ(text.find("transaction created", first + 1), std::string::npos) << text;
}

} // namespace
} // namespace core

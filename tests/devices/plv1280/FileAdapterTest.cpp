/*
 * Exercises the file-backed property adapter against an in-memory FakeFile. The fixture builds a
 * property set in DIRECT or QUEUED mode and registers an adapter whose read and write functions
 * call the FakeFile. It also registers a value slot that rejects odd numbers. Tests set and read
 * values through transactions, then check the file's call log, the slot's cached value or error,
 * the last write result and the writeResult signal. FakeFile's gate lets the queued test hold a
 * task inside a file call and observe what else runs meanwhile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/devices/plv1280/PropertyAdapterValueDeviceFile.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "tests/properties/DeviceAdapterFixture.h"

namespace core {
namespace {

using testing::NullDevice;
using testing::TestProperties;

// The two ids are registered on one shared file in the queued test; TYPE is created once and set
// as the current device type on every add.
const PropertyId& USER = PropertyIdList::DEAD_PIXELS_USER_CURRENT;
const PropertyId& FACTORY = PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT;
const DeviceType TYPE = DeviceType::createDeviceType();

// One device file as the functions see it; a gate holds the functions while closed,
// so that a queued test can look at what runs meanwhile.
struct FakeFile {
    // Logs the call, then returns readError when one is set and the current content otherwise.
    ValueResult<int> read(ProgressController) {
        enter("read");
        leave();
        return readError ? ValueResult<int>::createFromError(*readError) : ValueResult<int>(content);
    }
    // The value is logged even when the write fails, but content changes only on success. A test
    // can therefore set content beforehand to model what a failed write leaves behind.
    VoidResult write(const int& value, ProgressController) {
        enter("write");
        written.push_back(value);
        leave();
        if (writeError) {
            return *writeError;
        }
        content = value;
        return VoidResult::createOk();
    }

    // The call is logged and counted before blocking, so waitStarted can see it while the gate is
    // still closed.
    void enter(const std::string& what) {
        std::unique_lock lock(mutex);
        calls.push_back(what);
        ++running;
        ++started;
        // A value above 1 means two calls were inside the file at once; the queued test expects
        // exactly 1.
        maxRunning = std::max(maxRunning, running);
        changed.notify_all();
        // The wait releases the mutex while blocked; with the gate open it returns at once.
        changed.wait(lock, [this] { return open; });
    }
    void leave() {
        std::lock_guard lock(mutex);
        --running;
    }
    // notify_all wakes every call blocked in enter, not only one.
    void setOpen(bool value) {
        std::lock_guard lock(mutex);
        open = value;
        changed.notify_all();
    }
    // started counts every call ever made, not those running now, so waitStarted(2) returns once a
    // second call has reached enter.
    void waitStarted(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= count; });
    }

    int content = 7;
    std::vector<int> written;
    std::vector<std::string> calls;
    std::optional<VoidResult> readError;
    std::optional<VoidResult> writeError;

    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int running = 0;
    int started = 0;
    int maxRunning = 0;
};

class FileAdapterTest : public ::testing::Test {
protected:
    // A fresh set is built per call; it is handed its own shared pointer after construction, which
    // its constructor cannot obtain for itself.
    void build(Properties::Mode mode) {
        set = std::make_shared<TestProperties>(std::make_shared<NullDevice>(), mode, nullptr);
        set->setSelf(set);
    }

    // The read and write functions capture the FakeFile by reference, so the file must stay alive
    // while the adapter can call it.
    std::shared_ptr<PropertyAdapterValueDeviceFile<int>> add(PropertyId id, const std::string& fileName,
                                                             FakeFile& file) {
        auto adapter = std::make_shared<PropertyAdapterValueDeviceFile<int>>(
            id, [](const auto&) { return PropertyAdapterBase::READABLE_AND_WRITABLE; },
            Properties::AdapterTaskCreator(set), fileName,
            [&file](connection::IDeviceInterface*, ProgressController progress) { return file.read(progress); },
            [&file](connection::IDeviceInterface*, const int& value, ProgressController progress) {
                return file.write(value, progress);
            });
        // Every write result, ok or error, is recorded as "general/detail"; the tests build their
        // expected string the same way.
        adapter->writeResult.connect([this](uint64_t, const std::string& general, const std::string& detail) {
            signals.push_back(general + "/" + detail);
        });
        // Odd numbers are what a camera would never hold.
        auto slot = std::make_shared<PropertyValue<int>>(id, [](const int& value) {
            // For example, 4 passes and 3 is refused as "Odd!" with detail "3"; values read back
            // from the file pass through this check too.
            return value % 2 == 0 ? VoidResult::createOk() : VoidResult::createError("Odd!", std::to_string(value));
        });
        set->addValueAdapter(slot, adapter);
        set->createConnectionStateTransactionData()->setCurrentDeviceType(TYPE);
        return adapter;
    }

    // Blocking new tasks and waiting lets every queued task finish; unblocking afterwards lets
    // later transactions queue again.
    void drain() {
        set->getTaskManager()->blockAddingTasksAndWait();
        set->getTaskManager()->unblockAddingTasks();
    }

    std::shared_ptr<TestProperties> set;
    std::vector<std::string> signals;
};

TEST_F(FileAdapterTest, AFailedWriteAloneIsReadBack) {
    const VoidResult refused = VoidResult::createError("File write error!", "disk full", nullptr);
    const VoidResult unreadable = VoidResult::createError("File read error!", "gone", nullptr);
    struct Case {
        const char* name;
        std::optional<VoidResult> writeError;
        std::optional<VoidResult> readError;
        int contentAfterFailure; // what a failed write leaves in the file
        std::string slot;        // value or "general/detail"
    };
    // Only the first case writes successfully, so the slot holds the new 4. In the others the
    // write fails and the adapter reads the file back, and the slot shows what that read gives: 2,
    // the read's error, or the refusal of the odd 3.
    const Case cases[] = {
        {"written", std::nullopt, std::nullopt, 0, "4"},
        {"failed, read back", refused, std::nullopt, 2, "2"},
        {"failed, read back fails", refused, unreadable, 2, "File read error!/gone"},
        {"failed, read back rejected", refused, std::nullopt, 3, "Odd!/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(Properties::DIRECT);
        signals.clear();
        FakeFile file;
        // An even start so the first read yields a valid value.
        file.content = 6;
        add(USER, "/deadpixels.cbor", file);
        auto transaction = set->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<int>(USER)->getValue(), 6);
        // Faults and the post-failure content are set after the first read, so that read succeeds;
        // the log is cleared so only the set's own calls are compared.
        file.writeError = c.writeError;
        file.calls.clear();
        if (c.writeError) {
            file.content = c.contentAfterFailure;
            file.readError = c.readError;
        }
        // setValue reports ok even when the device write fails; the failure shows in
        // getLastWriteResult and the signal instead.
        EXPECT_TRUE(transaction.setValue<int>(USER, 4).isOk());
        const auto held = transaction.getValuesTransaction().getValue<int>(USER);
        ASSERT_TRUE(held.has_value());
        // Renders the slot the same way as c.slot: the value, or "general/detail" for an error.
        const std::string shown = held->isOk() ? std::to_string(held->getValue())
                                               : held->getGeneralErrorMessage() + "/" + held->getDetailErrorMessage();
        EXPECT_EQ(shown, c.slot);
        const std::vector<std::string> calls =
            c.writeError ? std::vector<std::string>{"write", "read"} : std::vector<std::string>{"write"};
        EXPECT_EQ(file.calls, calls);
        // On success the expected signal is built from an ok result's messages, so the comparison
        // holds whatever text those messages carry.
        const VoidResult expected = c.writeError ? *c.writeError : VoidResult::createOk();
        EXPECT_EQ(transaction.getLastWriteResult(USER), expected);
        EXPECT_EQ(signals, std::vector<std::string>{expected.getGeneralErrorMessage() + "/" +
                                                    expected.getDetailErrorMessage()});
    }
}

TEST_F(FileAdapterTest, NoTaskForAnEqualValueOrARefusedOne) {
    build(Properties::DIRECT);
    FakeFile file;
    add(USER, "/deadpixels.cbor", file);
    // Set after add but before the first read, which happens inside the transaction's getValue.
    file.content = 8;
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(transaction.getValue<int>(USER)->getValue(), 8);
    // Setting the value already cached queues no write.
    EXPECT_TRUE(transaction.setValue<int>(USER, 8).isOk());
    // 5 is refused by the slot's check before any task, so setValue returns the error and nothing
    // reaches the file.
    const VoidResult odd = transaction.setValue<int>(USER, 5);
    EXPECT_EQ(odd.getGeneralErrorMessage(), "Odd!");
    EXPECT_TRUE(file.written.empty());
    // The refused write kept the cached value: no second read.
    EXPECT_EQ(transaction.getValue<int>(USER)->getValue(), 8);
    // Only the initial read was logged: neither set produced a write or a read back.
    EXPECT_EQ(file.calls, std::vector<std::string>{"read"});
}

TEST_F(FileAdapterTest, QueuedTasksOnOneFileNeverOverlap) {
    // In QUEUED mode reads and writes run as tasks, so drain is needed before their effects can be
    // checked.
    build(Properties::QUEUED);
    FakeFile file; // both properties in one file, as a preset's metadata are
    add(USER, "/presets/0/metadata.cbor", file);
    add(FACTORY, "/presets/0/metadata.cbor", file);
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.touch(USER);
    }
    drain();
    // From here every file call blocks inside enter until the gate reopens.
    file.setOpen(false);
    {
        auto transaction = set->createPropertiesTransaction();
        // The first read left a result, here the odd-number error for the initial content 7.
        ASSERT_TRUE(transaction.getValuesTransaction().getValue<int>(USER).has_value());
        EXPECT_TRUE(transaction.setValue<int>(USER, 2).isOk());
        // Cleared at once: nothing stale while the write waits.
        EXPECT_FALSE(transaction.getValuesTransaction().hasValueResult(USER));
        // This read targets the same file and is queued behind the pending write.
        transaction.touch(FACTORY);
    }
    // With the gate closed the write is blocked inside enter, so the slot is checked while the
    // write is still in progress.
    file.waitStarted(2); // the first read, then the write
    {
        auto transaction = set->createPropertiesTransaction();
        EXPECT_FALSE(transaction.getValuesTransaction().hasValueResult(USER));
    }
    file.setOpen(true);
    drain();
    // The FACTORY read never entered while the write was held.
    EXPECT_EQ(file.maxRunning, 1);
    EXPECT_EQ(file.calls, (std::vector<std::string>{"read", "write", "read"}));
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(transaction.getValuesTransaction().getValue<int>(USER)->getValue(), 2);
    // FACTORY reads 2 because the write changed the shared file before its read ran.
    EXPECT_EQ(transaction.getValuesTransaction().getValue<int>(FACTORY)->getValue(), 2);
}

} // namespace
} // namespace core

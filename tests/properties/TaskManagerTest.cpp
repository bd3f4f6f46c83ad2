/*
 * Tests the task managers. ITaskManager supplies the task description text and shared pause and
 * stop handles; TaskManagerDirect runs each task at once on the calling thread; TaskManagerQueued
 * runs tasks on workers up to a maximum, holds back tasks that conflict with running ones, drops
 * repeated reads and obeys blocking. CountingManager records block and unblock calls without
 * running anything. Gate keeps tasks inside until opened and records how many were inside at once
 * and in what order they entered. waitForIdle polls getTaskCount, whose pair reads as (running,
 * waiting), until both are zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/properties/TaskManagerDirect.h"
#include "core/properties/TaskManagerQueued.h"

using core::ITaskManager;
using core::ProgressController;
using core::TaskManagerDirect;
using core::TaskManagerQueued;
using core::VoidResult;
using core::connection::AddressRange;
using core::connection::AddressRanges;

namespace {

// Wraps one address range as an AddressRanges.
AddressRanges range(uint32_t first, uint32_t last) { return AddressRanges(AddressRange{first, last}); }

// Counts block and unblock calls; runs nothing.
class CountingManager : public ITaskManager {
public:
    // The weak self-reference is what getThis returns, so the shared handles work only on a
    // manager made through create.
    static std::shared_ptr<CountingManager> create() {
        auto manager = std::make_shared<CountingManager>();
        manager->m_self = manager;
        return manager;
    }
    CountingManager() : ITaskManager(nullptr) {}
    void addTaskSimple(const AddressRanges&, TaskType, const TaskSimple&) override {}
    void addTaskWithProgress(const AddressRanges&, TaskType, const TaskWithProgress&) override {}
    void addFileTaskSimple(const std::string&, TaskType, const TaskSimple&, std::optional<uint64_t>) override {}
    void addFileTaskWithProgress(const std::string&, TaskType, const TaskWithProgress&,
                                 std::optional<uint64_t>) override {}
    void blockAddingTasksAndWait() override { ++blockAdding; }
    void unblockAddingTasks() override { ++unblockAdding; }
    // lastCancel keeps the cancel flag of the latest block request, so a test can tell which
    // handle caused the block.
    void blockRunningTasksAndWait(bool cancel) override {
        ++blockRunning;
        lastCancel = cancel;
    }
    void unblockRunningTasks() override { ++unblockRunning; }
    std::shared_ptr<ITaskManager> getThis() override { return m_self.lock(); }

    // One counter per override; the tests compare them to see how often the shared handles block
    // and unblock.
    int blockAdding = 0, unblockAdding = 0, blockRunning = 0, unblockRunning = 0;
    bool lastCancel = false;

private:
    std::weak_ptr<CountingManager> m_self;
};

// Holds worker tasks until opened, and counts how many are inside at once.
class Gate {
public:
    // The closure captures this, so the Gate must outlive every task made from it.
    std::function<VoidResult()> task(const std::string& name = {}) {
        return [this, name] {
            enter(name);
            return VoidResult::createOk();
        };
    }
    // enter records the entry and its name and raises the maximum if needed, then wakes waiters so
    // that waitInside can see the new count. It blocks until the gate opens, then counts the task
    // as done. Once open, the gate stays open, and later tasks pass straight through.
    void enter(const std::string& name) {
        std::unique_lock lock(m_mutex);
        ++m_inside;
        m_maxInside = std::max(m_maxInside, m_inside);
        m_order.push_back(name);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_inside;
        ++m_done;
        m_changed.notify_all();
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Generous: only a hang would reach it.
    bool waitInside(int count) {
        // Returns false on timeout, so the caller's ASSERT fails instead of hanging.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_inside >= count; });
    }
    bool waitDone(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_done >= count; });
    }
    int inside() {
        std::lock_guard lock(m_mutex);
        return m_inside;
    }
    int maxInside() {
        std::lock_guard lock(m_mutex);
        return m_maxInside;
    }
    std::vector<std::string> order() {
        std::lock_guard lock(m_mutex);
        return m_order;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_inside = 0, m_maxInside = 0, m_done = 0;
    std::vector<std::string> m_order;
};

// Up to 2000 polls 10 ms apart, about 20 s, before giving up.
bool waitForIdle(TaskManagerQueued& manager) {
    for (int i = 0; i < 2000; ++i) {
        if (manager.getTaskCount() == std::pair<uint64_t, uint64_t>{0, 0}) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

// The range form is the type name followed by each range's hex text, each part ending in a space;
// with no ranges only the name and its space remain. An unknown type value gives an empty string.
// In the file form READ_PROPERTY prints only the file name, while WRITE_FILE prints the type name
// first.
TEST(TaskManager, TaskInfoTexts) {
    AddressRanges two(std::vector<AddressRange>{AddressRange{0x10, 0x1f}, AddressRange{0x40, 0x43}});
    const std::string first = AddressRange{0x10, 0x1f}.toHexString();
    const std::string second = AddressRange{0x40, 0x43}.toHexString();
    EXPECT_EQ(ITaskManager::taskInfoToString(two, ITaskManager::WRITE_WILD), "WRITE_WILD " + first + " " + second + " ");
    EXPECT_EQ(ITaskManager::taskInfoToString(AddressRanges(), ITaskManager::READ_PROPERTY), "READ_PROPERTY ");
    EXPECT_EQ(ITaskManager::taskInfoToString(AddressRanges(), static_cast<ITaskManager::TaskType>(9)), "");
    EXPECT_EQ(ITaskManager::taskInfoToString("cal.bin", ITaskManager::READ_PROPERTY), "cal.bin ");
    EXPECT_EQ(ITaskManager::taskInfoToString("cal.bin", ITaskManager::WRITE_FILE), "WRITE_FILE cal.bin ");
}

// Both pause requests share one object, so only the first blocks, with cancel true. Destroying a
// copy does not unblock while others remain. The stop handle blocks adding once. When the scope
// ends, running and adding are each unblocked once, and a later request blocks afresh, which
// brings the count to 2.
TEST(TaskManager, NestedHandlesShareOneBlock) {
    auto manager = CountingManager::create();
    {
        auto first = manager->getOrCreatePauseTasksObject(true);
        auto second = manager->getOrCreatePauseTasksObject(false);
        EXPECT_EQ(manager->blockRunning, 1);
        EXPECT_TRUE(manager->lastCancel);
        {
            auto copy = second;
        }
        EXPECT_EQ(manager->unblockRunning, 0);
        auto stop = manager->getOrCreateStopAndBlockTasksObject();
        EXPECT_EQ(manager->blockAdding, 1);
    }
    EXPECT_EQ(manager->unblockRunning, 1);
    EXPECT_EQ(manager->unblockAdding, 1);
    // The next request blocks anew.
    auto again = manager->getOrCreatePauseTasksObject(false);
    EXPECT_EQ(manager->blockRunning, 2);
}

// The direct manager runs tasks synchronously, so runs grows with each add. wildWriteFinished
// fires only for WRITE_WILD and carries that task's ranges, which are compared by testing that
// neither side is less than the other. While the pause handle is held, both adds are dropped, not
// deferred. Unblocking adding alone then lets the next add run, because the direct manager keeps
// one blocked flag for both kinds.
TEST(TaskManagerDirect, RunsAtOnceAndDropsWhileBlocked) {
    auto manager = TaskManagerDirect::createInstance(nullptr);
    std::vector<AddressRanges> wild;
    manager->wildWriteFinished.connect([&](const AddressRanges& ranges) { wild.push_back(ranges); });
    int runs = 0;
    auto count = [&] {
        ++runs;
        return VoidResult::createOk();
    };

    manager->addTaskSimple(range(0, 3), ITaskManager::WRITE_PROPERTY, count);
    manager->addFileTaskSimple("f", ITaskManager::WRITE_FILE, count, 5);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(wild.empty());
    manager->addTaskWithProgress(range(8, 9), ITaskManager::WRITE_WILD, [&](ProgressController) { return count(); });
    ASSERT_EQ(wild.size(), 1u);
    EXPECT_FALSE(wild[0] < range(8, 9) || range(8, 9) < wild[0]);

    {
        auto pause = manager->getOrCreatePauseTasksObject(true);
        manager->addTaskSimple(range(0, 3), ITaskManager::WRITE_WILD, count);
        manager->addFileTaskWithProgress("f", ITaskManager::READ_FILE, [&](ProgressController) { return count(); },
                                         {});
        EXPECT_EQ(runs, 3);
        EXPECT_EQ(wild.size(), 1u);
        // Either unblock clears the one flag.
        manager->unblockAddingTasks();
        manager->addTaskSimple(range(0, 3), ITaskManager::READ_PROPERTY, count);
        EXPECT_EQ(runs, 4);
    }
}

// The exception reaches the caller of addTaskSimple. No wild signal is sent, and the progress
// notifier is not left in progress.
TEST(TaskManagerDirect, ThrowingTaskReachesCallerWithoutWildSignal) {
    auto manager = TaskManagerDirect::createInstance(nullptr);
    int wild = 0;
    manager->wildWriteFinished.connect([&](const AddressRanges&) { ++wild; });
    EXPECT_THROW(manager->addTaskSimple(range(0, 1), ITaskManager::WRITE_WILD,
                                        []() -> VoidResult { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(wild, 0);
    EXPECT_FALSE(manager->getProgressNotifier()->isInProgress());
}

// Every progress task opens and closes its own sequence. A copied controller keeps the first
// sequence open, so the next task runs inside it without a second "started", and "finished" comes
// only when the copy is destroyed.
TEST(TaskManagerDirect, ProgressSequencePerTaskUnlessKept) {
    auto manager = TaskManagerDirect::createInstance(nullptr);
    std::vector<std::string> events;
    manager->getProgressNotifier()->progressStarted.connect([&] { events.push_back("started"); });
    manager->getProgressNotifier()->progressFinished.connect([&] { events.push_back("finished"); });
    auto task = [&](ProgressController) {
        events.push_back("task");
        return VoidResult::createOk();
    };
    manager->addTaskWithProgress(range(0, 1), ITaskManager::READ_PROPERTY, task);
    manager->addTaskWithProgress(range(0, 1), ITaskManager::READ_PROPERTY, task);
    EXPECT_EQ(events, (std::vector<std::string>{"started", "task", "finished", "started", "task", "finished"}));

    events.clear();
    std::optional<ProgressController> kept;
    manager->addTaskWithProgress(range(0, 1), ITaskManager::READ_PROPERTY, [&](ProgressController controller) {
        kept = controller;
        return VoidResult::createOk();
    });
    manager->addTaskWithProgress(range(0, 1), ITaskManager::READ_PROPERTY, task);
    EXPECT_EQ(events, (std::vector<std::string>{"started", "task"}));
    kept.reset();
    EXPECT_EQ(events, (std::vector<std::string>{"started", "task", "finished"}));
}

// Nine tasks on non-overlapping 16-address ranges with a maximum of 8: eight run and one waits.
// After opening, all nine finish and no more than eight were ever inside at once.
TEST(TaskManagerQueued, RunsAtMostTheMaximumAndStartsTheNextWhenOneFinishes) {
    Gate gate;
    auto manager = TaskManagerQueued::createInstance(nullptr, 8);
    for (uint32_t i = 0; i < 9; ++i) {
        manager->addTaskSimple(range(i * 16, i * 16 + 15), ITaskManager::WRITE_PROPERTY, gate.task());
    }
    ASSERT_TRUE(gate.waitInside(8));
    EXPECT_EQ(manager->getTaskCount(), (std::pair<uint64_t, uint64_t>{8, 1}));
    gate.open();
    ASSERT_TRUE(gate.waitDone(9));
    ASSERT_TRUE(waitForIdle(*manager));
    EXPECT_EQ(gate.maxInside(), 8);
}

// Tasks with equal descriptions (no ranges) run side by side; each must count.
TEST(TaskManagerQueued, EqualRunningTasksEachCountAgainstTheMaximum) {
    Gate gate;
    auto manager = TaskManagerQueued::createInstance(nullptr, 2);
    for (int i = 0; i < 3; ++i) {
        manager->addTaskSimple(AddressRanges(), ITaskManager::READ_WILD, gate.task());
    }
    ASSERT_TRUE(gate.waitInside(2));
    EXPECT_EQ(manager->getTaskCount(), (std::pair<uint64_t, uint64_t>{2, 1}));
    gate.open();
    ASSERT_TRUE(gate.waitDone(3));
    ASSERT_TRUE(waitForIdle(*manager));
    EXPECT_EQ(gate.maxInside(), 2);
}

// With a maximum of 1, tasks that throw an int and a runtime_error both still send the wild
// signal, and neither stops its worker. The later read runs, so each throwing task gave its slot
// back.
TEST(TaskManagerQueued, ThrowingTaskStaysOnItsWorkerAndReleasesItsSlot) {
    auto manager = TaskManagerQueued::createInstance(nullptr, 1);
    int wild = 0;
    manager->wildWriteFinished.connect([&](const AddressRanges&) { ++wild; });
    manager->addTaskSimple(range(0, 1), ITaskManager::WRITE_WILD, []() -> VoidResult { throw 42; });
    manager->addTaskWithProgress(range(0, 1), ITaskManager::WRITE_WILD,
                                 [](ProgressController) -> VoidResult { throw std::runtime_error("boom"); });
    ASSERT_TRUE(waitForIdle(*manager));
    EXPECT_EQ(wild, 2);
    std::atomic<bool> ran = false;
    manager->addTaskSimple(range(0, 1), ITaskManager::READ_WILD, [&] {
        ran = true;
        return VoidResult::createOk();
    });
    ASSERT_TRUE(waitForIdle(*manager));
    EXPECT_TRUE(ran);
}

// Running is blocked, so both tasks sit in the queue when the second arrives. A read is dropped
// when it matches a waiting read or falls inside a waiting property write, and a file read is
// dropped when its id matches a waiting file write, whatever the file name. A write after a read,
// a read after a wild write and a file read without an id are all kept.
TEST(TaskManagerQueued, RepeatedReadsAreIgnored) {
    struct Case {
        const char* name;
        std::function<void(TaskManagerQueued&, Gate&)> first;
        std::function<void(TaskManagerQueued&, Gate&)> second;
        uint64_t expectedTasks;
    };
    // The factories capture the type, ranges, file and id by value, so each case keeps its own
    // copies.
    auto rangeTask = [](ITaskManager::TaskType type, AddressRanges ranges) {
        return [type, ranges](TaskManagerQueued& m, Gate& g) { m.addTaskSimple(ranges, type, g.task()); };
    };
    auto fileTask = [](ITaskManager::TaskType type, std::string file, std::optional<uint64_t> id) {
        return [type, file, id](TaskManagerQueued& m, Gate& g) { m.addFileTaskSimple(file, type, g.task(), id); };
    };
    const std::vector<Case> cases = {
        {"read after read", rangeTask(ITaskManager::READ_PROPERTY, range(0, 15)),
         rangeTask(ITaskManager::READ_PROPERTY, range(0, 15)), 1},
        {"write after read", rangeTask(ITaskManager::READ_PROPERTY, range(0, 15)),
         rangeTask(ITaskManager::WRITE_PROPERTY, range(0, 15)), 2},
        {"sub-range read after write", rangeTask(ITaskManager::WRITE_PROPERTY, range(0, 15)),
         rangeTask(ITaskManager::READ_PROPERTY, range(4, 7)), 1},
        {"read after wild write", rangeTask(ITaskManager::WRITE_WILD, range(0, 15)),
         rangeTask(ITaskManager::READ_PROPERTY, range(4, 7)), 2},
        {"file read with id of file write", fileTask(ITaskManager::WRITE_FILE, "a", 7),
         fileTask(ITaskManager::READ_FILE, "b", 7), 1},
        {"file read without id", fileTask(ITaskManager::WRITE_FILE, "a", 7),
         fileTask(ITaskManager::READ_FILE, "a", std::nullopt), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        auto manager = TaskManagerQueued::createInstance(nullptr, 8);
        // Held back, so the first task is still waiting when the second comes.
        manager->blockRunningTasksAndWait(false);
        c.first(*manager, gate);
        c.second(*manager, gate);
        EXPECT_EQ(manager->getTaskCount(), (std::pair<uint64_t, uint64_t>{0, c.expectedTasks}));
        gate.open();
        // The gate opens before unblocking so that the queued tasks pass straight through and the
        // manager can become idle.
        manager->unblockRunningTasks();
        ASSERT_TRUE(waitForIdle(*manager));
    }
}

// "a" holds 0 to 15. "overlapping" (8 to 20) waits for it, the file write waits for the read of
// the same file, and the second progress task waits for the first even though their ranges are
// disjoint. "adjacent" starts at 16 and overlaps nothing, so it overtakes the earlier waiting
// tasks. That gives four running and three waiting. The start order across workers varies, so the
// names are sorted before comparison.
TEST(TaskManagerQueued, ConflictsHoldTasksBackAndLaterTasksOvertake) {
    Gate gate;
    auto manager = TaskManagerQueued::createInstance(nullptr, 8);
    manager->addTaskSimple(range(0, 15), ITaskManager::READ_WILD, gate.task("a"));
    ASSERT_TRUE(gate.waitInside(1));
    manager->addTaskSimple(range(8, 20), ITaskManager::READ_WILD, gate.task("overlapping"));
    manager->addFileTaskSimple("f", ITaskManager::READ_FILE, gate.task("file"), {});
    manager->addFileTaskSimple("f", ITaskManager::WRITE_FILE, gate.task("same file"), {});
    manager->addTaskWithProgress(range(100, 101), ITaskManager::READ_WILD, [&](ProgressController) {
        gate.enter("progress");
        return VoidResult::createOk();
    });
    manager->addTaskWithProgress(range(200, 201), ITaskManager::READ_WILD, [&](ProgressController) {
        gate.enter("second progress");
        return VoidResult::createOk();
    });
    manager->addTaskSimple(range(16, 31), ITaskManager::WRITE_WILD, gate.task("adjacent"));
    ASSERT_TRUE(gate.waitInside(4));
    EXPECT_EQ(manager->getTaskCount(), (std::pair<uint64_t, uint64_t>{4, 3}));
    auto started = gate.order();
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"a", "adjacent", "file", "progress"}));
    gate.open();
    ASSERT_TRUE(gate.waitDone(7));
    ASSERT_TRUE(waitForIdle(*manager));
}

// The gate is open from the start so that no task blocks. A pause without cancel keeps tasks
// waiting (0 running, 2 waiting), and they run once its handle goes. A stop handle discards the
// task waiting under the pause and drops any task added while it is held.
TEST(TaskManagerQueued, BlockingHoldsOrDropsWaitingTasks) {
    Gate gate;
    gate.open();
    auto manager = TaskManagerQueued::createInstance(nullptr, 8);
    {
        auto pause = manager->getOrCreatePauseTasksObject(false);
        manager->addTaskSimple(range(0, 1), ITaskManager::WRITE_PROPERTY, gate.task());
        manager->addTaskSimple(range(2, 3), ITaskManager::WRITE_PROPERTY, gate.task());
        EXPECT_EQ(manager->getTaskCount(), (std::pair<uint64_t, uint64_t>{0, 2}));
    }
    ASSERT_TRUE(gate.waitDone(2));
    ASSERT_TRUE(waitForIdle(*manager));

    auto pause = manager->getOrCreatePauseTasksObject(false);
    manager->addTaskSimple(range(0, 1), ITaskManager::WRITE_PROPERTY, gate.task());
    {
        auto stop = manager->getOrCreateStopAndBlockTasksObject();
        EXPECT_EQ(manager->getTaskCount(), (std::pair<uint64_t, uint64_t>{0, 0}));
        manager->addTaskSimple(range(0, 1), ITaskManager::WRITE_PROPERTY, gate.task());
        EXPECT_EQ(manager->getTaskCount(), (std::pair<uint64_t, uint64_t>{0, 0}));
    }
}

// A dropped write reports itself when its function goes, and that takes the value
// store's lock: the manager must have let go of its own lock by then.
TEST(TaskManagerQueued, DroppedTasksGoOutsideTheLock) {
    auto manager = TaskManagerQueued::createInstance(nullptr, 8);
    auto freeOfLock = std::make_shared<std::promise<bool>>();
    struct Probe {
        Probe(TaskManagerQueued* target, std::shared_ptr<std::promise<bool>> answer)
            : manager(target), freeOfLock(std::move(answer)) {}
        Probe(const Probe&) = delete;
        Probe& operator=(const Probe&) = delete;
        TaskManagerQueued* manager;
        std::shared_ptr<std::promise<bool>> freeOfLock;
        ~Probe() {
            // Asked from another thread: under the lock the answer would not come.
            auto answered = std::make_shared<std::promise<void>>();
            auto future = answered->get_future();
            // Detached, because the call may block; the shared promise keeps itself alive for as
            // long as that thread needs it.
            std::thread([target = manager, answered] {
                target->getTaskCount();
                answered->set_value();
            }).detach();
            freeOfLock->set_value(future.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        }
    };
    // Running is blocked so that the task stays queued. Once the inner scope ends, the task's
    // captured copy is the last reference to the probe, and blockAddingTasksAndWait drops the task
    // and destroys that reference.
    manager->blockRunningTasksAndWait(false);
    {
        auto probe = std::make_shared<Probe>(manager.get(), freeOfLock);
        manager->addTaskSimple(range(0, 1), ITaskManager::WRITE_PROPERTY, [probe] { return VoidResult::createOk(); });
    }
    manager->blockAddingTasksAndWait();
    auto dropped = freeOfLock->get_future();
    ASSERT_EQ(dropped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(dropped.get());
    EXPECT_EQ(manager->getTaskCount(), (std::pair<uint64_t, uint64_t>{0, 0}));
}

// With the stop handle held, the progress task is dropped, yet the notifier still emits "started"
// followed by "finished".
TEST(TaskManagerQueued, IgnoredProgressTaskStillStartsAndEndsASequence) {
    auto manager = TaskManagerQueued::createInstance(nullptr, 8);
    std::vector<std::string> events;
    manager->getProgressNotifier()->progressStarted.connect([&] { events.push_back("started"); });
    manager->getProgressNotifier()->progressFinished.connect([&] { events.push_back("finished"); });
    auto stop = manager->getOrCreateStopAndBlockTasksObject();
    manager->addTaskWithProgress(range(0, 1), ITaskManager::READ_PROPERTY,
                                 [](ProgressController) { return VoidResult::createOk(); });
    EXPECT_EQ(events, (std::vector<std::string>{"started", "finished"}));
}

// The signal fires while the task still counts as running, giving (1, 0), and the task ran on a
// worker thread, not the test thread.
TEST(TaskManagerQueued, WildWriteSignalsBeforeItsEntryLeaves) {
    auto manager = TaskManagerQueued::createInstance(nullptr, 8);
    std::promise<std::pair<uint64_t, uint64_t>> seen;
    manager->wildWriteFinished.connect([&](const AddressRanges&) { seen.set_value(manager->getTaskCount()); });
    std::thread::id worker;
    manager->addTaskSimple(range(0, 1), ITaskManager::WRITE_WILD, [&] {
        worker = std::this_thread::get_id();
        return VoidResult::createOk();
    });
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get(), (std::pair<uint64_t, uint64_t>{1, 0}));
    ASSERT_TRUE(waitForIdle(*manager));
    EXPECT_NE(worker, std::this_thread::get_id());
}

// The destructor waits for running tasks and cancels their progress.
TEST(TaskManagerQueued, DestructionCancelsAndWaitsForRunningTasks) {
    // Destroying the manager cancels the running task's controller and waits for it, so finished
    // is already true when the scope ends. The second task is expected to be still waiting at that
    // point and must be discarded without running.
    std::atomic<bool> finished = false;
    {
        auto manager = TaskManagerQueued::createInstance(nullptr, 8);
        std::promise<void> started;
        manager->addTaskWithProgress(range(0, 1), ITaskManager::READ_WILD, [&](ProgressController controller) {
            started.set_value();
            while (!controller.isCancelled()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            finished = true;
            return VoidResult::createOk();
        });
        started.get_future().wait();
        manager->addTaskSimple(range(0, 1), ITaskManager::READ_WILD, []() -> VoidResult {
            ADD_FAILURE() << "dropped task ran";
            return VoidResult::createOk();
        });
    }
    EXPECT_TRUE(finished);
}

/*
 * Exercises progress reporting. A notifier hands out controllers that share one running sequence,
 * controllers create bound or unbound tasks, and the newest task reports advances and messages
 * through the notifier's signals. Recorder turns each signal into a line of text, so a test can
 * compare the whole order of events. The tests cover when a sequence starts and ends, that
 * cancellation reaches its handles, that tasks outlive their notifier, that positions saturate,
 * and that advances from concurrent task copies all count.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/progress/ProgressNotifier.h"
#include "core/progress/ProgressTask.h"

using core::ProgressController;
using core::ProgressNotifier;
using core::ProgressTask;
using Events = std::vector<std::string>;

namespace {

// Every signal of a notifier as one line of text, in arrival order.
class Recorder {
public:
    // The lambdas capture this, so the Recorder has to stay alive as long as the notifier can
    // still emit. In each test it is a local declared after the notifier and released before it.
    explicit Recorder(ProgressNotifier& notifier) {
        notifier.progressStarted.connect([this] { add("started"); });
        notifier.progressFinished.connect([this] { add("finished"); });
        notifier.errorMessage.connect([this](const std::string& t) { add("error " + t); });
        notifier.resultMessage.connect([this](const std::string& t) { add("result " + t); });
        notifier.progressMessage.connect([this](const std::string& t) { add("message " + t); });
        notifier.boundTaskStarted.connect([this](const std::string& name, int32_t total, bool readOnly) {
            // A bound task shows its name, total and ro or rw, for example "bound reading 8 ro".
            add("bound " + name + " " + std::to_string(total) + (readOnly ? " ro" : " rw"));
        });
        notifier.unboundTaskStarted.connect([this](const std::string& name, bool readOnly) {
            add("unbound " + name + (readOnly ? " ro" : " rw"));
        });
        // The trailing bool is ignored. An unbound task reports a total of 0, as "advanced waiting
        // 2/0" in the sequence test shows.
        notifier.taskAdvanced.connect([this](int32_t position, const std::string& name, const int32_t& total, bool) {
            add("advanced " + name + " " + std::to_string(position) + "/" + std::to_string(total));
        });
        notifier.currentTaskFinished.connect([this] { add("task finished"); });
    }

    // Hands over the events gathered since the last call and leaves the list empty, so each check
    // sees only new events.
    Events take() {
        Events out;
        out.swap(m_events);
        return out;
    }

private:
    void add(const std::string& event) { m_events.push_back(event); }
    Events m_events;
};

} // namespace

// A default ProgressTask is empty: every call does nothing and its position stays 0. A default
// ProgressController has no notifier, yet its tasks still count. 5 + 5 gives 10, past the total of
// 8, because the position is not clamped to the total.
TEST(Progress, EmptyTaskAndStandAloneControllerReportNothing) {
    ProgressTask empty;
    empty.advanceByIgnoreCancel(5);
    empty.sendProgressMessage("x");
    empty.sendErrorMessage("x");
    EXPECT_FALSE(empty.advanceByIsCancelled(3));
    EXPECT_FALSE(empty.isCancelled());
    EXPECT_FALSE(empty.getCancelToken().isCancelled());
    EXPECT_EQ(empty.getPosition(), 0);

    ProgressController standAlone;
    ProgressTask task = standAlone.createTaskBound("writing", 8, false);
    task.advanceByIgnoreCancel(5);
    EXPECT_FALSE(task.advanceByIsCancelled(5));
    EXPECT_EQ(task.getPosition(), 10);
    standAlone.sendResultMessage("done");
    EXPECT_FALSE(standAlone.isCancelled());
}

TEST(Progress, SequenceLifecycleAndSignalsInOrder) {
    auto notifier = ProgressNotifier::createProgressNotifier();
    Recorder recorder(*notifier);
    EXPECT_FALSE(notifier->isInProgress());
    EXPECT_FALSE(notifier->getProgressController().has_value());
    {
        // Both calls return handles of the same sequence, so "started" is recorded only once.
        ProgressController first = notifier->getOrCreateProgressController();
        ProgressController second = notifier->getOrCreateProgressController();
        EXPECT_TRUE(notifier->isInProgress());
        EXPECT_TRUE(notifier->getProgressController().has_value());

        ProgressTask a = first.createTaskBound("reading", 8, true);
        // Two advances of 5 report 5/8 and then 10/8.
        a.advanceByIgnoreCancel(5);
        a.advanceByIgnoreCancel(5);
        a.sendProgressMessage("a says");
        ProgressTask aCopy = a;
        {
            // Creating b ends a's reporting: "task finished" is recorded before "unbound waiting
            // rw".
            ProgressTask b = second.createTaskUnbound("waiting", false);
            // a is no longer the newest: its reports are dropped and its end is silent.
            a.advanceByIgnoreCancel(1);
            a.sendProgressMessage("dropped");
            a.sendErrorMessage("dropped");
            // Releasing a and its copy emits nothing further, because a's end was already reported
            // when b started.
            a = ProgressTask();
            aCopy = ProgressTask();
            b.advanceByIgnoreCancel(2);
            b.sendErrorMessage("b failed");
            first.sendErrorMessage("sequence failed");
            second.sendResultMessage("all done");
        }
    }
    // "finished" comes only after b and both controllers have left the scope. The controllers'
    // error and result messages appear in call order.
    EXPECT_EQ(recorder.take(), (Events{"started", "bound reading 8 ro", "advanced reading 5/8",
                                       "advanced reading 10/8", "message a says", "task finished",
                                       "unbound waiting rw", "advanced waiting 2/0", "error b failed",
                                       "error sequence failed", "result all done", "task finished",
                                       "finished"}));
    EXPECT_FALSE(notifier->isInProgress());
    EXPECT_FALSE(notifier->getProgressController().has_value());

    // A task alone keeps its sequence alive after the controller went.
    ProgressTask orphan = notifier->getOrCreateProgressController().createTaskBound("t", 1, true);
    EXPECT_TRUE(notifier->isInProgress());
    // Dropping the last handle emits the task's end and then the sequence's end.
    orphan = ProgressTask();
    EXPECT_EQ(recorder.take(), (Events{"started", "bound t 1 ro", "task finished", "finished"}));
}

TEST(Progress, CancellationReachesEveryHandleOfTheSequenceOnly) {
    auto notifier = ProgressNotifier::createProgressNotifier();
    Recorder recorder(*notifier);
    notifier->cancelProgress();  // idle: nothing to cancel
    {
        ProgressController controller = notifier->getOrCreateProgressController();
        EXPECT_FALSE(controller.isCancelled());
        ProgressTask task = controller.createTaskBound("writing", 100, false);
        core::CancelToken token = task.getCancelToken();
        EXPECT_FALSE(task.advanceByIsCancelled(10));
        recorder.take();

        // Cancelling emits no signal. It only sets a state that every handle of the running
        // sequence reads.
        notifier->cancelProgress();
        EXPECT_TRUE(recorder.take().empty());
        EXPECT_TRUE(controller.isCancelled());
        EXPECT_TRUE(task.isCancelled());
        EXPECT_TRUE(token.isCancelled());
        // The position still moves (10 + 10 = 20); the cancel shows only in the return value.
        EXPECT_TRUE(task.advanceByIsCancelled(10));
        EXPECT_EQ(task.getPosition(), 20);
        // A task created after the cancel starts out cancelled.
        EXPECT_TRUE(controller.createTaskUnbound("later", true).isCancelled());
    }
    // The cancelled sequence ended with its handles, so the new one starts uncancelled.
    EXPECT_FALSE(notifier->getOrCreateProgressController().isCancelled());
}

TEST(Progress, CancelTokenKeepsTaskAndSequenceAlive) {
    auto notifier = ProgressNotifier::createProgressNotifier();
    // The controller and the task are temporaries, so the token alone keeps the sequence running.
    core::CancelToken token = notifier->getOrCreateProgressController().createTaskUnbound("t", true).getCancelToken();
    EXPECT_TRUE(notifier->isInProgress());
    notifier->cancelProgress();
    EXPECT_TRUE(token.isCancelled());
}

TEST(Progress, OutlivesItsNotifier) {
    ProgressTask task;
    std::weak_ptr<ProgressNotifier> gone;
    {
        auto notifier = ProgressNotifier::createProgressNotifier();
        gone = notifier;
        task = notifier->getOrCreateProgressController().createTaskBound("t", 4, true);
        notifier->cancelProgress();
    }
    // The task holds its sequence, and the sequence its notifier only weakly.
    EXPECT_TRUE(gone.expired());
    // The sequence's state stays with the task: still counted, still cancelled.
    EXPECT_TRUE(task.isCancelled());
    EXPECT_TRUE(task.getCancelToken().isCancelled());
    // Counting goes on with no notifier left: 3 + 1 on top of 0 gives 4, even though the task is
    // cancelled.
    EXPECT_TRUE(task.advanceByIsCancelled(3));
    task.advanceByIgnoreCancel(1);
    task.sendProgressMessage("nobody listens");
    task.sendErrorMessage("nobody listens");
    EXPECT_EQ(task.getPosition(), 4);
    task = ProgressTask(); // the sequence ends with nobody to tell
    // An empty task reports 0.
    EXPECT_EQ(task.getPosition(), 0);
}

TEST(Progress, PositionMovesBackAndSaturatesInsteadOfWrapping) {
    ProgressController controller;
    ProgressTask task = controller.createTaskBound("t", 10, true);
    task.advanceByIgnoreCancel(-3);
    EXPECT_EQ(task.getPosition(), -3);
    // -3 + INT32_MAX is INT32_MAX - 3. Adding INT32_MAX again would overflow, so the position
    // stops at INT32_MAX.
    task.advanceByIgnoreCancel(INT32_MAX);
    task.advanceByIgnoreCancel(INT32_MAX);
    EXPECT_EQ(task.getPosition(), INT32_MAX);
}

TEST(Progress, ConcurrentAdvancesAreAllCounted) {
    auto notifier = ProgressNotifier::createProgressNotifier();
    int32_t lastPosition = 0;
    notifier->taskAdvanced.connect([&](int32_t position, const std::string&, const int32_t&, bool) {
        // Emitted under the task's lock, so positions arrive in order.
        EXPECT_GT(position, lastPosition);
        lastPosition = position;
    });
    ProgressTask task = notifier->getOrCreateProgressController().createTaskBound("t", 4000, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread captures its own copy of the task. The copies share one position, so 4
        // threads of 1000 advances end at 4000.
        threads.emplace_back([task]() mutable {
            for (int i = 0; i < 1000; ++i) {
                task.advanceByIgnoreCancel(1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(task.getPosition(), 4000);
    EXPECT_EQ(lastPosition, 4000);
}

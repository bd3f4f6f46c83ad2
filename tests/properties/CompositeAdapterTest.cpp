/*
 * Tests a device composite adapter whose one register holds a Pair of settings, together with two
 * component adapters that each read and write one member of it. The fixture builds a property set
 * over a null device and adds read and write lambdas that act on its device field. Knobs let a
 * test fail reads, refuse or throw on writes, delay when a write becomes visible, or hook into
 * each write. A component write takes a starting composite, replaces its own member and writes the
 * whole Pair back. The tests check where that start comes from (staged value, last read, read back
 * after a failure, defaults), how validation is ranked, and how status changes and dropped or
 * queued writes affect the start.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/properties/Properties.h"
#include "DeviceAdapterFixture.h"
#include "core/properties/PropertyAdapterValueComponent.h"
#include "core/properties/PropertyAdapterValueDeviceComposite.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"

namespace core {
namespace {

using connection::AddressRange;
using connection::AddressRanges;
using Status = PropertyAdapterBase::Status;

// A register holding two settings.
struct Pair {
    // Each member is a ValueResult, so one member can carry an error while the other holds a
    // value.
    ValueResult<unsigned int> first{0u};
    ValueResult<unsigned int> second{0u};
    bool operator==(const Pair& other) const = default;
};

Pair pair(unsigned int a, unsigned int b) { return Pair{ValueResult<unsigned int>(a), ValueResult<unsigned int>(b)}; }

// Lets gtest print a Pair in failure output. A member that holds an error shows its general
// message.
void PrintTo(const Pair& p, std::ostream* os) {
    const auto member = [](const ValueResult<unsigned int>& m) {
        return m.isOk() ? std::to_string(m.getValue()) : m.getGeneralErrorMessage();
    };
    *os << "(" << member(p.first) << ", " << member(p.second) << ")";
}

using testing::NullDevice;
using testing::TestProperties;

using CompositeAdapter = PropertyAdapterValueDeviceComposite<Pair>;
using Component = PropertyAdapterValueComponent<unsigned int, CompositeAdapter>;

const PropertyId& PARENT = PropertyIdList::MGC_CONTRAST_BRIGHTNESS_CURRENT;
const PropertyId& FIRST = PropertyIdList::MGC_CONTRAST_CURRENT;
const PropertyId& SECOND = PropertyIdList::MGC_BRIGHTNESS_CURRENT;
const DeviceType TYPE = DeviceType::createDeviceType();

class CompositeAdapterTest : public ::testing::Test {
protected:
    // Fixture fields are not reset here, so tests that loop over cases reset the fields they check
    // before each call.
    void build(Properties::Mode mode = Properties::DIRECT) {
        set = std::make_shared<TestProperties>(std::make_shared<NullDevice>(), mode, nullptr);
        set->setSelf(set);
        // Every adapter reads its status from status_, so setting status_ before build sets the
        // mode of the composite and both components.
        auto status = [this](const auto&) { return status_; };
        parent = std::make_shared<CompositeAdapter>(
            PARENT, status, Properties::AdapterTaskCreator(set), AddressRanges(AddressRange{0x10, 0x13}),
            [this](auto*) {
                // Counts every device read. A pending delayed write becomes the device value only
                // once its time has come, so a read before then still sees the old Pair.
                ++reads;
                if (pending && std::chrono::steady_clock::now() >= pending->second) {
                    device = pending->first;
                    pending.reset();
                }
                // When readError is set, the whole composite read fails, not one member.
                return readError ? ValueResult<Pair>::createFromError(*readError) : ValueResult<Pair>(device);
            },
            [this](auto*, const Pair& value) {
                // The hook runs first. The Pair is then recorded as attempted even if the write
                // goes on to throw or be refused, so written lists every write that reached the
                // device.
                if (beforeWrite) {
                    beforeWrite(value);
                }
                written.push_back(value);
                // Marks where the reads after this write begin, so a test can count read-backs.
                readsAtLastWrite = reads;
                if (writeThrows) {
                    throw std::runtime_error("link cut");
                }
                if (writeError) {
                    return *writeError;
                }
                // With a delay, the device keeps its old Pair until a read after the deadline.
                if (applyDelay.count() > 0) {
                    pending.emplace(value, std::chrono::steady_clock::now() + applyDelay);
                } else {
                    device = value;
                }
                return VoidResult::createOk();
            });
        set->addValueAdapter(std::make_shared<PropertyValue<Pair>>(PARENT, parentValidator), parent);
        const auto below100 = [](const unsigned int& v) {
            return v < 100 ? VoidResult::createOk() : VoidResult::createError("Value out of range!", "too big");
        };
        // The trailing 1u here and 2u for SECOND are the member defaults. A write-only composite
        // starts from (1, 2), and a member the device holds out of range falls back to its
        // default.
        first = std::make_shared<Component>(FIRST, status, set->getPropertyValues(), parent, &Pair::first, 1u);
        set->addValueAdapter(std::make_shared<PropertyValue<unsigned int>>(FIRST, below100), first);
        second = std::make_shared<Component>(SECOND, status, set->getPropertyValues(), parent, &Pair::second, 2u);
        set->addValueAdapter(std::make_shared<PropertyValue<unsigned int>>(SECOND, below100), second);
        set->createConnectionStateTransactionData()->setCurrentDeviceType(TYPE);
    }

    // Changes the composite's status inside a properties transaction that ends when this method
    // returns.
    void setStatus(Status status) {
        auto transaction = set->createPropertiesTransaction();
        parent->setStatus(status, transaction.getValuesTransaction());
    }

    // A missing or failed value maps to 9999, so it never equals a real member value in these
    // tests.
    static unsigned int valueOf(const OptionalResult<unsigned int>& result) {
        return result.hasOkValue() ? result->getValue() : 9999u;
    }

    Status status_ = PropertyAdapterBase::READABLE_AND_WRITABLE;
    // What the register holds: the read lambda returns it and a good write replaces it.
    Pair device = pair(5, 3);
    // A register that shows a written value only this long after the write.
    std::chrono::milliseconds applyDelay{0};
    // A written Pair and the time from which reads show it.
    std::optional<std::pair<Pair, std::chrono::steady_clock::time_point>> pending;
    // A test sets this before build to give the composite a rule of its own.
    PropertyValue<Pair>::Validator parentValidator;
    int reads = 0;
    int readsAtLastWrite = 0;
    std::vector<Pair> written;
    std::optional<VoidResult> readError;
    std::optional<VoidResult> writeError;
    bool writeThrows = false;
    // Runs first in every write, on the thread of its task.
    std::function<void(const Pair&)> beforeWrite;
    std::shared_ptr<TestProperties> set;
    std::shared_ptr<CompositeAdapter> parent;
    std::shared_ptr<Component> first;
    std::shared_ptr<Component> second;
};

TEST_F(CompositeAdapterTest, ComponentsFollowTheirCompositeAndWriteItWhole) {
    build();
    auto transaction = set->createPropertiesTransaction();
    // Both components are served from one composite read.
    EXPECT_EQ(valueOf(transaction.getValue<unsigned int>(FIRST)), 5u);
    EXPECT_EQ(valueOf(transaction.getValue<unsigned int>(SECOND)), 3u);
    EXPECT_EQ(reads, 1);

    EXPECT_TRUE(transaction.setValue<unsigned int>(FIRST, 7).isOk());
    // The second write starts from the first one's staged composite.
    EXPECT_TRUE(transaction.setValue<unsigned int>(SECOND, 8).isOk());
    // Each component write sends the whole Pair: (7, 3) and then (7, 8).
    EXPECT_EQ(written, (std::vector<Pair>{pair(7, 3), pair(7, 8)}));
    EXPECT_EQ(valueOf(transaction.getValue<unsigned int>(FIRST)), 7u);
    EXPECT_EQ(valueOf(transaction.getValue<unsigned int>(SECOND)), 8u);
    // Same member value again: the composite is unchanged, nothing is written.
    EXPECT_TRUE(transaction.setValue<unsigned int>(SECOND, 8).isOk());
    EXPECT_EQ(written.size(), 2u);
    // Each component names the composite as its source, and the composite lists both components.
    EXPECT_EQ(first->getSourcePropertyIds(), std::set<PropertyId>{PARENT});
    EXPECT_EQ(parent->getSubsidiaryAdaptersPropertyIds(), (std::set<PropertyId>{FIRST, SECOND}));
}

TEST_F(CompositeAdapterTest, MemberRulesApplyToReadsAndWrites) {
    device = pair(150, 3);
    build();
    auto transaction = set->createPropertiesTransaction();
    // 150 fails below100, so only FIRST reads as an error, while SECOND still gets 3.
    auto bad = transaction.getValue<unsigned int>(FIRST);
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->getDetailErrorMessage(), "too big");
    EXPECT_EQ(valueOf(transaction.getValue<unsigned int>(SECOND)), 3u);

    // The member's validator refuses 200 before any write is sent.
    const VoidResult refused = transaction.setValue<unsigned int>(SECOND, 200);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Value out of range!");
    EXPECT_TRUE(written.empty());
    // Only the member the device holds wrong starts from its default.
    EXPECT_TRUE(transaction.setValue<unsigned int>(SECOND, 50).isOk());
    // The 1 in (1, 50) is FIRST's default from build.
    EXPECT_EQ(written, std::vector<Pair>{pair(1, 50)});

    // A failed composite read is passed on to both components' held values.
    readError = VoidResult::createError("Read error!", "gone", nullptr);
    transaction.refreshValue(PARENT);
    for (const PropertyId& id : {FIRST, SECOND}) {
        auto held = transaction.getValuesTransaction().getValue<unsigned int>(id);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(held->getDetailErrorMessage(), "gone");
    }
}

TEST_F(CompositeAdapterTest, StartOfAComponentWrite) {
    struct Case {
        const char* name;
        Status status;
        bool readFirst;
        bool readFails;
        std::optional<Pair> expected; // empty: "composite value not ready"
    };
    // Each case rebuilds the set, so no staged or read composite carries over from the case
    // before.
    const Case cases[] = {
        {"readable, never read", PropertyAdapterBase::READABLE_AND_WRITABLE, false, false, std::nullopt},
        {"first read failed", PropertyAdapterBase::READABLE_AND_WRITABLE, true, true, std::nullopt},
        {"first read good", PropertyAdapterBase::READABLE_AND_WRITABLE, true, false, pair(5, 3)},
        {"write-only", PropertyAdapterBase::WRITABLE, false, false, pair(1, 2)},
    };
    for (const Case& c : cases) {
        status_ = c.status;
        readError = c.readFails ? std::optional(VoidResult::createError("Read error!", "x", nullptr)) : std::nullopt;
        build(Properties::DIRECT);
        auto transaction = set->createPropertiesTransaction();
        if (c.readFirst) {
            transaction.refreshValue(PARENT);
        }
        // Asks the composite directly for the Pair a component write would start from.
        const ValueResult<Pair> start = parent->getCurrentCompositeValueForWrite(transaction.getValuesTransaction());
        if (c.expected) {
            ASSERT_TRUE(start.isOk()) << c.name;
            EXPECT_EQ(start.getValue(), *c.expected) << c.name;
        } else {
            EXPECT_EQ(start.getGeneralErrorMessage(), "Unable to write") << c.name;
            EXPECT_EQ(start.getDetailErrorMessage(), "composite value not ready") << c.name;
        }
    }
}

TEST_F(CompositeAdapterTest, FailedFirstReadNeverWritesDefaultsAndAGoodReadReplacesIt) {
    readError = VoidResult::createError("Read error!", "x", nullptr);
    build(Properties::QUEUED);
    // Holds queued tasks back, so the composite read cannot run before the write asks for a start.
    set->getTaskManager()->blockRunningTasksAndWait(false);
    {
        auto transaction = set->createPropertiesTransaction();
        // Queued: the read waits, so the write has nothing to start from.
        const VoidResult refused = transaction.setValue<unsigned int>(FIRST, 7);
        EXPECT_EQ(refused.getDetailErrorMessage(), "composite value not ready");
    }
    // Lets the held tasks run. Blocking added tasks with a wait and then unblocking lets the queue
    // empty before the checks.
    set->getTaskManager()->unblockRunningTasks();
    set->getTaskManager()->blockAddingTasksAndWait();
    set->getTaskManager()->unblockAddingTasks();
    // The failed read left nothing to build on, so the defaults (1, 2) were never sent.
    EXPECT_TRUE(written.empty());

    readError.reset();
    set->getTaskManager()->blockRunningTasksAndWait(false);
    {
        auto transaction = set->createPropertiesTransaction();
        // The refresh is only queued behind the held tasks, so this transaction still has no
        // start.
        transaction.refreshValue(PARENT);
        EXPECT_EQ(transaction.setValue<unsigned int>(FIRST, 7).getDetailErrorMessage(), "composite value not ready");
    }
    set->getTaskManager()->unblockRunningTasks();
    set->getTaskManager()->blockAddingTasksAndWait();
    set->getTaskManager()->unblockAddingTasks();
    {
        auto transaction = set->createPropertiesTransaction();
        // The good read has now run, so the write starts from (5, 3).
        EXPECT_TRUE(transaction.setValue<unsigned int>(FIRST, 7).isOk());
    }
    set->getTaskManager()->blockAddingTasksAndWait();
    set->getTaskManager()->unblockAddingTasks();
    // The member the write leaves alone keeps the device's value.
    EXPECT_EQ(written, std::vector<Pair>{pair(7, 3)});
}

TEST_F(CompositeAdapterTest, StagedValueWinsUntilItsWriteFailsAndStatusChangesForgetWhatIsKept) {
    build();
    auto values = [this] { return set->createPropertiesTransaction(); };
    {
        auto transaction = values();
        const auto start = [&] {
            return parent->getCurrentCompositeValueForWrite(transaction.getValuesTransaction()).getValue();
        };
        EXPECT_TRUE(transaction.setValue<unsigned int>(FIRST, 7).isOk());
        // The device changes and is read again, yet the staged (7, 3) is still the start.
        device = pair(40, 41);
        transaction.refreshValue(PARENT);
        // Starts from the staged composite, not from what the device holds now.
        EXPECT_EQ(start(), pair(7, 3));

        writeError = VoidResult::createError("Write error!", "refused", nullptr);
        // The refusal does not show in setValue's result, only in the last write result.
        EXPECT_TRUE(transaction.setValue<unsigned int>(SECOND, 8).isOk());
        writeError.reset();
        EXPECT_EQ(first->getLastWriteResult().getGeneralErrorMessage(), "Write error!");
        EXPECT_EQ(first->getLastWriteResult().getDetailErrorMessage(), "refused");
        // Both components report the one result of the composite write.
        EXPECT_EQ(second->getLastWriteResult(), first->getLastWriteResult());
        // The refused composite is forgotten: what the device was last seen holding, as read back.
        EXPECT_EQ(start(), pair(40, 41));
        device = pair(42, 43);
        transaction.refreshValue(PARENT);
        // With nothing staged, each new read replaces the start.
        EXPECT_EQ(start(), pair(42, 43));
        // (7, 8), built on the staged (7, 3), was sent and refused.
        EXPECT_EQ(written, (std::vector<Pair>{pair(7, 3), pair(7, 8)}));
    }
    setStatus(PropertyAdapterBase::READABLE); // forgets the staged one, keeps the first read
    setStatus(PropertyAdapterBase::READABLE_AND_WRITABLE);
    {
        auto transaction = values();
        // The later reads of (40, 41) and (42, 43) are not the start here.
        EXPECT_EQ(parent->getCurrentCompositeValueForWrite(transaction.getValuesTransaction()).getValue(), pair(5, 3));
    }
    setStatus(PropertyAdapterBase::NOT_AVAILABLE); // forgets both
    setStatus(PropertyAdapterBase::READABLE_AND_WRITABLE);
    auto transaction = values();
    // With no read kept, a component write has nothing to start from.
    EXPECT_EQ(parent->getCurrentCompositeValueForWrite(transaction.getValuesTransaction()).getDetailErrorMessage(),
              "composite value not ready");
}

TEST_F(CompositeAdapterTest, FirstComponentWarningWinsUnlessTheBaseRefuses) {
    // The composite's own rule: a first member of 9 is refused.
    parentValidator = [](const Pair& p) {
        return p.first.isOk() && p.first.getValue() == 9 ? VoidResult::createError("Invalid value!", "base")
                                                         : VoidResult::createOk();
    };
    build();
    std::vector<int> called;
    // Builds a component validator that records n in called and returns r. called is captured by
    // reference and must outlive the validators.
    auto outcome = [&](int n, const RankedValidationResult& r) {
        return [&called, n, r](const Pair&, const auto&) {
            called.push_back(n);
            return r;
        };
    };
    // Each component passes the Pair unchanged and ranks it: 3 accepts, 4 warns W1 and 5 warns W2.
    parent->addComponent([](const Pair& p, const auto&) { return p; }, outcome(3, RankedValidationResult::createOk()));
    parent->addComponent([](const Pair& p, const auto&) { return p; },
                         outcome(4, RankedValidationResult::createWarning("W1", "")));
    parent->addComponent([](const Pair& p, const auto&) { return p; },
                         outcome(5, RankedValidationResult::createWarning("W2", "")));
    auto transaction = set->createPropertiesTransaction();
    const auto& values = transaction.getValuesTransaction();

    const RankedValidationResult warned = parent->validateValueForWrite(pair(1, 1), values);
    // The first warning, W1, is reported even though all three validators run in order.
    EXPECT_TRUE(warned.isAcceptable());
    EXPECT_EQ(warned.getErrorRank(), RankedValidationResult::WARNING);
    EXPECT_EQ(warned.getResult().getGeneralErrorMessage(), "W1");
    EXPECT_EQ(called, (std::vector<int>{3, 4, 5}));

    // The base refuses: its error wins over the components' warning.
    const RankedValidationResult refused = parent->validateValueForWrite(pair(9, 1), values);
    EXPECT_FALSE(refused.isAcceptable());
    EXPECT_EQ(refused.getErrorRank(), RankedValidationResult::ERROR);
    EXPECT_EQ(refused.getResult().getDetailErrorMessage(), "base");

    // A member error stops at its own validator.
    called.clear();
    // A member that holds an error fails before any component validator is called.
    Pair broken = pair(1, 1);
    broken.first = ValueResult<unsigned int>::createError("Invalid value!", "member", nullptr);
    const RankedValidationResult stopped = parent->validateValueForWrite(broken, values);
    EXPECT_FALSE(stopped.isAcceptable());
    EXPECT_EQ(stopped.getResult().getDetailErrorMessage(), "member");
    EXPECT_TRUE(called.empty());
}

TEST_F(CompositeAdapterTest, ConfirmedComponentWriteReadsTheCompositeBack) {
    struct Case {
        const char* name;
        std::chrono::milliseconds applyDelay;
        bool firstReadBackConfirms;
    };
    const Case cases[] = {
        {"register holds the value at once", std::chrono::milliseconds(0), true},
        {"register takes 30 ms", std::chrono::milliseconds(30), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        applyDelay = c.applyDelay;
        device = pair(5, 3);
        pending.reset();
        reads = 0;
        written.clear();
        build();
        auto exclusive = set->createConnectionExclusiveTransaction(false);
        // setValueAndConfirm writes and then reads the composite back until it shows the written
        // value.
        const VoidResult confirmed = exclusive.setValueAndConfirm<unsigned int>(FIRST, 7);
        EXPECT_TRUE(confirmed.isOk()) << confirmed.getDetailErrorMessage();
        EXPECT_EQ(written, std::vector<Pair>{pair(7, 3)});
        // Counts the reads after the write. With no delay the first read-back already shows (7,
        // 3). With 30 ms the register still shows (5, 3) at first, so more reads follow.
        const int readBacks = reads - readsAtLastWrite;
        if (c.firstReadBackConfirms) {
            EXPECT_EQ(readBacks, 1);
        } else {
            EXPECT_GT(readBacks, 1);
        }
        // Every component took its part of the composite read back.
        const auto& values = exclusive.getPropertiesTransaction().getValuesTransaction();
        EXPECT_EQ(valueOf(values.getValue<unsigned int>(FIRST)), 7u);
        EXPECT_EQ(valueOf(values.getValue<unsigned int>(SECOND)), 3u);
        EXPECT_EQ(values.getValue<Pair>(PARENT)->getValue(), pair(7, 3));
    }
}

TEST_F(CompositeAdapterTest, DroppedWriteForgetsWhatItStaged) {
    build();
    // The dropped write names the composite's id, not the component's.
    const std::string dropped = "write task not run - property: " + PARENT.getIdString();
    auto transaction = set->createPropertiesTransaction();
    // Blocking added tasks means the write task never runs. The error is returned and also kept as
    // FIRST's last write result.
    auto dropWrite = [&](const PropertyId& id, unsigned int value) {
        set->getTaskManager()->blockAddingTasksAndWait();
        const VoidResult result = transaction.setValue<unsigned int>(id, value);
        set->getTaskManager()->unblockAddingTasks();
        EXPECT_EQ(result.getDetailErrorMessage(), dropped);
        EXPECT_EQ(first->getLastWriteResult().getDetailErrorMessage(), dropped);
    };
    EXPECT_EQ(valueOf(transaction.getValue<unsigned int>(FIRST)), 5u);
    // Never written: the next write starts from the device's (5, 3), not from (7, 3).
    dropWrite(FIRST, 7);
    // Sends (5, 4), which the device then holds.
    EXPECT_TRUE(transaction.setValue<unsigned int>(SECOND, 4).isOk());
    // After a good write the device was last seen holding (5, 4), not the first read (5, 3).
    dropWrite(FIRST, 8);
    // Sends (6, 4), built on the last good write (5, 4).
    EXPECT_TRUE(transaction.setValue<unsigned int>(FIRST, 6).isOk());
    EXPECT_EQ(written, (std::vector<Pair>{pair(5, 4), pair(6, 4)}));
    // A good write replaces the result of the dropped one.
    EXPECT_TRUE(first->getLastWriteResult().isOk());
}

TEST_F(CompositeAdapterTest, FailedWriteIsNeverSentByTheNextComponentWrite) {
    struct Case {
        const char* name;
        std::function<void(bool)> fail; // on, then off
        const char* general;
        std::vector<Pair> expected;
    };
    const auto refuse = [this](bool on) {
        writeError = on ? std::optional(VoidResult::createError("Write error!", "refused", nullptr)) : std::nullopt;
    };
    // In the refused and throwing cases the start after the failure is the device's (5, 4).
    // Writing SECOND 4 again therefore changes nothing, and only (5, 6) follows.
    const Case cases[] = {
        {"refused, read back", refuse, "Write error!", {pair(5, 4), pair(7, 4), pair(5, 6)}},
        // The slot then holds the read error, so the held second member is written again, without the first.
        {"refused, read back fails",
         [this, refuse](bool on) {
             refuse(on);
             readError = on ? std::optional(VoidResult::createError("Read error!", "gone", nullptr)) : std::nullopt;
         },
         "Write error!",
         {pair(5, 4), pair(7, 4), pair(5, 4), pair(5, 6)}},
        {"write task throws", [this](bool on) { writeThrows = on; }, "Unable to write!",
         {pair(5, 4), pair(7, 4), pair(5, 6)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device = pair(5, 3);
        written.clear();
        build();
        auto transaction = set->createPropertiesTransaction();
        // A good write first, so that the device was last seen holding something else than the first read.
        ASSERT_TRUE(transaction.setValue<unsigned int>(SECOND, 4).isOk());
        c.fail(true);
        // The failure does not show in setValue's result; it is read from the last write result
        // below.
        EXPECT_TRUE(transaction.setValue<unsigned int>(FIRST, 7).isOk());
        c.fail(false);
        // A thrown write is reported with its own general message, "Unable to write!".
        EXPECT_EQ(transaction.getLastWriteResult(FIRST).getGeneralErrorMessage(), c.general);
        EXPECT_TRUE(transaction.setValue<unsigned int>(SECOND, 4).isOk());
        EXPECT_TRUE(transaction.setValue<unsigned int>(SECOND, 6).isOk());
        EXPECT_EQ(written, c.expected);
        // In every case the device ends at (5, 6), and the later good write clears FIRST's failed
        // result.
        EXPECT_EQ(device, pair(5, 6));
        EXPECT_TRUE(transaction.getLastWriteResult(FIRST).isOk());
    }
}

TEST_F(CompositeAdapterTest, WriteQueuedBehindAFailedOneStillBuildsOnIt) {
    build(Properties::QUEUED);
    const auto drain = [this] {
        set->getTaskManager()->blockAddingTasksAndWait();
        set->getTaskManager()->unblockAddingTasks();
    };
    // Reads (5, 3) and waits for the task to finish, so the later writes have a start.
    set->createPropertiesTransaction().refreshValue(PARENT);
    drain();
    std::promise<void> secondStarted;
    std::promise<void> releaseSecond;
    std::shared_future<void> released = releaseSecond.get_future().share();
    // Runs on the task's thread: refuses the first write, holds the second until let go.
    beforeWrite = [&](const Pair& value) {
        // Reset on each call, so a refusal set for one write never carries into the next.
        writeError.reset();
        if (value == pair(7, 3)) {
            writeError = VoidResult::createError("Write error!", "refused", nullptr);
        } else if (value == pair(7, 8)) {
            secondStarted.set_value();
            released.wait();
        }
    };
    // Holds the tasks so that both writes are queued before either one runs.
    set->getTaskManager()->blockRunningTasksAndWait(false);
    {
        auto transaction = set->createPropertiesTransaction();
        ASSERT_TRUE(transaction.setValue<unsigned int>(FIRST, 7).isOk());
        ASSERT_TRUE(transaction.setValue<unsigned int>(SECOND, 8).isOk()); // built on (7, 3)
    }
    set->getTaskManager()->unblockRunningTasks();
    // The queued tasks run in order, so once the second has started the first has already been
    // refused.
    secondStarted.get_future().wait();
    {
        // The first has failed; the second, queued behind it, is still the start of the next write.
        auto transaction = set->createPropertiesTransaction();
        EXPECT_EQ(first->getLastWriteResult().getDetailErrorMessage(), "refused");
        EXPECT_EQ(parent->getCurrentCompositeValueForWrite(transaction.getValuesTransaction()).getValue(), pair(7, 8));
        // Builds (9, 8) on the still-running (7, 8), not on the device's (5, 3).
        EXPECT_TRUE(transaction.setValue<unsigned int>(FIRST, 9).isOk());
    }
    releaseSecond.set_value();
    drain();
    EXPECT_EQ(written, (std::vector<Pair>{pair(7, 3), pair(7, 8), pair(9, 8)}));
    // The held second write completes, so the device ends at the last Pair sent.
    EXPECT_EQ(device, pair(9, 8));
}

TEST_F(CompositeAdapterTest, NonWritableComponentLeavesTheParentAlone) {
    status_ = PropertyAdapterBase::READABLE;
    build();
    auto transaction = set->createPropertiesTransaction();
    // A non-writable component refuses the write before any task runs. The message names FIRST,
    // and the composite is never read.
    const VoidResult result = transaction.setValue<unsigned int>(FIRST, 7);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unable to write!");
    EXPECT_EQ(result.getDetailErrorMessage(), "adapter in non-writable mode - property: " + FIRST.getIdString());
    EXPECT_EQ(reads, 0);
}

} // namespace
} // namespace core

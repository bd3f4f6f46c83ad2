/*
 * Checks ElapsedTimer's deadline arithmetic, and that DeadlockDetectionMutex tracks its owning
 * thread through lock, try_lock, timed attempts and unlock. Promises fix the order of the threads:
 * a holder locks first, the main thread then probes the mutex, and a release lets a waiting async
 * attempt take it over.
 */
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/DeadlockDetectionMutex.h"
#include "core/ElapsedTimer.h"

using namespace std::chrono_literals;

TEST(ElapsedTimer, DeadlineAndRest) {
    const core::ElapsedTimer timer(1s);
    EXPECT_FALSE(timer.timedOut());
    EXPECT_GT(timer.getRestOfTimeout().count(), 0);
    EXPECT_GE(timer.getElapsedTime().count(), 0);

    // A negative timeout has already expired and reports a negative remaining time.
    const core::ElapsedTimer negative(-1ms);
    EXPECT_TRUE(negative.timedOut());
    EXPECT_LT(negative.getRestOfTimeout().count(), 0);

    // A default timer has a zero timeout, so its remaining time is at most 0, and it reports a
    // timeout once any time has passed.
    const core::ElapsedTimer zero;
    EXPECT_LE(zero.getRestOfTimeout().count(), 0);
    std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(zero.timedOut());
    EXPECT_GE(zero.getElapsedMilliseconds(), 1);
}

TEST(DeadlockDetectionMutex, OwnerAndTimedAttempts) {
    core::DeadlockDetectionMutex mutex;
    EXPECT_EQ(mutex.getOwner(), std::thread::id());

    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        // std::unique_lock works with this mutex, which shows it provides lock and unlock.
        std::unique_lock lock(mutex);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    const auto holderId = holder.get_id();

    EXPECT_FALSE(mutex.try_lock());
    EXPECT_EQ(mutex.getOwner(), holderId);
    // A zero timeout makes one attempt and fails without waiting. Failed attempts leave the
    // recorded owner unchanged.
    EXPECT_FALSE(mutex.try_lock_for(0ns));
    EXPECT_EQ(mutex.getOwner(), holderId);

    // A longer attempt succeeds once the holder lets go within it.
    auto attempt = std::async(std::launch::async, [&] {
        const bool ok = mutex.try_lock_for(5s);
        const auto owner = mutex.getOwner();
        if (ok) {
            mutex.unlock();
        }
        return std::make_pair(ok, owner == std::this_thread::get_id());
    });
    // The pause gives the async attempt time to start waiting before the holder lets go.
    std::this_thread::sleep_for(20ms);
    release.set_value();
    holder.join();
    const auto [ok, ownerWasCaller] = attempt.get();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(ownerWasCaller);
    // After unlock, the owner goes back to the default thread id.
    EXPECT_EQ(mutex.getOwner(), std::thread::id());

    ASSERT_TRUE(mutex.try_lock());
    EXPECT_EQ(mutex.getOwner(), std::this_thread::get_id());
    mutex.unlock();
    EXPECT_EQ(mutex.getOwner(), std::thread::id());
}

/*
 * Template bodies for raw device reads and writes on a property transaction, plus the blocking and
 * confirming wrappers built on them. queueRead and queueWrite each wrap the device call in a task
 * for the task manager. The task covers the byte range the access touches and hands back a future
 * that the task fills when it runs. The ConnectionExclusiveTransaction methods call these through
 * m_transaction and wait on the future. takeTaskResult turns a task that never completed into an
 * error value instead of an exception. setValueAndConfirm writes a property, then reads it back
 * until it matches or time runs out.
 */
#pragma once

// Template bodies of the raw and confirmed device access; included by Properties.h.

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/ElapsedTimer.h"

namespace core {

template <typename T>
std::future<ValueResult<std::vector<T>>>
Properties::PropertiesTransaction::queueRead(uint32_t address, size_t count,
                                             std::optional<ProgressTask> progress) const {
    // The promise sits behind a shared_ptr so that every copy of the task lambda fills the same
    // promise. If the task manager destroys the lambda without running it, the future reports a
    // broken promise.
    auto promise = std::make_shared<std::promise<ValueResult<std::vector<T>>>>();
    auto future = promise->get_future();
    // Captured by value so that the Properties object stays alive until the queued task has run.
    std::shared_ptr<Properties> set = getProperties();
    // Does the device read and fills the promise. It also returns the same VoidResult, so the task
    // manager sees the outcome the caller gets.
    auto read = [set, count, address, progress, promise]() {
        std::vector<T> data(count);
        VoidResult result = set->getTaskManager()->getDevice()->template readTypedData<T>(
            std::span<T>(data), address, progress.value_or(ProgressTask()));
        if (result.isOk()) {
            // On error the data is dropped and only the messages and specific info are passed on.
            promise->set_value(ValueResult<std::vector<T>>(data));
        } else {
            promise->set_value(ValueResult<std::vector<T>>::createError(
                result.getGeneralErrorMessage(), result.getDetailErrorMessage(), result.getSpecificInfo()));
        }
        return result;
    };
    // The range is in bytes: count elements of sizeof(T) each, starting at address.
    const auto ranges = rawTaskRanges(address, count, sizeof(T));
    if (progress) {
        // The progress variant only adapts the signature: it ignores the ProgressController and
        // runs the same read.
        set->getTaskManager()->addTaskWithProgress(ranges, ITaskManager::READ_WILD,
                                                   [read](ProgressController) { return read(); });
    } else {
        set->getTaskManager()->addTaskSimple(ranges, ITaskManager::READ_WILD, read);
    }
    return future;
}

template <typename T>
std::future<ValueResult<std::vector<T>>> Properties::PropertiesTransaction::readDataSimple(uint32_t address,
                                                                                        size_t count) const {
    return queueRead<T>(address, count, std::nullopt);
}

template <typename T>
std::future<ValueResult<std::vector<T>>>
Properties::PropertiesTransaction::readDataWithProgress(uint32_t address, size_t count, ProgressTask progress) const {
    return queueRead<T>(address, count, progress);
}

template <typename T>
std::future<VoidResult> Properties::PropertiesTransaction::queueWrite(std::span<const T> data, uint32_t address,
                                                                     ProgressTask progress,
                                                                     connection::PayloadVisibility visibility) const {
    auto promise = std::make_shared<std::promise<VoidResult>>();
    auto future = promise->get_future();
    std::shared_ptr<Properties> set = getProperties();
    // The data is copied because the caller's span may be gone by the time the queued task runs.
    std::vector<T> copy(data.begin(), data.end());
    const auto ranges = rawTaskRanges(address, copy.size(), sizeof(T));
    // Writes are always queued as simple tasks. Progress reaches only the device's writeData call,
    // not the task manager.
    set->getTaskManager()->addTaskSimple(
        ranges, ITaskManager::WRITE_WILD, [copy, set, address, progress, visibility, promise]() {
            auto bytes = std::as_bytes(std::span<const T>(copy));
            VoidResult result = set->getTaskManager()->getDevice()->writeData(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), address,
                progress, visibility);
            promise->set_value(result);
            return result;
        });
    return future;
}

template <typename T>
std::future<VoidResult> Properties::PropertiesTransaction::writeDataSimple(
    std::span<const T> data, uint32_t address, connection::PayloadVisibility visibility) const {
    return queueWrite<T>(data, address, ProgressTask(), visibility);
}

template <typename T>
std::future<VoidResult> Properties::PropertiesTransaction::writeDataWithProgress(
    std::span<const T> data, uint32_t address, ProgressTask progress, connection::PayloadVisibility visibility) const {
    return queueWrite<T>(data, address, progress, visibility);
}

namespace detail {

// A broken promise (task dropped) or a stored exception becomes an error value.
template <typename R>
R takeTaskResult(std::future<R>& future, const char* general) {
    try {
        // Blocks the calling thread until the queued task has run or has been dropped.
        return future.get();
    } catch (const std::exception&) {
        return R::createError(general, "task terminated", nullptr);
    }
}

} // namespace detail

template <typename T>
ValueResult<std::vector<T>> Properties::ConnectionExclusiveTransaction::readData(uint32_t address, size_t count) const {
    // Synchronous form: the call returns only once the queued read has finished or been dropped.
    auto future = m_transaction.readDataSimple<T>(address, count);
    return detail::takeTaskResult(future, "Reading interrupted");
}

template <typename T>
ValueResult<std::vector<T>> Properties::ConnectionExclusiveTransaction::readDataWithProgress(uint32_t address,
                                                                                          size_t count,
                                                                                          ProgressTask progress) const {
    auto future = m_transaction.readDataWithProgress<T>(address, count, progress);
    return detail::takeTaskResult(future, "Reading interrupted");
}

template <typename T>
VoidResult Properties::ConnectionExclusiveTransaction::writeData(std::span<const T> data, uint32_t address,
                                                                 connection::PayloadVisibility visibility) const {
    auto future = m_transaction.writeDataSimple<T>(data, address, visibility);
    return detail::takeTaskResult(future, "Writing interrupted");
}

template <typename T>
VoidResult Properties::ConnectionExclusiveTransaction::writeDataWithProgress(
    std::span<const T> data, uint32_t address, ProgressTask progress, connection::PayloadVisibility visibility) const {
    auto future = m_transaction.writeDataWithProgress<T>(data, address, progress, visibility);
    return detail::takeTaskResult(future, "Writing interrupted");
}

template <typename T>
VoidResult Properties::ConnectionExclusiveTransaction::setValueAndConfirm(PropertyId id, const T& value) const {
    VoidResult written = m_transaction.setValue<T>(id, value);
    if (!written.isOk()) {
        return written;
    }
    // The read-back gets 100 ms in total, with a 10 ms pause after each mismatch. That allows
    // roughly ten attempts, fewer if each read is slow.
    ElapsedTimer timer(std::chrono::milliseconds(100));
    for (;;) {
        if (timer.timedOut()) {
            return VoidResult::createError("setValueAndConfirm verification failed",
                                           "Timeout waiting for register value to be updated.", nullptr);
        }
        // Drops the held value so that the read which follows goes back to the value's source
        // rather than returning the value just written.
        m_transaction.resetValue(id);
        const auto readBack = m_transaction.getValue<T>(id);
        // Floating-point == already rejects NaN and takes 0.0 for -0.0.
        if (readBack && readBack->isOk() && readBack->getValue() == value) {
            return VoidResult::createOk();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace core

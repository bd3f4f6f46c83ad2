#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "core/Result.h"
#include "core/connection/AddressRange.h"
#include "core/connection/IDeviceInterface.h"
#include "core/progress/ProgressController.h"
#include "core/progress/ProgressNotifier.h"

namespace core {

// Runs the device work of one property set as tasks. A task's result never reaches
// the caller of an add operation: a task stores what it must deliver itself.
// Managers live behind shared pointers made by their createInstance.
class ITaskManager {
public:
    // Reads are even, the write of the same target follows at the next odd value.
    enum TaskType : int32_t {
        READ_PROPERTY = 0,
        WRITE_PROPERTY = 1,
        READ_WILD = 2,
        WRITE_WILD = 3,
        READ_FILE = 4,
        WRITE_FILE = 5,
        READ_BUS = 6,
        WRITE_BUS = 7,
    };

    using TaskSimple = std::function<VoidResult()>;
    using TaskWithProgress = std::function<VoidResult(ProgressController)>;

    class StopAndBlockTasksData;
    class PauseTasksData;

    // Adding stays blocked until the last copy is gone.
    class StopAndBlockTasks {
    public:
        explicit StopAndBlockTasks(const std::shared_ptr<StopAndBlockTasksData>& data) : m_data(data) {}

    private:
        std::shared_ptr<StopAndBlockTasksData> m_data;
    };

    // Running stays blocked until the last copy is gone.
    class PauseTasks {
    public:
        explicit PauseTasks(const std::shared_ptr<PauseTasksData>& data) : m_data(data) {}

    private:
        std::shared_ptr<PauseTasksData> m_data;
    };

    class StopAndBlockTasksData {
    public:
        // Returns once the manager has blocked adding and nothing runs.
        explicit StopAndBlockTasksData(const std::shared_ptr<ITaskManager>& manager);
        StopAndBlockTasksData(const StopAndBlockTasksData&) = delete;
        StopAndBlockTasksData& operator=(const StopAndBlockTasksData&) = delete;
        ~StopAndBlockTasksData();

    private:
        std::shared_ptr<ITaskManager> m_manager;
    };

    class PauseTasksData {
    public:
        PauseTasksData(const std::shared_ptr<ITaskManager>& manager, bool cancelRunning);
        PauseTasksData(const PauseTasksData&) = delete;
        PauseTasksData& operator=(const PauseTasksData&) = delete;
        ~PauseTasksData();

    private:
        std::shared_ptr<ITaskManager> m_manager;
    };

    explicit ITaskManager(const std::shared_ptr<connection::IDeviceInterface>& device);
    ITaskManager(const ITaskManager&) = delete;
    ITaskManager& operator=(const ITaskManager&) = delete;
    virtual ~ITaskManager() = default;

    virtual void addTaskSimple(const connection::AddressRanges& ranges, TaskType type, const TaskSimple& task) = 0;
    virtual void addTaskWithProgress(const connection::AddressRanges& ranges, TaskType type,
                                     const TaskWithProgress& task) = 0;
    // id: internal id of the property the file serves, if any.
    virtual void addFileTaskSimple(const std::string& fileName, TaskType type, const TaskSimple& task,
                                   std::optional<uint64_t> id) = 0;
    virtual void addFileTaskWithProgress(const std::string& fileName, TaskType type, const TaskWithProgress& task,
                                         std::optional<uint64_t> id) = 0;
    virtual void blockAddingTasksAndWait() = 0;
    virtual void unblockAddingTasks() = 0;
    virtual void blockRunningTasksAndWait(bool cancelRunning) = 0;
    virtual void unblockRunningTasks() = 0;
    // Empty when no shared pointer owns the manager.
    virtual std::shared_ptr<ITaskManager> getThis() = 0;

    // Not owning; lives as long as the manager.
    connection::IDeviceInterface* getDevice() { return m_device.get(); }
    const connection::IDeviceInterface* getDevice() const { return m_device.get(); }

    const std::shared_ptr<ProgressNotifier>& getProgressNotifier() const { return m_progressNotifier; }
    void setProgressNotifier(const std::shared_ptr<ProgressNotifier>& notifier) { m_progressNotifier = notifier; }

    // Nested requests share one block. Callers serialise these through the property
    // set's lock; they take none of their own.
    StopAndBlockTasks getOrCreateStopAndBlockTasksObject();
    // cancelRunning counts only when a new block starts.
    PauseTasks getOrCreatePauseTasksObject(bool cancelRunning);

    // Every part is followed by one blank, so the text ends with one.
    static std::string taskInfoToString(const connection::AddressRanges& ranges, TaskType type);
    static std::string taskInfoToString(const std::string& fileName, TaskType type);

    // Emitted with the task's ranges after each WRITE_WILD task, on the task's thread.
    boost::signals2::signal<void(const connection::AddressRanges&)> wildWriteFinished;

private:
    std::shared_ptr<connection::IDeviceInterface> m_device;
    std::weak_ptr<StopAndBlockTasksData> m_stopAndBlockData;
    std::weak_ptr<PauseTasksData> m_pauseData;
    std::shared_ptr<ProgressNotifier> m_progressNotifier;
};

} // namespace core

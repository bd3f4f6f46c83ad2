/*
 * Implements the task manager's shared helpers: block objects that hold a manager blocked for
 * their lifetime, and log text for tasks. A StopAndBlockTasksData or PauseTasksData blocks its
 * manager when constructed and unblocks it when destroyed. The manager keeps only weak pointers to
 * them, so the get-or-create calls hand out the block already in force and start a new one only
 * after every handle to the old one is gone.
 */
#include "core/properties/ITaskManager.h"

#include <array>

namespace core {

namespace {

const char* taskTypeName(ITaskManager::TaskType type) {
    static constexpr std::array<const char*, 8> names = {"READ_PROPERTY", "WRITE_PROPERTY", "READ_WILD",
                                                         "WRITE_WILD",    "READ_FILE",      "WRITE_FILE",
                                                         "READ_BUS",      "WRITE_BUS"};
    auto index = static_cast<int32_t>(type);
    // Any value outside the eight enumerators yields null, which the range overload treats as no
    // name and leaves out.
    return index >= 0 && index < static_cast<int32_t>(names.size()) ? names[static_cast<size_t>(index)] : nullptr;
}

} // namespace

ITaskManager::StopAndBlockTasksData::StopAndBlockTasksData(const std::shared_ptr<ITaskManager>& manager)
    : m_manager(manager) {
    // The handle is not handed out until the manager reports adding blocked and nothing running.
    m_manager->blockAddingTasksAndWait();
}

ITaskManager::StopAndBlockTasksData::~StopAndBlockTasksData() { m_manager->unblockAddingTasks(); }

ITaskManager::PauseTasksData::PauseTasksData(const std::shared_ptr<ITaskManager>& manager, bool cancelRunning)
    : m_manager(manager) {
    m_manager->blockRunningTasksAndWait(cancelRunning);
}

ITaskManager::PauseTasksData::~PauseTasksData() { m_manager->unblockRunningTasks(); }

ITaskManager::ITaskManager(const std::shared_ptr<connection::IDeviceInterface>& device)
    : m_device(device), m_progressNotifier(ProgressNotifier::createProgressNotifier()) {}

ITaskManager::StopAndBlockTasks ITaskManager::getOrCreateStopAndBlockTasksObject() {
    // A live block is shared: two nested callers get the same data, the manager is blocked once,
    // and it is unblocked only when the last handle goes.
    if (auto data = m_stopAndBlockData.lock()) {
        return StopAndBlockTasks(data);
    }
    auto data = std::make_shared<StopAndBlockTasksData>(getThis());
    m_stopAndBlockData = data;
    return StopAndBlockTasks(data);
}

ITaskManager::PauseTasks ITaskManager::getOrCreatePauseTasksObject(bool cancelRunning) {
    if (auto data = m_pauseData.lock()) {
        return PauseTasks(data);
    }
    auto data = std::make_shared<PauseTasksData>(getThis(), cancelRunning);
    m_pauseData = data;
    return PauseTasks(data);
}

std::string ITaskManager::taskInfoToString(const connection::AddressRanges& ranges, TaskType type) {
    std::string text;
    if (const char* name = taskTypeName(type)) {
        text += name;
        text += ' ';
    }
    for (const auto& range : ranges.getRanges()) {
        text += range.toHexString();
        text += ' ';
    }
    return text;
}

std::string ITaskManager::taskInfoToString(const std::string& fileName, TaskType type) {
    std::string text;
    // Only the two file types are named here; any other type gives just the file name and a blank,
    // for example "cfg.bin ".
    if (type == READ_FILE || type == WRITE_FILE) {
        text += taskTypeName(type);
        text += ' ';
    }
    text += fileName;
    text += ' ';
    return text;
}

} // namespace core

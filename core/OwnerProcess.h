#pragma once

#include <cstdint>
#include <memory>

#include <sys/types.h>

namespace core {

// The process that opened something, told apart from a forked child that inherited a
// copy of it. The copy names its parent's descriptors (a port, a reactor, a video device,
// an SDK's sockets) by number; the child never owned them, and by the time it gives the
// copy up those numbers may be files of its own. A small value; any thread.
class OwnerProcess {
public:
    // The calling process.
    OwnerProcess();

    // In a child of the process recorded, at any depth, that fork() made (its handlers
    // count the forks, so no system call is needed here).
    bool isInherited() const;

private:
    // The recording process, only where the fork count below could not be kept: 0 else.
    pid_t m_pid;
    // Forks the recording process had come through: a child's count is one more.
    uint32_t m_generation;
};

// What a forked child gives up in place of destroying it: the destructor would close its
// parent's descriptors (by now perhaps the child's own files), or stop and join threads
// that do not exist in the child. The object stays untouched, and reachable, for the
// rest of the process. Null is ignored. Any thread; safe in a child of a threaded parent.
void keepInherited(std::shared_ptr<const void> object);

template <typename T, typename Deleter>
void keepInherited(std::unique_ptr<T, Deleter>& object) {
    if (T* kept = object.release()) {
        keepInherited(std::shared_ptr<const void>(kept, [](const void*) {}));
    }
}

} // namespace core

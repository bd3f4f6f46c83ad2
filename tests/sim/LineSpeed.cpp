#include "tests/sim/LineSpeed.h"

// The kernel's own termios2 carries the speed as a number; glibc's <termios.h> cannot be
// included beside it, so this file speaks to the ioctl alone.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace sim {

uint32_t readLineSpeed(int fd) {
    struct termios2 tio {};
    if (fd < 0 || ioctl(fd, TCGETS2, &tio) != 0) {
        return 0;
    }
    return tio.c_ospeed;
}

} // namespace sim

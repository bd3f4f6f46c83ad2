#pragma once

#include <cstdint>

namespace sim {

// The speed the host set on a serial line, in bits per second, read from any open
// descriptor of that tty (the camera holds the pty's slave open for this). Non-standard
// rates such as 3000000 are read as set; 0 when the speed cannot be read.
uint32_t readLineSpeed(int fd);

} // namespace sim

#pragma once

#include "tests/sim/Fault.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class SimulatedCamera;

// The simulator program's control channel: one command line in, its answer lines out, so
// a test in another process (Python) can set the camera's state and read what it received.
// Every answer ends with one line "ok[ VALUE]" or "error MESSAGE"; only "frames" gives
// lines before it. Numbers are decimal or 0x-prefixed; byte strings are plain hex, "-"
// when empty.
//
//   peek ADDR LEN            ok HEX               memory as the camera holds it
//   poke ADDR HEX            ok                   (outside every region: error)
//   word ADDR                ok 0xVALUE           a little-endian word
//   setword ADDR VALUE       ok
//   status / setstatus V     ok 0xVALUE / ok      the status word as it stands
//   frames                   frame CMD ADDR LEN PAYLOAD ANSWER ... then ok N
//                            (CMD 2 hex digits, ADDR 8, LEN the payload's byte count)
//   count / clear            ok N / ok            received frames since the last clear
//   handled                  ok N                 frames the camera is done with, answers
//                                                 written (SimulatedCamera::handledCount)
//   waithandled N MS         ok 1|0               waits up to MS ms until handled reaches N
//   file PATH                ok HEX               a file of the camera's file store
//   writefile PATH HEX       ok
//   exists PATH / mkdir PATH ok 1|0 / ok
//   openfile PATH            ok                   leaves PATH open for reading, as a host that
//                                                 ended mid-transfer would (refused: error)
//   fileopen                 ok 1|0               whether a file or listing is open
//   fault FAULT              ok                   queued for the next exchange (notready:N: N of them)
//   rule RULE                ok                   as the program's --rule option
//   clearfaults              ok
//   silence D                ok                   none 250ms 3reads 2requests forever
//   baud BITS_PER_S          ok                   pace the answers (0: as fast as possible)
//   register NAME VALUE      ok                   a ZNT register: 0xWORD or text:TEXT
//   restart main|loader|factory                   a ZNT or PLV core restarts as its reset does
//   mode user|admin|loader   ok                   a ZNT core runs as that mode; PLV: user|admin
//   busy on|off              ok                   ZNT not ready, PLV busy
//   otherbits V              ok                   further STATUS bits of a ZNT or PLV core
//   raise BITS D             ok                   STATUS bits raised for a while
//   updatestatus V           ok                   a PLV core's UPDATE_STATUS word
//   path                     ok PATH
//   quit                     ok                   then quitRequested()
class SimControl {
public:
    explicit SimControl(SimulatedCamera& camera) : m_camera(camera) {}

    // Carries out one command line; the answer's lines, without line ends.
    std::vector<std::string> handle(const std::string& line);
    bool quitRequested() const { return m_quit; }

private:
    SimulatedCamera& m_camera;
    bool m_quit = false;
};

// Shared with the program's options.
std::optional<uint32_t> parseNumber(const std::string& text);
// A fault as the option takes it; "notready:N" gives N of them.
std::optional<std::vector<Fault>> parseFaults(const std::string& text);
// "[cmd=C,][from=A,][to=A,][skip=N,][every=N,][limit=N,]fault=FAULT"
std::optional<FaultRule> parseFaultRule(const std::string& text);
// "NAME=0x0E" (a little-endian word) or "NAME=text:12345-678-2103" (zero-filled): a ZNT640
// register by name and its bytes.
std::optional<std::pair<std::string, std::vector<uint8_t>>> parseRegisterSetting(const std::string& text);

} // namespace sim

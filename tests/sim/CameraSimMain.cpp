// teskpy_camera_sim: the simulated camera core as a program, for trying the library by hand.
// Prints the serial device path on stdout and serves until SIGINT or SIGTERM. With
// --control it also takes the commands of SimControl.h on stdin, answering on stdout, and
// ends on "quit" or at the end of stdin.

#include "tests/sim/PlvCore.h"
#include "tests/sim/SimControl.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"
#include "tests/sim/ZntCoreV2.h"
#include "tests/sim/ZntRegisters.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Prints the options, then the personality names as the registry lists them, so new personalities
// show up without editing this text.
void usage(std::ostream& out) {
    out << "usage: teskpy_camera_sim [--personality NAME] [--baud BITS_PER_S] [--baud-start BITS_PER_S]\n"
                 "                         [--loader] [--admin-key HEX32] [--admin-password TEXT128]\n"
                 "                         [--trigger-hold D] [--reset-silence D] [--save-time D] [--control]\n"
                 "                         [--register NAME=0xWORD|NAME=text:TEXT]...\n"
                 "                         [--fault FAULT]... [--rule [cmd=C,][from=A,][to=A,][skip=N,][every=N,][limit=N,]fault=FAULT]...\n"
                 "  --baud paces the answers; --baud-start is the core's own line speed (no answer at another).\n"
                 "  --loader, --admin-key and --register need a ZNT personality (znt640, znt640v2), --admin-password the\n"
                 "  plv1280 one, as does --save-time (how long a group save keeps its dirty bits); --trigger-hold\n"
                 "  and --reset-silence either of them.\n"
                 "  --register sets a register by name (PLUGIN_TYPE, MAIN_FIRMWARE_VERSION, ...).\n"
                 "  D:     none 250ms 3reads (STATUS reads) 2requests forever\n"
                 "  NAME:  ";
    for (const auto& name : sim::personalityNames()) {
        out << name << ' ';
    }
    out << "(default znt640)\n"
           "         znt640, znt640v2 and plv1280 are the cores a CoreManager connects to; znt-test, plv-test and\n"
           "         flat-test serve the protocol engine's own tests: no CoreManager connects to them.\n"
           "  FAULT: none noanswer partial[:N] badchecksum badsync lateoldid otheraddress[:D]\n"
                 "         notready[:K] status:S delay:MS hangup short[:N]\n"
                 "  --fault queues one fault for the next exchange, in order; a rule hits every matching one.\n"
                 "  --control takes line commands on stdin (peek, poke, frames, fault, restart, quit, ...).\n";
}

// Every option that takes a value; the others are --help, --loader and --control.
const std::set<std::string> VALUE_OPTIONS = {"--personality", "--baud",     "--baud-start",    "--admin-key",
                                             "--admin-password", "--save-time", "--trigger-hold", "--reset-silence",
                                             "--register",       "--fault",     "--rule"};

// 32 hexadecimal digits: the 16 bytes in address order.
std::optional<std::array<uint8_t, 16>> parseKey(const std::string& text) {
    // Anything other than exactly 32 characters is refused before any digit is parsed.
    if (text.size() != 32) {
        return std::nullopt;
    }
    // Byte i comes from characters 2i and 2i+1; for example, text starting "0A1B" gives key[0] =
    // 0x0A and key[1] = 0x1B.
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < key.size(); ++i) {
        // Each pair gets a "0x" prefix, so the pair is refused whenever sim::parseNumber does not
        // accept it as hexadecimal.
        const auto byte = sim::parseNumber("0x" + text.substr(2 * i, 2));
        if (!byte) {
            return std::nullopt;
        }
        key[i] = static_cast<uint8_t>(*byte);
    }
    return key;
}

} // namespace

// Parses the options, checks that each belongs to the chosen personality, builds the camera,
// starts it, prints its device path and then blocks until a stop signal. Exit status is 0 on a
// normal stop or --help, 2 on a usage error and 1 when the camera cannot start.
int main(int argc, char** argv) {
    // The default is a core the SDK connects to; the *-test ones serve the engine's own tests.
    std::string personalityName = "znt640";
    // Zero leaves the answer pacing and the core's line speed at the camera's own defaults.
    uint32_t baud = 0;
    uint32_t lineRate = 0;
    sim::ZntCoreOptions znt;
    // These flags record which core an option needs; they are checked only after all options are
    // read, so option order never matters.
    bool zntOption = false;
    sim::PlvCoreOptions plv;
    bool plvOption = false;
    bool coreOption = false; // either core
    std::vector<sim::Fault> faults;
    std::vector<sim::FaultRule> rules;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> registers;
    bool control = false;
    // Options are read left to right, and a repeated option overwrites the earlier value, except
    // --register, --fault and --rule, which accumulate.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            usage(std::cout);
            return 0;
        }
        // --loader and --control take no value and are handled before the value check.
        if (option == "--loader") {
            znt.startInLoader = true;
            zntOption = true;
            continue;
        }
        if (option == "--control") {
            control = true;
            continue;
        }
        // An unknown option stops at once with exit status 2 and the usage text on stderr.
        if (!VALUE_OPTIONS.contains(option)) {
            std::cerr << "teskpy_camera_sim: unknown option: " << option << '\n';
            usage(std::cerr);
            return 2;
        }
        // A value option as the last argument has nothing to read.
        if (i + 1 >= argc) {
            std::cerr << "teskpy_camera_sim: " << option << " needs a value\n";
            usage(std::cerr);
            return 2;
        }
        // The value is consumed here, so the loop's own increment moves past it.
        const std::string value = argv[++i];
        if (option == "--personality") {
            personalityName = value;
        } else if (option == "--baud" && sim::parseNumber(value)) {
            baud = *sim::parseNumber(value);
        } else if (option == "--baud-start" && sim::parseNumber(value)) {
            lineRate = *sim::parseNumber(value);
        } else if (option == "--admin-key" && parseKey(value)) {
            znt.adminKey = parseKey(value);
            zntOption = true;
        } else if (option == "--admin-password" && value.size() == sim::PlvCore::ADMIN_PASSWORD_SIZE) {
            plv.adminPassword = value;
            plvOption = true;
        } else if (option == "--save-time" && sim::parseDuration(value)) {
            plv.persistence.saveTime = *sim::parseDuration(value);
            plvOption = true;
        } else if (option == "--trigger-hold" && sim::parseDuration(value)) {
            // These two options go to both cores' option sets, since either core may be chosen.
            znt.triggerHold = plv.triggerHold = *sim::parseDuration(value);
            coreOption = true;
        } else if (option == "--reset-silence" && sim::parseDuration(value)) {
            znt.resetSilence = plv.resetSilence = *sim::parseDuration(value);
            coreOption = true;
        } else if (option == "--register" && sim::parseRegisterSetting(value)) {
            registers.push_back(*sim::parseRegisterSetting(value));
            zntOption = true;
        } else if (option == "--fault" && sim::parseFaults(value)) {
            const auto parsed = *sim::parseFaults(value);
            faults.insert(faults.end(), parsed.begin(), parsed.end());
        } else if (option == "--rule" && sim::parseFaultRule(value)) {
            rules.push_back(*sim::parseFaultRule(value));
        } else {
            std::cerr << "teskpy_camera_sim: bad value for " << option << ": " << value << '\n';
            usage(std::cerr);
            return 2;
        }
    }
    // The looked-up personality is used as is for the test personalities; for the named cores it
    // is replaced below by one built from the gathered options.
    auto personality = sim::findPersonality(personalityName);
    if (!personality) {
        std::cerr << "teskpy_camera_sim: unknown personality: " << personalityName << '\n';
        usage(std::cerr);
        return 2;
    }
    // The core is chosen by exact name, so the *-test personalities count as neither core and
    // accept no core options.
    const bool isZntV2 = personalityName == "znt640v2";
    const bool isZnt = personalityName == "znt640" || isZntV2;
    const bool isPlv = personalityName == "plv1280";
    // For example, --save-time with znt640 fails here, and --trigger-hold with plv-test fails
    // because neither core is chosen.
    if ((zntOption && !isZnt) || (plvOption && !isPlv) || (coreOption && !isZnt && !isPlv)) {
        std::cerr << "--loader, --admin-key and --register need --personality znt640 or znt640v2, --admin-password "
                     "and --save-time plv1280, "
                     "--trigger-hold and --reset-silence one of them\n";
        return 2;
    }
    if (isZnt) {
        // A line speed that the core's rate table has no code for is refused; zero skips the
        // check.
        if (lineRate != 0 && !sim::ZntCore::codeOfRate(lineRate)) {
            std::cerr << "--baud-start: a ZNT640 runs at 115200, 921600 or 3000000\n";
            return 2;
        }
        znt.powerOnRate = lineRate;
        // Rebuilds the personality so the core starts with the options, including the power-on
        // rate.
        personality = isZntV2 ? sim::znt640v2Personality(znt) : sim::znt640Personality(znt);
    }
    if (isPlv) {
        if (lineRate != 0 && !sim::PlvCore::codeOfRate(lineRate)) {
            std::cerr << "--baud-start: a PLV1280 runs at 115200, 921600 or 3000000\n";
            return 2;
        }
        plv.powerOnRate = lineRate;
        personality = sim::plv1280Personality(plv);
    }

    // Block the stop signals before the camera's thread starts, so only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The camera is created after the signal mask, so its threads inherit the blocked stop
    // signals.
    sim::SimulatedCamera camera(*personality);
    camera.setBaudRate(baud);
    // The named cores take their line speed from powerOnRate in their options; only the other
    // personalities get it set on the camera.
    if (!isZnt && !isPlv) {
        camera.setLineRate(lineRate);
    }
    camera.setRecordLimit(1000);
    // Register settings are applied before start(), and a name or size the register table rejects
    // ends the program with status 2.
    for (const auto& [name, bytes] : registers) {
        if (!sim::setZnt640Register(camera, name, bytes)) {
            std::cerr << "--register: no register " << name << " of " << bytes.size() << " bytes\n";
            return 2;
        }
    }
    // Faults and rules are queued before start(), so the very first exchange can already be hit.
    for (const auto& fault : faults) {
        camera.queueFault(fault);
    }
    for (auto& rule : rules) {
        camera.addRule(std::move(rule));
    }
    // On failure nothing has started, so the program returns without calling stop().
    if (!camera.start()) {
        std::cerr << "cannot start: " << camera.lastError() << '\n';
        return 1;
    }
    // std::endl flushes, so a parent process reading stdout gets the device path as soon as the
    // camera serves.
    std::cout << camera.devicePath() << std::endl;
    if (control) {
        // Left to end with the process: it may sit in a read of stdin when a signal stops us.
        std::thread([&camera] {
            // Each stdin line gives one or more answer lines, flushed together so a controlling
            // process can wait for them.
            sim::SimControl channel(camera);
            std::string line;
            // The loop ends on a quit command or at the end of stdin; both then signal the process
            // to stop.
            while (!channel.quitRequested() && std::getline(std::cin, line)) {
                for (const auto& answer : channel.handle(line)) {
                    std::cout << answer << '\n';
                }
                std::cout.flush();
            }
            // quit, or the controlling process has gone (end of stdin)
            kill(getpid(), SIGTERM);
        }).detach();
    }

    int received = 0;
    // Waits on the signals blocked above; whichever arrives first ends the wait, and the camera is
    // stopped before the frame count is printed.
    sigwait(&signals, &received);
    camera.stop();
    std::cerr << camera.frameCount() << " frames received\n";
    return 0;
}

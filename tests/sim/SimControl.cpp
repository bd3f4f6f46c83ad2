/*
 * Reads the simulator's text control commands, carries them out on a SimulatedCamera and answers
 * each with "ok" or "error" lines. handle() splits off the command name and looks up its argument
 * count in SHAPES. It then splits the line again so that the last argument keeps the rest of the
 * line, and runs the matching branch. Generic commands act on the camera directly. Core-specific
 * ones go through SimulatedCamera::with, which tries a ZntCore behaviour first and a PlvCore one
 * second. The parse helpers also serve the program's command-line options.
 */
#include "tests/sim/SimControl.h"

#include "tests/sim/FileStore.h"
#include "tests/sim/PlvCore.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"
#include "tests/sim/ZntRegisters.h"

#include <cstdio>
#include <sstream>

namespace sim {

namespace {

// Writes two lowercase hex digits per byte, high nibble first, so {0x0A, 0xFF} gives "0aff". An
// empty span gives "-" so that the answer line still has a word in that place.
std::string toHex(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return "-";
    }
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0xF];
    }
    return text;
}

// Reverses toHex and accepts either letter case. "-" is the empty byte string, and an odd length
// or a non-hex character gives nullopt. Because of that check, stoul never sees bad input.
std::optional<std::vector<uint8_t>> fromHex(const std::string& text) {
    if (text == "-") {
        return std::vector<uint8_t>{};
    }
    if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    }
    return bytes;
}

// Gives "0x" and then at least `digits` zero-padded lowercase digits: hexWord(0x2A, 2) is "0x2a"
// and hexWord(5) is "0x00000005". The 16-byte buffer holds the ten characters of a full word plus
// the terminator.
std::string hexWord(uint32_t value, int digits = 8) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

// An empty value gives "ok" alone, anything else "ok VALUE"; errors read "error MESSAGE".
std::string ok(const std::string& value = {}) { return value.empty() ? "ok" : "ok " + value; }
std::string error(const std::string& message) { return "error " + message; }

// Only "on"/"1" and "off"/"0" are taken; anything else, "ON" included, gives nullopt.
std::optional<bool> onOff(const std::string& text) {
    if (text == "on" || text == "1") {
        return true;
    }
    if (text == "off" || text == "0") {
        return false;
    }
    return std::nullopt;
}

// The words of a command line; the last one keeps the rest of the line when `rest` is
// reached (so a file path or a text may hold blanks).
std::vector<std::string> split(const std::string& line, size_t rest) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) {
            break;
        }
        // When the next word would be the `rest`-th, it takes everything from here on. With rest 0
        // this never happens, so every word is split off. Runs of blanks count as one:
        // split("writefile /a b 0102", 3) gives "writefile", "/a" and "b 0102".
        if (words.size() + 1 == rest) {
            words.push_back(line.substr(at));
            break;
        }
        // find returns npos for the last word, and min turns that into the line's end.
        const size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// How many words each command takes after its name, the last one holding the rest.
struct CommandShape {
    const char* name;
    size_t arguments;
};

// Each name appears once. handle() uses the count both to split the line and to reject a wrong
// number of words.
constexpr CommandShape SHAPES[] = {
    {"peek", 2},     {"poke", 2},      {"word", 1},        {"setword", 2},     {"status", 0},
    {"setstatus", 1}, {"frames", 0},   {"count", 0},       {"clear", 0},       {"file", 1},
    {"writefile", 2}, {"exists", 1},   {"mkdir", 1},       {"fault", 1},       {"rule", 1},
    {"clearfaults", 0}, {"silence", 1}, {"baud", 1},       {"register", 2},    {"restart", 1},
    {"mode", 1},     {"busy", 1},      {"otherbits", 1},   {"raise", 2},       {"updatestatus", 1},
    {"path", 0},     {"quit", 0},      {"openfile", 1},    {"fileopen", 0},    {"handled", 0},
    {"waithandled", 2},
};

} // namespace

// Uses base 0 as stoul reads it: a "0x" prefix means hex, a leading 0 means octal ("010" is 8),
// anything else is decimal. Trailing characters ("12x") and values above UINT32_MAX give nullopt.
// An empty or non-numeric text makes stoul throw, and that also ends as nullopt.
std::optional<uint32_t> parseNumber(const std::string& text) {
    try {
        size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 0);
        if (used != text.size() || value > UINT32_MAX) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<Fault>> parseFaults(const std::string& text) {
    // "notready:N" gives N copies of Fault::notReady(), up to 100000. "notready:0" gives an empty
    // list, which queues nothing. Any other text must be a single fault that parseFault takes.
    if (text.rfind("notready:", 0) == 0) {
        const auto count = parseNumber(text.substr(9));
        if (!count || *count > 100000) {
            return std::nullopt;
        }
        return std::vector<Fault>(*count, Fault::notReady());
    }
    const auto fault = parseFault(text);
    if (!fault) {
        return std::nullopt;
    }
    return std::vector<Fault>{*fault};
}

// Takes comma-separated key=value items in any order, and a repeated key keeps its last value.
// fault= is required and every other key is optional. An item without '=' or with an unknown key
// rejects the whole rule, and an empty text has no fault and gives nullopt.
std::optional<FaultRule> parseFaultRule(const std::string& text) {
    FaultRule rule;
    bool haveFault = false;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        const auto equals = item.find('=');
        if (equals == std::string::npos) {
            return std::nullopt;
        }
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        if (key == "fault") {
            const auto fault = parseFault(value);
            if (!fault) {
                return std::nullopt;
            }
            rule.fault = *fault;
            haveFault = true;
            continue;
        }
        const auto n = parseNumber(value);
        if (!n) {
            return std::nullopt;
        }
        // A cmd above 0xFF fails this test and falls through to the final else, so "cmd=256"
        // rejects the rule instead of being cut to a byte.
        if (key == "cmd" && *n <= 0xFF) {
            rule.command = static_cast<uint8_t>(*n);
        } else if (key == "from") {
            rule.firstAddress = *n;
        } else if (key == "to") {
            rule.lastAddress = *n;
        } else if (key == "skip") {
            rule.skipFirst = *n;
        } else if (key == "every") {
            rule.everyNth = *n;
        } else if (key == "limit") {
            rule.limit = *n;
        } else {
            return std::nullopt;
        }
    }
    if (!haveFault) {
        return std::nullopt;
    }
    return rule;
}

// The name must be a known ZNT640 register, and that register's size sets the length of a text
// value.
std::optional<std::pair<std::string, std::vector<uint8_t>>> parseRegisterSetting(const std::string& text) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        return std::nullopt;
    }
    const std::string name = text.substr(0, equals);
    const std::string value = text.substr(equals + 1);
    const auto place = znt640Register(name);
    if (!place) {
        return std::nullopt;
    }
    // "text:ABC" gives the text zero-filled by zntText to the register's size.
    if (value.rfind("text:", 0) == 0) {
        return std::pair{name, zntText(value.substr(5), place->size)};
    }
    // Requires "0x" and one to eight hex digits, so the value always fits a uint32_t before
    // zntWord turns it into a little-endian word: "0x0E" becomes 14.
    if (value.rfind("0x", 0) != 0 || value.size() < 3 || value.size() > 10 ||
        value.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) {
        return std::nullopt;
    }
    return std::pair{name, zntWord(static_cast<uint32_t>(std::stoul(value.substr(2), nullptr, 16)))};
}

std::vector<std::string> SimControl::handle(const std::string& line) {
    // With rest 0 this is the full list of words, but only the first one, the command name, is
    // used here.
    const auto name = split(line, 0);
    if (name.empty()) {
        return {error("empty command")};
    }
    // SIZE_MAX marks a name that is not in SHAPES.
    size_t arguments = SIZE_MAX;
    for (const auto& shape : SHAPES) {
        if (name[0] == shape.name) {
            arguments = shape.arguments;
        }
    }
    if (arguments == SIZE_MAX) {
        return {error("unknown command " + name[0])};
    }
    // Splits again now that the count is known, so the last argument can keep blanks, as a path
    // may.
    auto words = split(line, arguments + 1);
    // The first split put the path's tail and the hex together into words[2]. Joining the two and
    // cutting at the last blank moves everything but the hex into the path, so "/a" and "b 0102"
    // become "/a b" and "0102".
    if (name[0] == "writefile" && words.size() == 3) {
        // the bytes are the last word, so that the path may hold blanks
        const std::string both = words[1] + ' ' + words[2];
        const size_t blank = both.rfind(' ');
        words[1] = both.substr(0, blank);
        words[2] = both.substr(blank + 1);
    }
    // Too few words, or extra words after a command that takes none, get an error naming the
    // expected count.
    if (words.size() != arguments + 1) {
        return {error(name[0] + " takes " + std::to_string(arguments) + " arguments")};
    }
    const std::string& command = words[0];
    auto number = [&](size_t i) { return parseNumber(words[i]); };

    if (command == "peek") {
        const auto address = number(1);
        const auto size = number(2);
        // Lengths above 64 MiB are refused before the camera is asked to build the copy.
        if (!address || !size || *size > (64u << 20)) {
            return {error("peek ADDR LEN")};
        }
        return {ok(toHex(m_camera.peek(*address, *size)))};
    }
    // poke takes hex bytes and setword a number, stored as a four-byte little-endian word. Both
    // write through CameraModel::poke, whose false answer becomes the memory-map error.
    if (command == "poke" || command == "setword") {
        const auto address = number(1);
        std::optional<std::vector<uint8_t>> bytes;
        if (command == "poke") {
            bytes = fromHex(words[2]);
        } else if (const auto value = number(2)) {
            bytes = zntWord(*value);
        }
        if (!address || !bytes) {
            return {error(command + " ADDR " + (command == "poke" ? "HEX" : "VALUE"))};
        }
        return {m_camera.poke(*address, *bytes) ? ok() : error("outside the memory map")};
    }
    if (command == "word") {
        const auto address = number(1);
        if (!address) {
            return {error("word ADDR")};
        }
        // Puts the four bytes together little-endian, so bytes 78 56 34 12 give 0x12345678. The
        // top byte is cast to uint32_t before the shift so the result is not built as a signed
        // int.
        const auto bytes = m_camera.peek(*address, 4);
        return {ok(hexWord(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24))};
    }
    if (command == "status") {
        return {ok(hexWord(m_camera.statusWord()))};
    }
    if (command == "setstatus") {
        const auto value = number(1);
        if (!value) {
            return {error("setstatus VALUE")};
        }
        m_camera.setStatusWord(*value);
        return {ok()};
    }
    if (command == "frames") {
        std::vector<std::string> lines;
        for (const auto& frame : m_camera.frames()) {
            // Writes one line per recorded frame: the command as two hex digits, the address as
            // eight without "0x", the payload length in decimal, then the payload and the answer
            // in hex ("-" when empty).
            lines.push_back("frame " + hexWord(frame.command, 2).substr(2) + ' ' + hexWord(frame.address).substr(2) + ' ' +
                            std::to_string(frame.payload.size()) + ' ' + toHex(frame.payload) + ' ' +
                            toHex(frame.answer));
        }
        // At this point lines holds only frame lines, so its size is the number of frames listed.
        // That is the recorded frames, which setRecordLimit may cap, unlike the total given by
        // "count".
        lines.push_back(ok(std::to_string(lines.size())));
        return lines;
    }
    if (command == "count") {
        return {ok(std::to_string(m_camera.frameCount()))};
    }
    if (command == "clear") {
        m_camera.clearFrames();
        return {ok()};
    }
    if (command == "handled") {
        return {ok(std::to_string(m_camera.handledCount()))};
    }
    if (command == "waithandled") {
        const auto count = number(1);
        const auto milliseconds = number(2);
        if (!count || !milliseconds) {
            return {error("waithandled N MS")};
        }
        // Blocks the caller for up to MS milliseconds. "ok 0" means the wait timed out and is not
        // an error.
        return {ok(m_camera.waitForHandled(*count, std::chrono::milliseconds(*milliseconds)) ? "1" : "0")};
    }
    if (command == "file") {
        const auto bytes = m_camera.readFile(words[1]);
        return {bytes ? ok(toHex(*bytes)) : error("no file " + words[1])};
    }
    if (command == "writefile") {
        const auto bytes = fromHex(words[2]);
        // The path must be absolute. An empty path fails this test before words[1][0] is read.
        if (!bytes || words[1].empty() || words[1][0] != '/') {
            return {error("writefile /PATH HEX")};
        }
        m_camera.writeFile(words[1], *bytes);
        return {ok()};
    }
    if (command == "exists") {
        return {ok(m_camera.exists(words[1]) ? "1" : "0")};
    }
    if (command == "mkdir") {
        return {m_camera.makeDirectory(words[1]) ? ok() : error("cannot make " + words[1])};
    }
    if (command == "openfile") {
        // Opens the file for reading in the file store, as a host request would. A nonzero status
        // byte from the store is passed back in the error text.
        const uint8_t status = m_camera.openFile(words[1], FileStore::READ);
        return {status == 0 ? ok() : error("open of " + words[1] + " answered status " + std::to_string(status))};
    }
    if (command == "fileopen") {
        return {ok(m_camera.isFileOpen() ? "1" : "0")};
    }
    if (command == "fault") {
        const auto faults = parseFaults(words[1]);
        if (!faults) {
            return {error("bad fault " + words[1])};
        }
        // Queued faults are used one per exchange, ahead of any rule.
        for (const auto& fault : *faults) {
            m_camera.queueFault(fault);
        }
        return {ok()};
    }
    if (command == "rule") {
        auto rule = parseFaultRule(words[1]);
        if (!rule) {
            return {error("bad rule " + words[1])};
        }
        m_camera.addRule(std::move(*rule));
        return {ok()};
    }
    if (command == "clearfaults") {
        m_camera.clearFaults();
        return {ok()};
    }
    if (command == "silence") {
        const auto duration = parseDuration(words[1]);
        if (!duration) {
            return {error("bad duration " + words[1])};
        }
        m_camera.silence(*duration);
        return {ok()};
    }
    if (command == "baud") {
        const auto rate = number(1);
        if (!rate) {
            return {error("baud BITS_PER_S")};
        }
        m_camera.setBaudRate(*rate);
        return {ok()};
    }
    if (command == "register") {
        // Rejoins NAME and VALUE into the NAME=VALUE form that the option takes. A setting that
        // parses can still fail if setZnt640Register refuses it.
        const auto setting = parseRegisterSetting(words[1] + '=' + words[2]);
        if (!setting || !setZnt640Register(m_camera, setting->first, setting->second)) {
            return {error("no register " + words[1] + " for " + words[2])};
        }
        return {ok()};
    }
    if (command == "quit") {
        m_quit = true;
        return {ok()};
    }
    if (command == "path") {
        return {ok(m_camera.devicePath())};
    }

    // The rest act on the core's own code.
    const std::string& argument = words[1];
    // Every command that gets this far takes at least one argument, so words[1] exists.
    std::optional<std::string> refused; // set: the core took the command but not the argument
    // onZnt and onPlv pass on the bool from with<T>. Because of the ||, the PlvCore lambda runs
    // only when the ZntCore call returned false, and found stays false when both did.
    auto onZnt = [&](auto&& action) {
        return m_camera.with<ZntCore>([&](ZntCore& core, CameraControl& control) { action(core, control); });
    };
    auto onPlv = [&](auto&& action) {
        return m_camera.with<PlvCore>([&](PlvCore& core, CameraControl& control) { action(core, control); });
    };
    bool found = false;
    // On a ZNT core, restart takes main, user or loader (main and user both give MainUser), and
    // mode also takes admin. On a PLV core, restart takes main or factory and mode takes user or
    // admin. Any other argument leaves the core untouched and sets `refused`.
    if (command == "restart" || command == "mode") {
        const bool restart = command == "restart";
        found = onZnt([&](ZntCore& core, CameraControl& control) {
            std::optional<ZntMode> mode;
            if (argument == "main" || argument == "user") {
                mode = ZntMode::MainUser;
            } else if (argument == "loader") {
                mode = ZntMode::Loader;
            } else if (argument == "admin" && !restart) {
                mode = ZntMode::MainAdmin;
            }
            if (!mode) {
                refused = argument;
            } else if (restart) {
                core.restart(control, *mode);
            } else {
                core.setMode(control, *mode);
            }
        }) || onPlv([&](PlvCore& core, CameraControl& control) {
            if (restart && (argument == "main" || argument == "factory")) {
                core.restart(control, argument == "factory");
            } else if (!restart && (argument == "user" || argument == "admin")) {
                core.setAdmin(control, argument == "admin");
            } else {
                refused = argument;
            }
        });
    } else if (command == "busy") {
        // "on" maps to the ZNT not-ready flag or to the PLV busy flag.
        const auto flag = onOff(argument);
        if (!flag) {
            return {error("busy on|off")};
        }
        found = onZnt([&](ZntCore& core, CameraControl&) { core.setNotReady(*flag); }) ||
                onPlv([&](PlvCore& core, CameraControl& control) { core.setBusy(control, *flag); });
    } else if (command == "otherbits" || command == "updatestatus") {
        const auto value = number(1);
        if (!value) {
            return {error(command + " VALUE")};
        }
        if (command == "otherbits") {
            found = onZnt([&](ZntCore& core, CameraControl&) { core.setOtherBits(*value); }) ||
                    onPlv([&](PlvCore& core, CameraControl& control) { core.setOtherBits(control, *value); });
        } else {
            // Only a PLV core has UPDATE_STATUS, so on a ZNT camera found stays false.
            found = onPlv([&](PlvCore& core, CameraControl& control) { core.setUpdateStatus(control, *value); });
        }
    } else if (command == "raise") {
        const auto bits = number(1);
        // BITS is a number, and DURATION is any form parseDuration takes, such as 250ms or 3reads.
        const auto duration = parseDuration(words[2]);
        if (!bits || !duration) {
            return {error("raise BITS DURATION")};
        }
        found = onZnt([&](ZntCore& core, CameraControl& control) { core.raiseStatusBits(control, *bits, *duration); }) ||
                onPlv([&](PlvCore& core, CameraControl& control) { core.raiseStatusBits(control, *bits, *duration); });
    }
    // This is checked before `refused`: either the camera has no core of either kind, or no branch
    // above took the command.
    if (!found) {
        return {error(command + " needs a core that takes it")};
    }
    if (refused) {
        return {error(command + ": not for this core: " + *refused)};
    }
    return {ok()};
}

} // namespace sim

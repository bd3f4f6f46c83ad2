/*
 * Converts between fault kinds and the textual fault names that command-line and control input
 * use. parseFault splits "name" or "name:number", looks the name up in the table, and fills in the
 * field that kind uses, applying defaults or refusing a missing or unwanted argument. toString
 * goes the other way through the same table.
 */
#include "tests/sim/Fault.h"

#include <charconv>

namespace sim {

namespace {

struct FaultName {
    FaultKind kind;
    const char* name;
};

// The one table of fault names, used by both directions, so a name changes in one place only.
const FaultName FAULT_NAMES[] = {
    {FaultKind::None, "none"},
    {FaultKind::NoAnswer, "noanswer"},
    {FaultKind::Partial, "partial"},
    {FaultKind::BadChecksum, "badchecksum"},
    {FaultKind::BadSync, "badsync"},
    {FaultKind::LateOldId, "lateoldid"},
    {FaultKind::OtherAddress, "otheraddress"},
    {FaultKind::ErrorStatus, "status"},
    {FaultKind::Delay, "delay"},
    {FaultKind::HangUp, "hangup"},
    {FaultKind::ShortReply, "short"},
};

// Decimal, or hexadecimal after "0x"; the whole text must be a number.
std::optional<uint64_t> parseNumber(const std::string& text) {
    int base = 10;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // Hexadecimal needs at least one digit after the prefix; plain "0x" parses as decimal and
    // fails, since the 'x' is left over.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value, base);
    // Fails on an empty text, on overflow of uint64_t, or on trailing characters; for example,
    // "0x1F" gives 31 and "12ab" fails.
    if (ec != std::errc() || ptr != end || begin == end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// A kind not in the table gives "unknown" rather than an empty string.
std::string toString(FaultKind kind) {
    for (const auto& entry : FAULT_NAMES) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "unknown";
}

std::optional<Fault> parseFault(const std::string& text) {
    // Without a colon, the whole text is the name and there is no argument.
    const auto colon = text.find(':');
    const std::string name = text.substr(0, colon);
    std::optional<uint64_t> argument;
    if (colon != std::string::npos) {
        // An argument that is present but not a number makes the whole fault invalid, whatever the
        // name.
        argument = parseNumber(text.substr(colon + 1));
        if (!argument) {
            return std::nullopt;
        }
    }
    // A bare "notready" is built by Fault::notReady(), since that name has no row in the table.
    if (name == "notready" && !argument) {
        return Fault::notReady();
    }
    for (const auto& entry : FAULT_NAMES) {
        if (name != entry.name) {
            continue;
        }
        Fault fault;
        fault.kind = entry.kind;
        switch (entry.kind) {
        case FaultKind::Partial:
            // Defaults: partial keeps 4 bytes, short keeps 0, and otheraddress shifts the address
            // by 4.
            fault.bytes = argument.value_or(4);
            break;
        case FaultKind::ShortReply:
            fault.bytes = argument.value_or(0);
            break;
        case FaultKind::OtherAddress:
            fault.addressOffset = static_cast<uint32_t>(argument.value_or(4));
            break;
        case FaultKind::ErrorStatus:
            // A status must be given and fit in one byte, so "status:256" is refused.
            if (!argument || *argument > 0xFF) {
                return std::nullopt;
            }
            fault.status = static_cast<uint8_t>(*argument);
            break;
        case FaultKind::Delay:
            if (!argument) {
                return std::nullopt;
            }
            // The delay argument is taken as milliseconds.
            fault.delay = std::chrono::milliseconds(*argument);
            break;
        default:
            // Every other kind takes no argument, so for example "hangup:1" is refused.
            if (argument) {
                return std::nullopt;
            }
            break;
        }
        return fault;
    }
    return std::nullopt;
}

} // namespace sim

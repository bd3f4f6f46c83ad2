#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sim {

struct ReceivedFrame;

// What the camera does to one exchange instead of answering it normally.
enum class FaultKind {
    None,         // answer normally
    NoAnswer,     // send nothing
    Partial,      // send only the first `bytes` bytes of the answer
    BadChecksum,  // last byte of the answer off by one
    BadSync,      // high nibble of byte 0 is 0xB instead of 0xA
    LateOldId,    // first an answer with the previous packet id, then the right answer
    OtherAddress, // answer for address + `addressOffset`
    ErrorStatus,  // answer with `status` and no payload; the request is not carried out
    Delay,        // answer normally after `delay`
    HangUp,       // close the master instead of answering (the link sees a lost device)
    ShortReply,   // answer OK with at most `bytes` payload bytes; a file read moves on only by those
};

struct Fault {
    FaultKind kind = FaultKind::None;
    size_t bytes = 4;                 // Partial: bytes sent; ShortReply: payload bytes at most
    uint32_t addressOffset = 4;       // OtherAddress
    uint8_t status = 1;               // ErrorStatus: a status code 1..11 (or anything, to test the host)
    std::chrono::nanoseconds delay{}; // Delay
    // Transmission faults (NoAnswer, Partial, BadChecksum, BadSync, LateOldId, OtherAddress,
    // Delay) lose or spoil only the answer: the request has been carried out unless this is
    // false. ErrorStatus and HangUp never carry it out.
    bool executed = true;

    static Fault none() { return {}; }
    static Fault noAnswer() { return {.kind = FaultKind::NoAnswer}; }
    static Fault partial(size_t bytes = 4) { return {.kind = FaultKind::Partial, .bytes = bytes}; }
    static Fault badChecksum() { return {.kind = FaultKind::BadChecksum}; }
    static Fault badSync() { return {.kind = FaultKind::BadSync}; }
    static Fault lateOldId() { return {.kind = FaultKind::LateOldId}; }
    static Fault otherAddress(uint32_t offset = 4) { return {.kind = FaultKind::OtherAddress, .addressOffset = offset}; }
    static Fault errorStatus(uint8_t status) { return {.kind = FaultKind::ErrorStatus, .status = status}; }
    static Fault notReady() { return errorStatus(1); } // "CAMERA NOT READY"
    static Fault delayed(std::chrono::nanoseconds delay) { return {.kind = FaultKind::Delay, .delay = delay}; }
    static Fault hangUp() { return {.kind = FaultKind::HangUp}; }
    static Fault shortReply(size_t bytes) { return {.kind = FaultKind::ShortReply, .bytes = bytes}; }
    static Fault emptyReply() { return shortReply(0); }
};

// A fault applied to every exchange that matches. Matching exchanges are counted from 0;
// the fault hits match number skipFirst, then every everyNth one after it, at most `limit`
// times (0: no limit). Empty filters match everything.
struct FaultRule {
    Fault fault;
    std::optional<uint8_t> command;                    // request command code, e.g. 0x81
    std::optional<uint32_t> firstAddress;              // address field within
    std::optional<uint32_t> lastAddress;               // [firstAddress, lastAddress]
    // Extra filter, empty for none; runs on the camera's thread with the camera locked,
    // so it must not call the camera.
    std::function<bool(const ReceivedFrame&)> matches = {};
    uint32_t skipFirst = 0;
    uint32_t everyNth = 1; // 0 counts as 1
    uint32_t limit = 0;
};

// Text forms for the command line: "noanswer", "partial:5", "badchecksum", "badsync",
// "lateoldid", "otheraddress:16", "notready", "status:4", "delay:200" (ms), "hangup",
// "short:10" (short:0 or "short" for an empty reply), "none".
std::optional<Fault> parseFault(const std::string& text);
std::string toString(FaultKind kind);

} // namespace sim

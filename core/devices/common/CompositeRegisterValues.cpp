/*
 * Reads and writes the registers that pack two settings into one word. A read fetches the address
 * range through the device interface and checks that it is long enough. It then splits the data
 * into members, each wrapped as its own OK result. A write first asks membersWritable whether
 * every member holds a value, then packs the members into one register image and writes it at the
 * range's first address. toString reports only whether each member is valid, through
 * compositeValueString. Every device call gets a fresh ProgressTask.
 */
#include "core/devices/common/CompositeRegisterValues.h"

#include <array>
#include <initializer_list>

#include "core/Format.h"
#include "core/progress/ProgressTask.h"

namespace core {

namespace {

// Keeps bits 0-13 of a 16-bit half: a read of 0xC123 gives 0x0123, and a contrast of 0x4001 goes
// out as 0x0001.
constexpr uint16_t CONBRIGHT_MEMBER_MASK = 0x3FFF;

// The first member that holds an error (or nothing) refuses the write.
template <typename T>
VoidResult membersWritable(std::initializer_list<const ValueResult<T>*> members) {
    // Members are checked in list order, so a contrast error is reported even when brightness
    // fails too.
    for (const ValueResult<T>* member : members) {
        if (!member->isOk()) {
            return member->toVoidResult();
        }
        // An OK result that carries no value also refuses the write, with its own "no value"
        // detail.
        if (!member->hasValue()) {
            return VoidResult::createError("Invalid value!", "no value");
        }
    }
    return VoidResult::createOk();
}

} // namespace

ValueResult<Conbright> Conbright::read(connection::IDeviceInterface* device, const connection::AddressRange& range) {
    // The range is read as 16-bit halves: index 0 is contrast and index 1 is brightness.
    const auto halves = device->readTypedDataFromRange<uint16_t>(range, ProgressTask());
    if (!halves.isOk()) {
        return ValueResult<Conbright>::createFromError(halves);
    }
    // Fewer than two halves cannot fill both members; any halves after the second are ignored.
    if (halves.getValue().size() < 2) {
        return ValueResult<Conbright>::createError("Invalid value!", "register shorter than one word");
    }
    Conbright value;
    value.contrast = ValueResult<uint32_t>(halves.getValue()[0] & CONBRIGHT_MEMBER_MASK);
    value.brightness = ValueResult<uint32_t>(halves.getValue()[1] & CONBRIGHT_MEMBER_MASK);
    return value;
}

VoidResult Conbright::write(connection::IDeviceInterface* device, const connection::AddressRange& range,
                            const Conbright& value) {
    if (const VoidResult writable = membersWritable({&value.contrast, &value.brightness}); !writable.isOk()) {
        return writable;
    }
    // Both members were proven to hold values above, and masking sends bits 14-15 of each half as
    // 0.
    const std::array<uint16_t, 2> halves = {static_cast<uint16_t>(value.contrast.getValue() & CONBRIGHT_MEMBER_MASK),
                                            static_cast<uint16_t>(value.brightness.getValue() & CONBRIGHT_MEMBER_MASK)};
    // Both halves are written from range.firstAddress; the length of the range is not used on
    // write.
    return device->writeTypedData<uint16_t>(halves, range.firstAddress, ProgressTask());
}

std::string Conbright::toString(const Conbright& value) {
    return compositeValueString({{"contrast", value.contrast.toVoidResult()},
                                 {"brightness", value.brightness.toVoidResult()}});
}

ValueResult<ImageFlip> ImageFlip::read(connection::IDeviceInterface* device, const connection::AddressRange& range) {
    // Read as 32-bit words, of which only the first is decoded.
    const auto words = device->readTypedDataFromRange<uint32_t>(range, ProgressTask());
    if (!words.isOk()) {
        return ValueResult<ImageFlip>::createFromError(words);
    }
    if (words.getValue().empty()) {
        return ValueResult<ImageFlip>::createError("Invalid value!", "register shorter than one word");
    }
    const uint32_t word = words.getValue()[0];
    ImageFlip value;
    // A word of 3 sets both flips; a word of 2 sets only the horizontal flip; bits 2-31 are
    // ignored.
    value.flipImageVertically = ValueResult<bool>((word & 1u) != 0);
    value.flipImageHorizontally = ValueResult<bool>((word & 2u) != 0);
    return value;
}

VoidResult ImageFlip::write(connection::IDeviceInterface* device, const connection::AddressRange& range,
                            const ImageFlip& value) {
    if (const VoidResult writable = membersWritable({&value.flipImageVertically, &value.flipImageHorizontally});
        !writable.isOk()) {
        return writable;
    }
    // The flags use distinct bits, so the sum equals a bitwise OR: vertical false and horizontal
    // true give 2.
    const std::array<uint32_t, 1> word = {(value.flipImageVertically.getValue() ? 1u : 0u) +
                                          (value.flipImageHorizontally.getValue() ? 2u : 0u)};
    return device->writeTypedData<uint32_t>(word, range.firstAddress, ProgressTask());
}

std::string ImageFlip::toString(const ImageFlip& value) {
    return compositeValueString({{"flipImageVertically", value.flipImageVertically.toVoidResult()},
                                 {"flipImageHorizontally", value.flipImageHorizontally.toVoidResult()}});
}

// Lines follow the order of the pairs, so callers choose the order of the report.
std::string compositeValueString(const std::vector<std::pair<std::string, VoidResult>>& members) {
    std::vector<std::string> lines;
    for (const auto& [label, result] : members) {
        lines.push_back(utils::format("{} {}", label, result.isOk() ? "OK" : "Err"));
    }
    return utils::joinStringVector(lines, "\n");
}

} // namespace core

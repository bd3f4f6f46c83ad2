#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "core/Format.h"
#include "core/ValueResult.h"
#include "core/connection/AddressRange.h"
#include "core/connection/IDeviceInterface.h"
#include "core/devices/common/DeviceEnums.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/plv1280/EnumerationsPlv1280.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"

// An enumerated PLV1280 setting: the item's code sits in the low bits of one
// 32-bit register, the rest of the word belongs to the core and is kept on write.
namespace core {

// The register bits that hold E's code. Every code of E's table fits in it.
template <typename E>
struct EnumRegisterMaskPlv1280;

template <> struct EnumRegisterMaskPlv1280<PluginPlv1280> { static constexpr uint32_t VALUE = 0xF; };
template <> struct EnumRegisterMaskPlv1280<ImageGeneratorPlv1280> { static constexpr uint32_t VALUE = 0x7; };
template <> struct EnumRegisterMaskPlv1280<Framerate> { static constexpr uint32_t VALUE = 0x3; };
template <> struct EnumRegisterMaskPlv1280<VideoFormat> { static constexpr uint32_t VALUE = 0x3; };
template <> struct EnumRegisterMaskPlv1280<ShutterUpdateModePlv1280> { static constexpr uint32_t VALUE = 0x3; };
template <> struct EnumRegisterMaskPlv1280<InternalShutterState> { static constexpr uint32_t VALUE = 0x1; };
template <> struct EnumRegisterMaskPlv1280<BaudratePlv1280> { static constexpr uint32_t VALUE = 0x3; };
template <> struct EnumRegisterMaskPlv1280<SensorCintPlv1280> { static constexpr uint32_t VALUE = 0x7; };
template <> struct EnumRegisterMaskPlv1280<BolometerConfigurationSelectPlv1280> { static constexpr uint32_t VALUE = 0x1; };
template <> struct EnumRegisterMaskPlv1280<ImageEqualizationTypePlv1280> { static constexpr uint32_t VALUE = 0x1; };

// The masked code, not shifted: "Unknown enum value!" with the code as the detail
// when no item has it; a failed read passes on unchanged, kind code included.
template <typename E>
std::function<ValueResult<typename E::Item>(connection::IDeviceInterface*)> makeEnumRegisterReaderPlv1280(
    const connection::AddressRange& range, const std::map<uint32_t, typename E::Item>& items) {
    using Item = typename E::Item;
    return [range, items](connection::IDeviceInterface* device) -> ValueResult<Item> {
        const ValueResult<unsigned int> word = PropertiesPlv1280::readRegister(device, range);
        if (!word.isOk()) {
            return ValueResult<Item>::createFromError(word);
        }
        const uint32_t code = word.getValue() & EnumRegisterMaskPlv1280<E>::VALUE;
        const auto found = items.find(code);
        if (found == items.end()) {
            return ValueResult<Item>::createError("Unknown enum value!", utils::format("{}", code));
        }
        return found->second;
    };
}

// Reads the word and writes it back with the item's code in the masked bits. An
// item without a code touches nothing; neither does a failed read.
template <typename E>
std::function<VoidResult(connection::IDeviceInterface*, const typename E::Item&)> makeEnumRegisterWriterPlv1280(
    const connection::AddressRange& range, const std::map<typename E::Item, uint32_t>& codes) {
    using Item = typename E::Item;
    return [range, codes](connection::IDeviceInterface* device, const Item& item) -> VoidResult {
        const auto found = codes.find(item);
        if (found == codes.end()) {
            return VoidResult::createError("Value is not valid for this device!",
                                           utils::format("value: {}", enumItemNumber(item)), nullptr);
        }
        const ValueResult<unsigned int> old = PropertiesPlv1280::readRegister(device, range);
        if (!old.isOk()) {
            return old.toVoidResult();
        }
        constexpr uint32_t mask = EnumRegisterMaskPlv1280<E>::VALUE;
        return PropertiesPlv1280::writeRegister(device, range, (old.getValue() & ~mask) | (found->second & mask));
    };
}

} // namespace core

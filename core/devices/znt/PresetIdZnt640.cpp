/*
 * Converts a PresetId to and from the ZNT640's 32-bit preset word. Each of the four fields maps to
 * a device code through its own code table, and the word is those codes ORed together, so each
 * table's codes must already sit in their own bits. Decoding hands the whole word to each table
 * and stops at the first field that fails.
 */
#include "core/devices/znt/PresetIdZnt640.h"

#include "core/devices/common/EnumLookup.h"
#include "core/devices/znt/DeviceCodesZnt640.h"

namespace core {

namespace {

// Empty when the item has no entry in the table's ALL_ITEMS, which is the case
// encodePresetIdZnt640 turns into an error.
template <typename Codes>
std::optional<uint32_t> codeOf(typename Codes::Item item) {
    return findEnumDeviceValue(Codes::ALL_ITEMS, item);
}

} // namespace

ValueResult<uint32_t> encodePresetIdZnt640(const PresetId& id) {
    const auto range = codeOf<RangeZnt640>(id.range);
    const auto lens = codeOf<LensZnt640>(id.lens);
    const auto version = codeOf<PresetVersionZnt640>(id.presetVersion);
    const auto variant = codeOf<LensVariantZnt640>(id.lensVariant);
    // The error names the rejected item by its enum number, not by its text.
    const auto unlisted = [](auto item) {
        return ValueResult<uint32_t>::createError("Value out of range!", utils::format("value: {}", enumItemNumber(item)),
                                                  nullptr);
    };
    // Checked in the order range, lens, preset version, lens variant, so only the first unlisted
    // field is reported.
    if (!range) {
        return unlisted(id.range);
    }
    if (!lens) {
        return unlisted(id.lens);
    }
    if (!version) {
        return unlisted(id.presetVersion);
    }
    if (!variant) {
        return unlisted(id.lensVariant);
    }
    // ORing is lossless only while the four tables' codes occupy disjoint bits; overlapping codes
    // would merge into another field's value.
    return *range | *lens | *version | *variant;
}

// Fields are assigned only after all four lookups succeed, so a failure never returns a partly
// filled id.
ValueResult<PresetId> decodePresetIdZnt640(uint32_t word) {
    PresetId id;
    const auto range = RangeZnt640::getFromDeviceValue(word);
    if (!range.isOk()) {
        return ValueResult<PresetId>::createFromError(range);
    }
    const auto lens = LensZnt640::getFromDeviceValue(word);
    if (!lens.isOk()) {
        return ValueResult<PresetId>::createFromError(lens);
    }
    const auto variant = LensVariantZnt640::getFromDeviceValue(word);
    if (!variant.isOk()) {
        return ValueResult<PresetId>::createFromError(variant);
    }
    const auto version = PresetVersionZnt640::getFromDeviceValue(word);
    if (!version.isOk()) {
        return ValueResult<PresetId>::createFromError(version);
    }
    id.range = range.getValue();
    id.lens = lens.getValue();
    id.lensVariant = variant.getValue();
    id.presetVersion = version.getValue();
    return id;
}

} // namespace core

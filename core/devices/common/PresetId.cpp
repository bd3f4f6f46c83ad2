/*
 * Formats a PresetId as text for messages.
 */
#include "core/devices/common/PresetId.h"

#include "core/Format.h"
#include "core/devices/common/EnumLookup.h"

namespace core {

std::string PresetId::toString() const {
    // Uses display texts and falls back to the item's number, so an unlisted lens such as 99
    // prints as "Lens 99".
    return utils::format("Lens {}, Range {}, LensVariant {}, version {}",
                         enumDisplayTextOrNumber(Lens::ALL_ITEMS, lens), enumDisplayTextOrNumber(Range::ALL_ITEMS, range),
                         enumDisplayTextOrNumber(LensVariant::ALL_ITEMS, lensVariant),
                         enumDisplayTextOrNumber(PresetVersion::ALL_ITEMS, presetVersion));
}

} // namespace core

#pragma once

#include <cstdint>

#include "core/ValueResult.h"
#include "core/connection/AddressRange.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/StatusPlv1280.h"
#include "core/properties/Properties.h"

namespace core {

// One 32-bit status register read through the caller's exclusive transaction and
// kept as read; a read error is returned unchanged.
template <typename Word>
ValueResult<Word> readPlvWord(const Properties::ConnectionExclusiveTransaction& transaction,
                              const connection::AddressRange& range) {
    const auto word = transaction.readData<uint32_t>(range.firstAddress, 1);
    if (!word.isOk()) {
        return ValueResult<Word>::createFromError(word);
    }
    return Word(word.getValue().at(0));
}

inline ValueResult<StatusPlv1280> readPlvStatus(const Properties::ConnectionExclusiveTransaction& transaction) {
    return readPlvWord<StatusPlv1280>(transaction, connection::MemorySpacePlv1280::STATUS);
}

} // namespace core

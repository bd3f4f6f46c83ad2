#pragma once

#include "core/Logging.h"

namespace core::connection {

// Sets the plug-in's logging up on the host's filter object, once per load of the library.
// Boost.Log is one shared library for host and plug-in, so the host's console sink already
// writes the plug-in's records: the plug-in adds none of its own. Without a host (null) it
// sets up its own filter object and sink, and the library then stays loaded for good,
// since that sink holds its code.
void attachPluginLogging(logging::ChannelFilters* filters);

// Takes the plug-in's filter refresh back from the filter object, so that a later level
// change calls nothing of the unloaded code. Runs when the library is unloaded (the hook
// is in NorvaneExport.cpp).
void detachPluginLogging();

} // namespace core::connection

// The one name the host resolves: a data symbol in the section "boostdll" that holds
// the address of the factory.
#include <boost/dll/alias.hpp>

#include "plugins/norvane/Norvane.h"
#include "plugins/norvane/NorvaneLogging.h"

BOOST_DLL_ALIAS(core::connection::Norvane::create, create)

namespace {

// The library's unload hook. Only the shared library has it: where the plug-in's code is
// linked into a program, nothing is ever unloaded.
struct UnloadHook {
    ~UnloadHook() { core::connection::detachPluginLogging(); }
};
const UnloadHook unloadHook;

} // namespace

// The one name the host resolves: a data symbol in the section "boostdll" that holds
// the address of the factory.
#include <boost/dll/alias.hpp>

#include "plugins/norvane/Norvane.h"

BOOST_DLL_ALIAS(core::connection::Norvane::create, create)

#include "core/target/PalettesManagerZnt.h"

#if __has_include("core/devices/znt/PropertiesZnt640V2.h")
#include "core/devices/znt/PropertiesZnt640V2.h"
#endif

namespace core {

// The camera models' caches are built once, here.
template class PalettesManagerZnt<PropertiesZnt640>;
template class PalettesManagerZnt<PropertiesPlv1280>;
#if __has_include("core/devices/znt/PropertiesZnt640V2.h")
template class PalettesManagerZnt<PropertiesZnt640V2>;
#endif

} // namespace core

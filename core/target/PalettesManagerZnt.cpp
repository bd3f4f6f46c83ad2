#include "core/target/PalettesManagerZnt.h"

#include "core/devices/znt/PropertiesZnt640V2.h"

namespace core {

// The camera models' caches are built once, here.
template class PalettesManagerZnt<PropertiesZnt640>;
template class PalettesManagerZnt<PropertiesPlv1280>;
template class PalettesManagerZnt<PropertiesZnt640V2>;

} // namespace core

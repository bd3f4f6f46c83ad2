#include "core/target/PalettesManagerZnt.h"

namespace core {

// The camera models' caches are built once, here.
template class PalettesManagerZnt<PropertiesZnt640>;
template class PalettesManagerZnt<PropertiesPlv1280>;

} // namespace core

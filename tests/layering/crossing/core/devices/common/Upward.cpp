// The common folder may include neither model.
#include "core/devices/plv1280/StatusPlv1280.h"

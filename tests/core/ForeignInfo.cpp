// Built into a separate shared object: hands out errors that point at its own
// copies of the device-error constants, as the GigE plug-in's link does.
#include "core/Result.h"

extern "C" __attribute__((visibility("default"))) void foreignNoResponse(core::VoidResult* out,
                                                                          const void** infoAddress) {
    *out = core::VoidResult::createError("Unable to read!", "timeout", &core::connection::INFO_NO_RESPONSE);
    *infoAddress = &core::connection::INFO_NO_RESPONSE;
}

#include "plugins/norvane/NorvaneLogging.h"

#include <mutex>

#include <dlfcn.h>

namespace core::connection {

namespace {

std::once_flag attached;
bool attachedToHost = false;

// Keeps this library mapped until the process ends.
void pinLibrary() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&pinLibrary), &info) != 0 && info.dli_fname != nullptr) {
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

} // namespace

void attachPluginLogging(logging::ChannelFilters* filters) {
    std::call_once(attached, [filters] {
        if (filters == nullptr) {
            logging::initLogging(nullptr);
            pinLibrary();
            return;
        }
        logging::channelFilters = filters;
        filters->addCallback(&logging::applyFilters);
        logging::applyFilters();
        // The host set up its sink before it handed over its filters; this copy's
        // gate opens with it.
        logging::detail::recordsEnabled.store(true, std::memory_order_release);
        attachedToHost = true;
    });
}

void detachPluginLogging() {
    if (!attachedToHost || logging::channelFilters == nullptr) {
        return;
    }
    // Nothing of this copy sits in the logging core: its records go through the host's
    // sink, filtered there, so taking the refresh back is all.
    logging::releaseLogging();
    attachedToHost = false;
}

} // namespace core::connection

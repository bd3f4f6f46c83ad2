#include "plugins/norvane/NorvaneLogging.h"

#include <mutex>

#include <dlfcn.h>

#include <boost/log/core.hpp>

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

// The unload hook.
struct Detacher {
    ~Detacher() { detachPluginLogging(); }
};
Detacher detacher;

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
        attachedToHost = true;
    });
}

void detachPluginLogging() {
    if (!attachedToHost || logging::channelFilters == nullptr) {
        return;
    }
    logging::releaseLogging();
    // The core's filter was made here; the host's refresh replaces it while this code is loaded.
    boost::log::core::get()->reset_filter();
    logging::channelFilters->notifyCallbacks();
    attachedToHost = false;
}

} // namespace core::connection

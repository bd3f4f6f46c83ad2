#include "plugins/norvane/NorvaneLogging.h"

#include <mutex>

#include <dlfcn.h>

#include <boost/log/core.hpp>

namespace core::connection {

namespace {

std::once_flag attached;
bool attachedToHost = false;
// Held so that the core outlives the unload hook, also when the process exits with the library loaded.
boost::shared_ptr<boost::log::core> loggingCore;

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
        loggingCore = boost::log::core::get();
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
    logging::releaseLogging();
    // The core's filter was made here; the host's refresh replaces it while this code is loaded.
    loggingCore->reset_filter();
    logging::channelFilters->notifyCallbacks();
    attachedToHost = false;
    loggingCore.reset();
}

} // namespace core::connection

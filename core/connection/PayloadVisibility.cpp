/*
 * Tracks, per thread, whether a secret exchange is running. Nested scopes can only add secrecy,
 * and each destructor restores the enclosing state.
 */
#include "core/connection/PayloadVisibility.h"

namespace core::connection {

namespace {
thread_local bool t_secret = false;
} // namespace

SecretPayloadScope::SecretPayloadScope(PayloadVisibility visibility) : m_previous(t_secret) {
    // A VISIBLE scope inside a SECRET one keeps the exchange secret.
    t_secret = t_secret || visibility == PayloadVisibility::SECRET;
}

SecretPayloadScope::~SecretPayloadScope() {
    t_secret = m_previous;
}

bool isPayloadSecret() {
    return t_secret;
}

} // namespace core::connection

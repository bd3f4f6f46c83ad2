#pragma once

namespace core::connection {

// Whether a request's payload may appear in the log. Secret payloads (passwords,
// keys) are logged as header and length only, on every layer they pass.
enum class PayloadVisibility { VISIBLE, SECRET };

// Marks the calling thread's exchange as secret while alive. Links run their I/O
// on the caller's thread, so every line the exchange logs, down to the link's
// drained bytes, can ask isPayloadSecret(). Scopes nest; a VISIBLE scope inside
// a secret one keeps it secret.
class SecretPayloadScope {
public:
    explicit SecretPayloadScope(PayloadVisibility visibility);
    ~SecretPayloadScope();
    SecretPayloadScope(const SecretPayloadScope&) = delete;
    SecretPayloadScope& operator=(const SecretPayloadScope&) = delete;

private:
    bool m_previous;
};

// True inside a secret exchange on this thread.
bool isPayloadSecret();

} // namespace core::connection

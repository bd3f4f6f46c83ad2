#pragma once

namespace core::connection {

// Whether a request's payload may appear in the log. Secret payloads (passwords,
// keys) are logged as header and length only, on every layer they pass.
enum class PayloadVisibility { VISIBLE, SECRET };

} // namespace core::connection

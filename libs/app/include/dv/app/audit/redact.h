#pragma once
// What of an audit entry's detail is shown: the values of sensitive keys are
// hidden, whatever their type.
#include <string>
#include <string_view>

namespace dv::audit {

inline constexpr std::string_view kHidden = "[hidden]";

// True for a key whose value is not shown: one of its parts (split at "-",
// "." and "_", ASCII letters lower-cased) is pin, otp, key, hash, salt,
// token, passwd, secret or password; or it contains password or passphrase.
bool is_sensitive_key(std::string_view key);

// The detail text with every sensitive member's value replaced by "[hidden]",
// as compact JSON with object keys in byte order; "{}" for a text that is not
// one JSON value (white space around it allowed).
std::string redact_detail(std::string_view detail);

}  // namespace dv::audit

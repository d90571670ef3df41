/*
 * Turns the program's error values into text and into the ApiError that is sent out as JSON.
 * Storage, domain and crypto errors convert through the ApiError constructors, which hand over to
 * the matching *_to_api function; that function chooses the code and takes its message from
 * display or from the error's bare text. A StoreError may wrap a DomainError, and both its display
 * and its conversion then pass the work on to the domain versions. The functions keep no state, so
 * they may be called in any order.
 */
#include <string>

#include "dv/core/api_error.h"
#include "dv/core/crypto_error.h"
#include "dv/core/json/writer.h"
#include "dv/core/store_error.h"

namespace dv {

// The spelling written under "code" in the JSON, so changing one changes what receivers must
// match. The switch has no default, which lets a compiler warn about an enumerator without a case;
// the return after it serves values outside the enum.
std::string_view error_code_wire(ErrorCode code) {
  switch (code) {
    case ErrorCode::Unauthenticated: return "unauthenticated";
    case ErrorCode::Locked: return "locked";
    case ErrorCode::Forbidden: return "forbidden";
    case ErrorCode::NotFound: return "not_found";
    case ErrorCode::Conflict: return "conflict";
    case ErrorCode::Validation: return "validation";
    case ErrorCode::Internal: return "internal";
  }
  return "internal";
}

std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::Unauthenticated: return "Unauthenticated";
    case ErrorCode::Locked: return "Locked";
    case ErrorCode::Forbidden: return "Forbidden";
    case ErrorCode::NotFound: return "NotFound";
    case ErrorCode::Conflict: return "Conflict";
    case ErrorCode::Validation: return "Validation";
    case ErrorCode::Internal: return "Internal";
  }
  return "Internal";
}

// These constructors let DV_TRY pass a lower layer's error out of a function that returns
// ApiError, with no conversion at the call.
ApiError::ApiError(const StoreError& e) : ApiError(store_error_to_api(e)) {}
ApiError::ApiError(const DomainError& e) : ApiError(domain_error_to_api(e)) {}
ApiError::ApiError(const CryptoError& e) : ApiError(crypto_error_to_api(e)) {}

// Gives an object such as {"code":"not_found","message":"sample not found"}, with the keys in that
// order.
std::string api_error_to_json(const ApiError& e) {
  json::Writer w;
  w.begin_object();
  w.key("code").string(error_code_wire(e.code));
  w.key("message").string(e.message);
  w.end_object();
  return w.take();
}

std::string io_error_text(const std::error_code& ec) {
  // Only these two categories carry operating system numbers, so only they get the suffix, as in
  // "No such file or directory (os error 2)" on Linux. Another category's number would mislead
  // there.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  }
  return ec.message();
}

ApiError io_error_to_api(const std::error_code& ec) { return ApiError::internal(io_error_text(ec)); }

std::string display(const DomainError& e) {
  using K = DomainError::Kind;
  switch (e.kind) {
    case K::InvalidId: return "invalid id";
    case K::InvalidAmount: return "invalid amount: " + e.text;
    case K::Invalid: return "invalid input: " + e.text;
    case K::Transition: return "transition not allowed: " + e.text + " -> " + e.to;
    case K::Formula: return "formula error: " + e.text;
  }
  return {};
}

// Shows the kind and its fields in a constructor-like form, where display gives a sentence: a
// Transition reads Transition { from: "a", to: "b" } here and "transition not allowed: a -> b"
// there.
std::string debug_string(const DomainError& e) {
  using K = DomainError::Kind;
  switch (e.kind) {
    case K::InvalidId: return "InvalidId";
    case K::InvalidAmount: return "InvalidAmount(\"" + e.text + "\")";
    case K::Invalid: return "Invalid(\"" + e.text + "\")";
    case K::Transition: return "Transition { from: \"" + e.text + "\", to: \"" + e.to + "\" }";
    case K::Formula: return "Formula(\"" + e.text + "\")";
  }
  return {};
}

std::string display(const StoreError& e) {
  using K = StoreError::Kind;
  switch (e.kind) {
    case K::Sqlite: return "database: " + e.text;
    case K::WrongKey: return "wrong database key or not a Dunmara Veyl database";
    case K::NotFound: return "not found: " + e.text;
    case K::Conflict: return "record was changed by someone else; reload and try again";
    case K::Integrity: return "integrity check failed: " + e.text;
    case K::EncryptionUnavailable: return "database encryption (SQLCipher) is not available in this build";
    // A StoreError made from a DomainError leaves its own text empty; the wording has to come from
    // the payload.
    case K::Domain: return display(e.domain);
    case K::Json: return "json: " + e.text;
    case K::BackupImage: return "backup image: " + e.text;
  }
  return {};
}

ApiError store_error_to_api(const StoreError& e) {
  using K = StoreError::Kind;
  switch (e.kind) {
    case K::Sqlite:
      // Any uniqueness failure reads as a taken code or number; the table and
      // column SQLite names mean nothing to the user.
      if (e.text.find("UNIQUE") != std::string::npos) {
        // The test goes by the message because StoreError does not keep SQLite's result code. It
        // depends on SQLite's upper-case wording, "UNIQUE constraint failed: …".
        return ApiError::validation("This code or number is already in use");
      }
      return ApiError::internal(display(e));
    // Built from the bare text, not from display, so "sample" becomes "sample not found" and not
    // "not found: sample".
    case K::NotFound: return ApiError::not_found(e.text + " not found");
    case K::Conflict: return {ErrorCode::Conflict, display(e)};
    case K::Domain: return domain_error_to_api(e.domain);
    // Wrong key, integrity, encryption, JSON and backup image failures end here. A kind added
    // later also becomes internal, without a compiler warning, unless it gets its own case.
    default: return ApiError::internal(display(e));
  }
}

ApiError domain_error_to_api(const DomainError& e) {
  using K = DomainError::Kind;
  switch (e.kind) {
    case K::InvalidAmount:
    case K::Invalid:
    // These kinds carry a message that stands by itself, so display's prefix, such as "invalid
    // input: ", is left off.
    case K::Formula: return ApiError::validation(e.text);
    // InvalidId has fixed wording and Transition needs both of its ends, so display puts these
    // together.
    default: return ApiError::validation(display(e));
  }
}

std::string display(const CryptoError& e) {
  using K = CryptoError::Kind;
  switch (e.kind) {
    case K::KeyStore: return "key store: " + e.text;
    case K::Decrypt: return "decryption failed (wrong key or tampered data)";
    case K::BadSignature: return "invalid signature";
    case K::BadKey: return "invalid key material";
    case K::Hash: return "password hashing: " + e.text;
    case K::Io: return "io: " + e.text;
  }
  return {};
}

ApiError crypto_error_to_api(const CryptoError& e) { return ApiError::internal(display(e)); }

std::string JsonError::display() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace dv

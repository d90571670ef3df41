#pragma once
// The one error record every command fails with.
#include <string>
#include <string_view>
#include <system_error>

namespace dv {

enum class ErrorCode { Unauthenticated, Locked, Forbidden, NotFound, Conflict, Validation, Internal };

// The code as the front end receives it ("not_found").
std::string_view error_code_wire(ErrorCode code);
// The member's name as log lines show it ("NotFound").
std::string_view error_code_name(ErrorCode code);

struct StoreError;
struct DomainError;
struct CryptoError;

struct ApiError {
  ErrorCode code;
  std::string message;

  ApiError(ErrorCode c, std::string m) : code(c), message(std::move(m)) {}
  // Lower-level errors convert on the way out of a command body, so that
  // DV_TRY can pass them on; each uses the one conversion of its kind.
  ApiError(const StoreError& e);   // NOLINT(google-explicit-constructor)
  ApiError(const DomainError& e);  // NOLINT(google-explicit-constructor)
  ApiError(const CryptoError& e);  // NOLINT(google-explicit-constructor)

  static ApiError validation(std::string m) { return {ErrorCode::Validation, std::move(m)}; }
  static ApiError internal(std::string m) { return {ErrorCode::Internal, std::move(m)}; }
  static ApiError not_found(std::string m) { return {ErrorCode::NotFound, std::move(m)}; }
  static ApiError forbidden(std::string m) { return {ErrorCode::Forbidden, std::move(m)}; }

  bool operator==(const ApiError&) const = default;
};

// {"code":"…","message":"…"} with code first.
std::string api_error_to_json(const ApiError& e);

// An I/O error becomes Internal with the system's text followed by
// " (os error N)".
ApiError io_error_to_api(const std::error_code& ec);
std::string io_error_text(const std::error_code& ec);

}  // namespace dv

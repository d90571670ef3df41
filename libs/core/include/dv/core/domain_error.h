#pragma once
// Failures of the pure domain rules.
#include <string>
#include <variant>

namespace dv {

struct DomainError {
  enum class Kind { InvalidId, InvalidAmount, Invalid, Transition, Formula };
  Kind kind;
  std::string text;  // payload of InvalidAmount, Invalid, Formula; `from` of Transition
  std::string to;    // `to` of Transition

  static DomainError invalid_id() { return {Kind::InvalidId, {}, {}}; }
  static DomainError invalid_amount(std::string t) { return {Kind::InvalidAmount, std::move(t), {}}; }
  static DomainError invalid(std::string t) { return {Kind::Invalid, std::move(t), {}}; }
  static DomainError transition(std::string from, std::string to) {
    return {Kind::Transition, std::move(from), std::move(to)};
  }
  static DomainError formula(std::string t) { return {Kind::Formula, std::move(t), {}}; }

  bool operator==(const DomainError&) const = default;
};

// "invalid input: …", "transition not allowed: a -> b", …
std::string display(const DomainError& e);
// Invalid("x") and the like, for diagnostics only.
std::string debug_string(const DomainError& e);

}  // namespace dv

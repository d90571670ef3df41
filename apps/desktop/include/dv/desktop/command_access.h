#pragma once
// What a command asks of its caller, stated in its row of the table:
//
//   signed_in          the frame checks the session of the "token" argument
//   needs(permission)  the frame checks the session and that one permission
//   no_session         the command takes no token
//   own_rules("…")     the body applies rules of its own (the owner only, a
//                      permission that depends on an argument, …), said in
//                      a few words
//
// A row with signed_in or needs(…) reads the key "token" before its own keys
// and hands its body the acting user; the session and permission checks run
// after the arguments are decoded and the boot check, before the body. Rows
// without a marker are areas whose bodies still check for themselves.
#include <cstdint>
#include <string_view>

#include "dv/domain/auth/permission.h"

namespace dv::desktop {

struct Access {
  enum class Kind : std::uint8_t { unstated, no_session, signed_in, permission, own_rules };
  Kind kind = Kind::unstated;
  auth::Permission permission{};  // for Kind::permission
  std::string_view rule{};        // for Kind::own_rules
};

struct NoSession {};
struct OwnRules {
  std::string_view rule;
};
struct SignedIn {};
struct Needs {
  auth::Permission permission;
};

inline constexpr NoSession no_session{};
inline constexpr SignedIn signed_in{};
constexpr OwnRules own_rules(std::string_view rule) { return {rule}; }
constexpr Needs needs(auth::Permission permission) { return {permission}; }

constexpr Access access_of(NoSession) { return {Access::Kind::no_session}; }
constexpr Access access_of(OwnRules r) { return {Access::Kind::own_rules, {}, r.rule}; }
constexpr Access access_of(SignedIn) { return {Access::Kind::signed_in}; }
constexpr Access access_of(Needs n) { return {Access::Kind::permission, n.permission}; }

}  // namespace dv::desktop

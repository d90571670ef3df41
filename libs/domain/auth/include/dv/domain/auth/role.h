#pragma once
// The four roles an account can hold, most senior first. The text form is the
// only one that leaves memory (JSON and the users table).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "dv/core/domain_error.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/codecs.h"
#include "dv/core/result.h"

namespace dv::auth {

// The code order is the seniority order.
enum class Role : std::uint8_t { admin, pathologist, technician, reception };

inline constexpr std::array<Role, 4> kAllRoles{Role::admin, Role::pathologist, Role::technician, Role::reception};

// "admin", "pathologist", "technician", "reception".
std::string_view role_name(Role role);

// Reads a role text the system stored itself: exact and case-sensitive,
// nothing trimmed. Anything else is Invalid("role " + text).
Result<Role, DomainError> parse_role(std::string_view text);

// Writes the roles as a JSON array of their texts.
void write_roles(json::Writer& w, std::span<const Role> roles);

// The four texts as the front end's union type "Role".
constexpr record::EnumNames<Role> declare_enum(record::Of<Role>) { return {"Role", role_name, kAllRoles.size()}; }

}  // namespace dv::auth

namespace dv::json {

// A JSON string equal to one of the four texts; anything else fails with the
// reader's unknown-variant message naming all four.
template <>
struct Decode<auth::Role> {
  static Status read(const Value& v, auth::Role& out);
};

}  // namespace dv::json

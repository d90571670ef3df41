/*
 * Covers the stored text of extra roles and the choice of a primary role from a ticked list.
 */
#include <gtest/gtest.h>

#include "dv/domain/auth/role_list.h"

namespace dv::auth {
namespace {

using R = Role;

TEST(ExtraRolesText, ReadsAndJoins) {
  EXPECT_EQ(parse_extra_roles("technician,reception"), (std::vector<R>{R::technician, R::reception}));
  EXPECT_EQ(parse_extra_roles(""), std::vector<R>{});
  EXPECT_EQ(parse_extra_roles(","), std::vector<R>{});
  EXPECT_EQ(parse_extra_roles(",pathologist,,"), std::vector<R>{R::pathologist});
  // The blank after the comma belongs to the second part and is not trimmed. The message therefore
  // has two blanks, one of its own and one from the text, and the valid first role is not
  // returned.
  EXPECT_EQ(parse_extra_roles("technician, reception"), std::unexpected(DomainError::invalid("role  reception")));
  EXPECT_EQ(parse_extra_roles("Technician"), std::unexpected(DomainError::invalid("role Technician")));

  EXPECT_EQ(join_extra_roles({}), "");
  const R two[] = {R::pathologist, R::technician};
  EXPECT_EQ(join_extra_roles(two), "pathologist,technician");
  EXPECT_EQ(parse_extra_roles(join_extra_roles(two)), std::vector<R>(std::begin(two), std::end(two)));
}

TEST(RolesFromList, MostSeniorBecomesPrimary) {
  struct Case {
    std::vector<R> ticked;
    RoleAssignment expected;
  };
  // Inputs are out of order or repeated on purpose. Technician, pathologist, reception must give
  // pathologist as primary, then technician and reception by seniority, while a ticked admin
  // leaves no extra roles.
  const Case cases[] = {
      {{R::reception, R::admin}, {R::admin, {}}},
      {{R::admin, R::pathologist, R::technician, R::reception}, {R::admin, {}}},
      {{R::technician, R::pathologist, R::reception}, {R::pathologist, {R::technician, R::reception}}},
      {{R::reception, R::technician}, {R::technician, {R::reception}}},
      {{R::reception, R::reception}, {R::reception, {}}},
      {{R::pathologist, R::pathologist}, {R::pathologist, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roles_from_list(c.ticked), c.expected) << join_extra_roles(c.ticked);
  }
  EXPECT_EQ(roles_from_list({}), std::unexpected(DomainError::invalid("choose at least one role")));
}

}  // namespace
}  // namespace dv::auth

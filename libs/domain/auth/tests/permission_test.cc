/*
 * Checks the compiled masks against a grant table written out by hand. The table has a row for
 * each permission and a letter for each role, so a wrong bit in a mask shows up under the names of
 * both. Further tests cover the union over extra roles and the order of the granted list.
 */
#include <gtest/gtest.h>

#include "dv/domain/auth/permission.h"

namespace dv::auth {
namespace {

using P = Permission;

// The grant table as the lab reads it: one row per permission code, columns
// admin, pathologist, technician, reception.
struct GrantRow {
  const char* name;
  const char* grants;  // "YYNY" = admin yes, pathologist yes, technician no, reception yes
};
// Row n must describe permission code n, because the test finds rows by code and not by name. A
// new permission needs its row at the matching place.
constexpr GrantRow kGrantTable[kPermissionCount] = {
    {"patients_read", "YYYY"},   {"patients_write", "YYNY"}, {"orders_write", "YYNY"},   {"samples_collect", "YYYY"},
    {"results_enter", "YYYN"},   {"results_verify", "YYYN"}, {"results_approve", "YYNN"}, {"reports_print", "YYYY"},
    {"billing_write", "YNNY"},   {"billing_refund", "YNNN"}, {"reports_finance", "YNNN"}, {"catalog_write", "YYNN"},
    {"qc_write", "YYYN"},        {"users_manage", "YNNN"},   {"settings_manage", "YNNN"}, {"backup_manage", "YNNN"},
    {"audit_read", "YYNN"},      {"analyzers_manage", "YNNN"},
};

TEST(Permission, NamesAndGrantsFollowTheTable) {
  for (std::size_t code = 0; code < kPermissionCount; ++code) {
    auto p = static_cast<P>(code);
    EXPECT_EQ(permission_name(p), kGrantTable[code].name);
    for (std::size_t r = 0; r < kAllRoles.size(); ++r) {
      // The letter's position is the role's index in kAllRoles. For patients_write, "YYNY" has N
      // at index 2, the technician, whose mask 0x010B9 leaves bit 1 clear.
      EXPECT_EQ(role_grants(kAllRoles[r], p), kGrantTable[code].grants[r] == 'Y')
          << kGrantTable[code].name << " for " << role_name(kAllRoles[r]);
    }
  }
}

TEST(Permission, MasksAreTheDocumentedOnes) {
  EXPECT_EQ(role_grant_mask(Role::admin), 0x3FFFFu);
  EXPECT_EQ(role_grant_mask(Role::pathologist), 0x118FFu);
  EXPECT_EQ(role_grant_mask(Role::technician), 0x010B9u);
  EXPECT_EQ(role_grant_mask(Role::reception), 0x0018Fu);
}

// Turns a list of permissions into their names, so that expected lists can be written as text.
std::vector<std::string_view> names(const std::vector<P>& ps) {
  std::vector<std::string_view> out;
  for (auto p : ps) out.push_back(permission_name(p));
  return out;
}

TEST(Permission, ExtraRolesAddTheirGrants) {
  struct Case {
    Role role;
    std::vector<Role> extra;
    P permission;
    bool granted;
  };
  // The first two cases differ only in the extra role, which alone brings the grant. Neither
  // reception nor technician has results_approve, so holding both does not give it.
  const Case cases[] = {
      {Role::technician, {}, P::patients_write, false},
      {Role::technician, {Role::reception}, P::patients_write, true},
      {Role::reception, {Role::technician}, P::results_enter, true},
      {Role::reception, {Role::technician}, P::results_approve, false},
      {Role::pathologist, {}, P::catalog_write, true},
      {Role::pathologist, {}, P::qc_write, true},
      {Role::pathologist, {}, P::audit_read, true},
      {Role::pathologist, {}, P::billing_write, false},
      {Role::pathologist, {}, P::reports_finance, false},
      {Role::pathologist, {}, P::users_manage, false},
      {Role::pathologist, {Role::technician, Role::reception}, P::billing_write, true},
      {Role::reception, {Role::reception, Role::reception}, P::results_enter, false},
      {Role::admin, {Role::reception}, P::analyzers_manage, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_permission(c.role, c.extra, c.permission), c.granted)
        << role_name(c.role) << " +" << c.extra.size() << " " << permission_name(c.permission);
  }
}

TEST(Permission, GrantedListIsInCodeOrder) {
  auto admin = granted_permissions(Role::admin, {});
  // Without this check, a list that is too short but starts correctly would pass the loop below.
  ASSERT_EQ(admin.size(), kPermissionCount);
  for (std::size_t i = 0; i < admin.size(); ++i) EXPECT_EQ(admin[i], static_cast<P>(i));
  // The admin mask already has all 18 bits set, so an extra role has nothing to add.
  EXPECT_EQ(granted_permissions(Role::admin, std::vector{Role::technician}), admin);

  const Role technician[] = {Role::technician};
  // 0x0018F | 0x010B9 is 0x011BF, which is bits 0 to 5, 7, 8 and 12: nine names. The two roles'
  // grants come out interleaved by code, not one role after the other.
  EXPECT_EQ(names(granted_permissions(Role::reception, technician)),
            (std::vector<std::string_view>{"patients_read", "patients_write", "orders_write", "samples_collect",
                                           "results_enter", "results_verify", "reports_print", "billing_write",
                                           "qc_write"}));

  // Repeating the primary role or another extra role changes nothing.
  const Role repeats[] = {Role::technician, Role::technician};
  EXPECT_EQ(granted_permissions(Role::technician, repeats), granted_permissions(Role::technician, {}));

  for (Role r : kAllRoles) {
    auto list = granted_permissions(r, {});
    ASSERT_FALSE(list.empty());
    // Code 0 is granted to all four roles, so it leads every list.
    EXPECT_EQ(list.front(), P::patients_read);
  }
}

}  // namespace
}  // namespace dv::auth

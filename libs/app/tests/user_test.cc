/*
 * These tests fix the exact JSON that users and sessions are written as, including member order.
 * Both start from one sample user, whose password hash and lockout fields are filled in so that a
 * leak of them would show up in the text.
 */
#include <gtest/gtest.h>

#include "dv/app/auth/user.h"

namespace dv::auth {
namespace {

User sample_user() {
  User u;
  u.id = *Uuid::parse("0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b");
  u.username = "dr.rao";
  u.display_name = "Dr \"Rao\"";
  u.role = Role::technician;
  u.extra_roles = {Role::reception};
  u.must_change_pw = true;
  u.qualification = "MD";
  u.version = 3;
  u.password_hash = "$argon2id$v=19$secret";
  u.failed_attempts = 4;
  u.locked_until = 99;
  return u;
}

TEST(UserJson, ThirteenFieldsInOrderAndNoSecrets) {
  json::Writer w;
  write_user(w, sample_user());
  // Comparing the whole text, not searching it, also proves that no further member is written.
  EXPECT_EQ(w.str(),
            R"({"id":"0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b","username":"dr.rao","display_name":"Dr \"Rao\"",)"
            R"("role":"technician","extra_roles":["reception"],"active":true,"must_change_pw":true,)"
            R"("qualification":"MD","registration_no":"","has_signature":false,"version":3,"is_owner":false,)"
            R"("last_login_at":null})");
  User seen = sample_user();
  seen.last_login_at = 1700000000123;
  json::Writer w2;
  write_user(w2, seen);
  // The closing brace in the pattern pins the time as the last member.
  EXPECT_NE(w2.str().find(R"("last_login_at":1700000000123})"), std::string::npos);
}

TEST(SessionJson, PermissionsComeFromTheUserRecord) {
  json::Writer w;
  // No permission list is passed in; the expected one follows from technician plus the extra role
  // reception.
  write_session(w, "ab12", sample_user(), "City Lab");
  const std::string text = w.str();
  EXPECT_TRUE(text.starts_with(R"({"token":"ab12","user":{"id":)")) << text;
  EXPECT_TRUE(text.ends_with(
      R"("permissions":["patients_read","patients_write","orders_write","samples_collect","results_enter",)"
      R"("results_verify","reports_print","billing_write","qc_write"],"lab_name":"City Lab"})"))
      << text;
}

}  // namespace
}  // namespace dv::auth

// Keeping staff accounts under the owner and last-admin rules.
#include "dv/app/auth/user_admin.h"

#include <gtest/gtest.h>

#include "dv/app/auth/session_check.h"
#include "dv/core/json/reader.h"
#include "services_fixture.h"

namespace dv::auth {
namespace {

using namespace app::testing;

UserInput input(std::string username, std::vector<Role> roles, std::optional<std::string> password = "first pass",
                bool active = true) {
  // The name, qualification and registration number carry outer spaces so that a successful save
  // also shows that they are trimmed. The display name becomes "Person".
  return UserInput{std::move(username), "  Person " + std::string(" "), std::move(roles), active, " MD ", " R-1 ",
                   std::move(password)};
}

// The cast for the rules below: the owner, a second admin without ownership, and a technician. The
// accounts come before the tokens because members initialise in order and signing in needs the
// stored row.
struct Users : ::testing::Test {
  ServiceState s;
  Uuid owner = s.add_user("owner", Role::admin, "password1", {}, /*owner=*/true);
  Uuid admin2 = s.add_user("admin2", Role::admin);
  Uuid tech = s.add_user("tech", Role::technician);
  std::string owner_token = s.sign_in("owner");
  std::string admin2_token = s.sign_in("admin2");
  std::string tech_token = s.sign_in("tech");

  std::int64_t version(const Uuid& id) {
    return s.count("SELECT version FROM users WHERE id = '" + id.to_string() + "'");
  }
  // Reads the version at the moment of the call, so every save made with it refers to the current
  // row. A test that wants a conflict has to build an older version by hand.
  std::optional<UserVersion> at(const Uuid& id) { return UserVersion{id, version(id)}; }
  User read(const Uuid& id) {
    auto g = s.lock();
    return get_user(g, id).value();
  }
};

TEST_F(Users, CreatingAnAccount) {
  // The roles arrive with reception first, yet technician becomes the main role and reception the
  // extra one: the main role is chosen by rank, not by position in the list.
  auto id = save_user(*s.app, admin2_token, std::nullopt,
                      input(" New.Tech ", {Role::reception, Role::technician}, "first pass", /*active=*/false));
  ASSERT_TRUE(id) << id.error().message;
  const User u = read(*Uuid::parse(*id));
  // The username is trimmed and put in lower case before it is stored, which also makes later
  // comparisons independent of case.
  EXPECT_EQ(u.username, "new.tech");
  EXPECT_EQ(u.display_name, "Person");
  EXPECT_EQ(u.role, Role::technician);
  EXPECT_EQ(u.extra_roles, std::vector<Role>{Role::reception});
  EXPECT_TRUE(u.active);  // a new account is always active
  // The password was chosen by the admin, so the new user has to replace it.
  EXPECT_TRUE(u.must_change_pw);
  EXPECT_FALSE(u.is_owner);
  EXPECT_EQ(u.qualification, "MD");
  EXPECT_EQ(u.registration_no, "R-1");
  EXPECT_EQ(s.one("SELECT created_by FROM users WHERE id = '" + *id + "'"), admin2.to_string());
  // The detail records the roles as stored after sorting out main and extra, and carries neither
  // the password nor the name.
  EXPECT_EQ(s.one("SELECT detail FROM audit_log WHERE action = 'users.create'"),
            R"({"extra_roles":["reception"],"role":"technician"})");
}

TEST_F(Users, CreateChecksInOrder) {
  struct Case {
    std::string token_of;
    UserInput in;
    ApiError expected;
  };
  auto blank_name = input("x.y", {Role::reception});
  blank_name.display_name = " \t ";
  // Apart from the rule under test the inputs are acceptable. The admin role is refused although
  // it stands second in the list, so the whole list is searched for it. "ab" and "seven77" are one
  // character short of their limits, and "TECH" clashes with the stored "tech" once it is in lower
  // case.
  const Case cases[] = {
      {"tech", input("abc", {Role::reception}), err(ErrorCode::Forbidden, "You don't have permission to do this")},
      {"admin2", blank_name, err(ErrorCode::Validation, "Name is required")},
      {"admin2", input("abc", {}), err(ErrorCode::Validation, "choose at least one role")},
      {"admin2", input("abc", {Role::technician, Role::admin}),
       err(ErrorCode::Forbidden, "Only the owner can add another admin")},
      {"admin2", input("ab", {Role::reception}), err(ErrorCode::Validation, "username: 3-32 letters, digits, . or _")},
      {"admin2", input("abc", {Role::reception}, std::nullopt), err(ErrorCode::Validation, "Password is required")},
      {"admin2", input("abc", {Role::reception}, "seven77"),
       err(ErrorCode::Validation, "password must be at least 8 characters")},
      {"admin2", input("TECH", {Role::reception}), err(ErrorCode::Validation, "This code or number is already in use")},
  };
  for (const auto& c : cases) {
    // Tokens exist only once the fixture is built, so the table names the account and the loop
    // picks the token.
    const auto& token = c.token_of == "tech" ? tech_token : admin2_token;
    EXPECT_EQ(save_user(*s.app, token, std::nullopt, c.in).error(), c.expected) << c.expected.message;
  }
  // The three are the fixture's own accounts; no refused case added a row.
  EXPECT_EQ(s.count("SELECT count(*) FROM users"), 3);
  // The same request for an admin role that was refused to admin2 passes for the owner.
  EXPECT_TRUE(save_user(*s.app, owner_token, std::nullopt, input("admin3", {Role::admin})));
}

TEST_F(Users, ChangingRolesSignsTheUserOutANameDoesNot) {
  auto in = input("ignored", {Role::technician});
  in.display_name = "Tech Renamed";
  // The roles and the active flag equal the stored ones, so the session survives. The username in
  // the input is ignored on a change, as the check on the row below shows.
  ASSERT_TRUE(save_user(*s.app, admin2_token, at(tech), in));
  EXPECT_TRUE(current_session(*s.app, tech_token));
  EXPECT_EQ(read(tech).username, "tech");
  EXPECT_EQ(s.one("SELECT detail FROM audit_log WHERE action = 'users.update'"),
            R"({"active":true,"extra_roles":[],"role":"technician"})");

  // A stale version changes nothing.
  auto stale = UserVersion{tech, version(tech) - 1};
  // One version behind means that someone saved in between. Refusing the save keeps that change
  // from being overwritten unseen.
  EXPECT_EQ(save_user(*s.app, admin2_token, stale, input("x", {Role::reception})).error().code, ErrorCode::Conflict);
  EXPECT_EQ(read(tech).role, Role::technician);

  // Gaining a role ends the session as well as losing one would, because sessions work with the
  // roles copied at sign-in and would otherwise go on with the old set.
  ASSERT_TRUE(save_user(*s.app, admin2_token, at(tech), input("x", {Role::technician, Role::reception})));
  EXPECT_EQ(current_session(*s.app, tech_token).error().code, ErrorCode::Unauthenticated);

  // Signs in with the original password although both saves carried "first pass": changing an
  // account does not change its password.
  auto again = s.sign_in("tech");
  // The roles are the stored ones this time, so it is the cleared active flag alone that ends the
  // session. The empty braces mean no password.
  ASSERT_TRUE(save_user(*s.app, admin2_token, at(tech), input("x", {Role::technician, Role::reception}, {}, false)));
  EXPECT_EQ(current_session(*s.app, again).error().code, ErrorCode::Unauthenticated);
  EXPECT_FALSE(read(tech).active);
}

TEST_F(Users, TheOwnerAndAdminRulesOnChange) {
  const auto change_admin = err(ErrorCode::Forbidden, "Only the owner can change an admin account");
  // A non-owner admin may rename another admin, nothing more.
  const Uuid admin3 = s.add_user("admin3", Role::admin);
  EXPECT_TRUE(save_user(*s.app, admin2_token, at(admin3), input("x", {Role::admin})));
  EXPECT_EQ(save_user(*s.app, admin2_token, at(admin3), input("x", {Role::pathologist})).error(), change_admin);
  EXPECT_EQ(save_user(*s.app, admin2_token, at(admin3), input("x", {Role::admin}, {}, false)).error(), change_admin);
  // The rule holds for one's own account too: an admin who is not the owner cannot step down
  // alone.
  EXPECT_EQ(save_user(*s.app, admin2_token, at(admin2), input("x", {Role::pathologist})).error(), change_admin);
  // Promotion counts as changing an admin account, although the technician is not one yet.
  EXPECT_EQ(save_user(*s.app, admin2_token, at(tech), input("x", {Role::admin})).error(), change_admin);

  // The owner's account is closed to other admins even when roles and active flag stay the same,
  // unlike admin3's above.
  EXPECT_EQ(save_user(*s.app, admin2_token, at(owner), input("x", {Role::admin})).error(),
            err(ErrorCode::Forbidden, "Only the owner can change the owner's account"));
  const auto stays = err(ErrorCode::Validation, "The owner stays an active admin — hand over ownership first");
  EXPECT_EQ(save_user(*s.app, owner_token, at(owner), input("x", {Role::pathologist})).error(), stays);
  EXPECT_EQ(save_user(*s.app, owner_token, at(owner), input("x", {Role::admin}, {}, false)).error(), stays);
  EXPECT_TRUE(save_user(*s.app, owner_token, at(owner), input("x", {Role::admin})));

  // The owner may demote admins while another active admin remains.
  EXPECT_TRUE(save_user(*s.app, owner_token, at(admin3), input("x", {Role::pathologist})));
  // After this the owner is the one active admin left, which the count below confirms. Demoting
  // admin3 first was allowed because admin2 was still active then.
  EXPECT_TRUE(save_user(*s.app, owner_token, at(admin2), input("x", {Role::admin}, {}, false)));
  EXPECT_EQ(s.count("SELECT count(*) FROM users WHERE role = 'admin' AND active = 1"), 1);
}

TEST_F(Users, TheLastActiveAdminMustRemain) {
  // The owner is always an active admin, so the count only matters for data
  // in which it is not: here the owner's row was disabled outside the system.
  s.exec("UPDATE users SET active = 0 WHERE username = 'owner'");
  // The owner's token still works, as the direct update ended no session and the call gets as far
  // as this rule. With the owner's row inactive admin2 is the only active admin, so demoting it
  // would take the count from 1 to 0.
  EXPECT_EQ(save_user(*s.app, owner_token, at(admin2), input("x", {Role::pathologist})).error(),
            err(ErrorCode::Validation, "At least one active admin must remain"));
  // Disabling is refused like demoting, since either one takes away the last active admin.
  EXPECT_EQ(save_user(*s.app, owner_token, at(admin2), input("x", {Role::admin}, {}, false)).error(),
            err(ErrorCode::Validation, "At least one active admin must remain"));
  EXPECT_EQ(read(admin2).role, Role::admin);
}

TEST_F(Users, RemovingAccounts) {
  EXPECT_EQ(remove_user(*s.app, admin2_token, admin2).error(),
            err(ErrorCode::Validation, "You can't remove your own account"));
  EXPECT_EQ(remove_user(*s.app, admin2_token, owner).error(),
            err(ErrorCode::Validation, "The owner can't be removed — hand over ownership first"));
  const Uuid admin3 = s.add_user("admin3", Role::admin);
  EXPECT_EQ(remove_user(*s.app, admin2_token, admin3).error(),
            err(ErrorCode::Forbidden, "Only the owner can remove an admin"));

  ASSERT_TRUE(remove_user(*s.app, admin2_token, tech));
  // Removal ends the user's sessions at once, so an open screen cannot go on working for a removed
  // account.
  EXPECT_EQ(current_session(*s.app, tech_token).error().code, ErrorCode::Unauthenticated);
  // The two flags are joined into one text: 0 for no longer active, then 1 for a deletion time
  // being set. The row itself stays.
  EXPECT_EQ(s.one("SELECT active || (deleted_at IS NOT NULL) FROM users WHERE username = 'tech'"), "01");
  EXPECT_EQ(s.count("SELECT count(*) FROM change_log WHERE entity_id = '" + tech.to_string() + "'"), 3);
  EXPECT_EQ(s.one("SELECT detail FROM audit_log WHERE action = 'users.remove'"), R"({"role":"technician"})");
  // A removed account is treated as not there, so a second removal finds nothing to remove.
  EXPECT_EQ(remove_user(*s.app, admin2_token, tech).error(), err(ErrorCode::NotFound, "user not found"));
  // The name is free again.
  EXPECT_TRUE(save_user(*s.app, admin2_token, std::nullopt, input("tech", {Role::reception})));

  auto list = list_users(*s.app, owner_token);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->users.size(), 4u);  // the owner, admin2, admin3 and the new tech
}

TEST_F(Users, HandingOwnershipOver) {
  // admin3 has the right role but is disabled next, while the technician is active with the wrong
  // role. Together they show that a new owner needs both.
  const Uuid admin3 = s.add_user("admin3", Role::admin);
  s.exec("UPDATE users SET active = 0 WHERE username = 'admin3'");
  // The password is admin2's own and correct, so the refusal is about not being the owner.
  EXPECT_EQ(transfer_ownership(*s.app, admin2_token, owner, "password1").error(),
            err(ErrorCode::Forbidden, "Only the owner can hand over ownership"));
  // The target is unsuitable as well, yet the password error is the one reported: the password is
  // checked before the target.
  EXPECT_EQ(transfer_ownership(*s.app, owner_token, admin3, "wrong").error(),
            err(ErrorCode::Validation, "Your password is wrong"));
  const auto not_admin =
      err(ErrorCode::Validation, "Ownership can only go to an active admin — make them an admin first");
  EXPECT_EQ(transfer_ownership(*s.app, owner_token, admin3, "password1").error(), not_admin);
  EXPECT_EQ(transfer_ownership(*s.app, owner_token, tech, "password1").error(), not_admin);
  EXPECT_EQ(transfer_ownership(*s.app, owner_token, owner, "password1").error(),
            err(ErrorCode::Validation, "You are already the owner"));
  EXPECT_EQ(transfer_ownership(*s.app, owner_token, new_uuid_v7(), "password1").error().code, ErrorCode::NotFound);

  ASSERT_TRUE(transfer_ownership(*s.app, owner_token, admin2, "password1"));
  // Both rows are read again because the flag has to move: exactly one of the two may hold it
  // afterwards.
  EXPECT_TRUE(read(admin2).is_owner);
  EXPECT_FALSE(read(owner).is_owner);
  // No session ends; the former owner is refused at once.
  EXPECT_EQ(transfer_ownership(*s.app, owner_token, owner, "password1").error(),
            err(ErrorCode::Forbidden, "Only the owner can hand over ownership"));
  // admin2 uses the new right with the session from before the handover, so ownership is read from
  // the stored row and not from the session. The former owner is still an active admin and can
  // therefore receive it back.
  EXPECT_TRUE(transfer_ownership(*s.app, admin2_token, owner, "password1"));
}

TEST(UserInputJson, FieldsAndMessages) {
  auto read = [](std::string_view text) { return json::from_text<UserInput>(text); };
  auto ok = read(R"({"username":"a","display_name":"b","roles":["admin","reception"],"active":true,)"
                 R"("qualification":"","registration_no":"","extra":1})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->roles, (std::vector<Role>{Role::admin, Role::reception}));
  // An absent password is allowed and reads as none. Creating an account rejects that later, with
  // its own message.
  EXPECT_EQ(ok->password, std::nullopt);
  // Role names are matched exactly, so a capital letter makes the name unknown.
  EXPECT_EQ(read(R"({"username":"a","display_name":"b","roles":["Admin"],"active":true,"qualification":"",)"
                 R"("registration_no":"","password":null})")
                .error()
                .message,
            "unknown variant `Admin`, expected one of `admin`, `pathologist`, `technician`, `reception`");
  EXPECT_EQ(
      read(R"({"display_name":"b","roles":[],"active":true,"qualification":"","registration_no":""})").error().message,
      "missing field `username`");
  EXPECT_EQ(read("7").error().message, "invalid type: integer `7`, expected struct UserInput");
}

}  // namespace
}  // namespace dv::auth

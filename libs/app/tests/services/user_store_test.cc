// The users table as the services read and write it.
#include <gtest/gtest.h>

#include "services_fixture.h"

namespace dv::auth {
namespace {

using namespace app::testing;

// Each test starts with three rows: bob and amy live, gone soft-deleted. Bob is added before amy,
// so a list that starts with Amy cannot simply follow insertion order.
struct UserStore : ::testing::Test {
  ServiceState s;
  Uuid b = s.add_user("bob", Role::reception, "password1", {Role::technician});
  Uuid a = s.add_user("amy", Role::pathologist, "password1", {Role::technician, Role::reception});
  Uuid gone = s.add_user("gone", Role::admin);

  void SetUp() override {
    s.exec("UPDATE users SET display_name = 'bob' WHERE username = 'bob'");
    s.exec("UPDATE users SET display_name = 'Amy' WHERE username = 'amy'");
    // A non-null deleted_at is what hides the row. Gone is the only admin here, so the count of
    // active admins drops to 0.
    s.exec("UPDATE users SET deleted_at = 1, display_name = 'Gone' WHERE username = 'gone'");
  }
};

TEST_F(UserStore, LiveUsersOnlyInPlainTextOrder) {
  auto g = s.lock();
  auto users = load_users(g).value();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].display_name, "Amy");  // upper case first
  EXPECT_EQ(users[0].extra_roles, (std::vector<Role>{Role::technician, Role::reception}));
  EXPECT_EQ(count_users(g), 2);
  EXPECT_EQ(count_active_admins(g), 0);
  EXPECT_EQ(find_user_by_username(g, "gone").value(), std::nullopt);
  EXPECT_EQ(get_user(g, gone).error(), StoreError::not_found("user"));
  // The name lookup still includes deleted users, unlike the reads above it. The password write
  // below refuses the same row.
  EXPECT_EQ(load_user_names(g).value().at(gone), "Gone");
  EXPECT_EQ(set_password_hash(g, s.app->identity, gone, "h", false).error(), StoreError::not_found("users"));
}

TEST_F(UserStore, StoredRoleTextsThatDoNotReadFailTheRow) {
  struct Case {
    std::string sql;
    std::string message;
  };
  // Role texts are split at commas without trimming, so "technician, reception" yields "
  // reception" with its space, hence the two spaces in the message. Empty pieces are skipped:
  // ",technician,," reads as technician alone.
  const Case cases[] = {
      {"UPDATE users SET extra_roles = 'technician, reception' WHERE username = 'bob'",
       "Conversion error from type Text at index: 15, invalid input: role  reception"},
      {"UPDATE users SET extra_roles = ',technician,,' WHERE username = 'bob'", ""},
  };
  for (const auto& c : cases) {
    s.exec(c.sql);
    auto g = s.lock();
    auto r = get_user(g, b);
    if (c.message.empty()) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->extra_roles, std::vector<Role>{Role::technician});
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(store_error_to_api(r.error()), ApiError::internal("database: " + c.message));
      EXPECT_FALSE(load_users(g));  // one bad row fails the list
    }
  }
}

TEST_F(UserStore, SignInFailuresLeaveTheVersionAlone) {
  // The version is compared with its own earlier value, so the test does not depend on what the
  // setup left there.
  const auto version = s.count("SELECT version FROM users WHERE username = 'amy'");
  {
    auto g = s.lock();
    ASSERT_TRUE(record_failed_login(g, a, kStart));
  }
  EXPECT_EQ(s.count("SELECT version FROM users WHERE username = 'amy'"), version);
  EXPECT_EQ(s.count("SELECT count(*) FROM change_log WHERE entity_id = '" + a.to_string() + "'"), 1);
}

}  // namespace
}  // namespace dv::auth

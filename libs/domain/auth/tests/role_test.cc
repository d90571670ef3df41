/*
 * Checks that the stored text, the JSON form and the order of the roles agree.
 */
#include <gtest/gtest.h>

#include "dv/core/json/decode.h"
#include "dv/domain/auth/role.h"

namespace dv::auth {
namespace {

TEST(Role, TextsRoundTripInSeniorityOrder) {
  const char* texts[] = {"admin", "pathologist", "technician", "reception"};
  for (std::size_t i = 0; i < kAllRoles.size(); ++i) {
    // Array position and enum value must be equal, since seniority is read from either.
    EXPECT_EQ(static_cast<int>(kAllRoles[i]), static_cast<int>(i));
    EXPECT_EQ(role_name(kAllRoles[i]), texts[i]);
    EXPECT_EQ(parse_role(texts[i]), kAllRoles[i]);
  }
}

TEST(Role, ParseIsExactAndReportsTheTextAsRead) {
  for (std::string_view bad : {"Admin", " admin", "admin ", "ADMIN", "", "receptionist", "admin,"}) {
    auto r = parse_role(bad);
    ASSERT_FALSE(r) << bad;
    // The message repeats the refused text untouched, blanks and case included.
    EXPECT_EQ(r.error(), DomainError::invalid("role " + std::string(bad)));
  }
}

TEST(Role, JsonReadingAcceptsOnlyTheFourTexts) {
  EXPECT_EQ(json::from_text<Role>(R"("technician")"), Role::technician);
  auto unknown = json::from_text<Role>(R"("Admin")");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "unknown variant `Admin`, expected one of `admin`, `pathologist`, `technician`, `reception`");
  // A list keeps the order it was sent in; reading does not sort by seniority.
  auto list = json::from_text<std::vector<Role>>(R"(["reception","admin"])");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<Role>{Role::reception, Role::admin}));
  // One element of the wrong type fails the whole list.
  EXPECT_FALSE(json::from_text<std::vector<Role>>(R"(["reception",3])"));
  // A single role text is not taken as a list of one.
  EXPECT_FALSE(json::from_text<std::vector<Role>>(R"("admin")"));
}

TEST(Role, WritesAnArrayOfTexts) {
  json::Writer w;
  const Role roles[] = {Role::technician, Role::reception};
  write_roles(w, roles);
  EXPECT_EQ(w.str(), R"(["technician","reception"])");
  json::Writer empty;
  // No roles must still give an empty array, not an empty text.
  write_roles(empty, {});
  EXPECT_EQ(empty.str(), "[]");
}

}  // namespace
}  // namespace dv::auth

// Signature pictures: who may touch them, what is accepted, and that a file
// path is looked at only after the session and the rule are checked.
#include "dv/app/auth/signatures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "dv/core/codec.h"
#include "services_fixture.h"

namespace dv::auth {
namespace {

using namespace app::testing;

// The first four bytes are a PNG's and the rest is filler, which is enough because a picture is
// judged by its start and its size. The min keeps sizes under four from growing the string.
std::string png(std::size_t size) {
  std::string b(size, 'x');
  const char head[] = "\x89PNG";
  b.replace(0, std::min<std::size_t>(4, size), head, std::min<std::size_t>(4, size));
  return b;
}

struct Signatures : ::testing::Test {
  ServiceState s;
  Uuid admin = s.add_user("admin", Role::admin);
  Uuid tech = s.add_user("tech", Role::technician);
  Uuid other = s.add_user("other", Role::technician);
  std::string admin_token = s.sign_in("admin");
  std::string tech_token = s.sign_in("tech");

  std::string write(const std::string& name, const std::string& bytes) {
    auto p = s.dir.path / name;
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the path is handed out.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::optional<std::string> stored(const Uuid& id) {
    // Reads with the admin's token so that it works for any user's picture. A refused read fails
    // the test, whereas an empty optional means that no picture is stored.
    auto r = signature_png(*s.app, admin_token, id);
    EXPECT_TRUE(r);
    return r ? *r : std::nullopt;
  }
};

TEST_F(Signatures, AFileIsStoredByteForByteAndRemovedWithNoPath) {
  // 307200 is 300 × 1024, the largest size accepted; one byte more is refused in the next test.
  const std::string bytes = png(307200);
  ASSERT_TRUE(set_signature_file(*s.app, tech_token, tech, write("sig.png", bytes)));
  EXPECT_EQ(stored(tech), base64_encode(as_bytes(bytes)));
  EXPECT_EQ(signature_png(*s.app, tech_token, tech).value(), stored(tech));
  ASSERT_TRUE(set_signature_file(*s.app, tech_token, tech, std::nullopt));
  EXPECT_EQ(stored(tech), std::nullopt);
  // Storing and removing are audited alike, which gives two entries with the technician as both
  // actor and entity.
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE action = 'users.signature' AND user_id = '" +
                    tech.to_string() + "' AND entity_id = '" + tech.to_string() + "'"),
            2);
}

TEST_F(Signatures, TheFileIsReadOnlyForASignedInOwnerOrAdmin) {
  // A path that would block a reader (a FIFO) shows that the rule comes first:
  // these calls answer without opening it.
  const auto fifo = (s.dir.path / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(set_signature_file(*s.app, "no session", tech, fifo).error().code, ErrorCode::Unauthenticated);
  EXPECT_EQ(set_signature_file(*s.app, tech_token, other, fifo).error(),
            err(ErrorCode::Forbidden, "You don't have permission to do this"));
  // Once allowed, only a regular file is read.
  EXPECT_EQ(set_signature_file(*s.app, tech_token, tech, fifo).error(),
            err(ErrorCode::Validation, "Could not read file: not a regular file"));
  // Finding the prefix at position 0 tests how the message starts; what follows it is left open
  // because it depends on the system.
  EXPECT_EQ(set_signature_file(*s.app, tech_token, tech, (s.dir.path / "missing.png").string())
                .error()
                .message.rfind("Could not read file: ", 0),
            0u);
  EXPECT_EQ(set_signature_file(*s.app, tech_token, tech, write("big.png", png(307201))).error(),
            err(ErrorCode::Validation, "Signature must be a PNG under 300 KB"));
  // A JPEG start is refused with the same message as a file that is too large, so callers cannot
  // tell the two apart by text.
  EXPECT_EQ(set_signature_file(*s.app, tech_token, tech, write("pic.jpg", "\xFF\xD8\xFF\xE0 jpeg")).error(),
            err(ErrorCode::Validation, "Signature must be a PNG under 300 KB"));
  // None of the refused calls above left a picture behind.
  EXPECT_EQ(stored(tech), std::nullopt);
}

TEST_F(Signatures, Base64WithPrefixesAndTheSameRule) {
  const std::string tiny = png(4);
  const std::string b64 = base64_encode(as_bytes(tiny));
  // The PNG prefix is removed as often as it is repeated, and what is stored is the bare Base64
  // text.
  ASSERT_TRUE(set_signature_b64(*s.app, tech_token, tech, "data:image/png;base64,data:image/png;base64," + b64));
  EXPECT_EQ(stored(tech), b64);
  const auto damaged = err(ErrorCode::Validation, "Signature image is damaged");
  // A JPEG prefix is not removed. Its colon and semicolon are no Base64 characters, so the text
  // counts as damaged and is not reported as the wrong type.
  EXPECT_EQ(set_signature_b64(*s.app, tech_token, tech, "data:image/jpeg;base64," + b64).error(), damaged);
  // Five bytes encode to 8 characters, the last being the padding sign. Cutting to 7 drops it, and
  // unpadded text is refused.
  EXPECT_EQ(set_signature_b64(*s.app, tech_token, tech, base64_encode(as_bytes(png(5))).substr(0, 7)).error(), damaged);
  // Damaged text is reported before the session is looked at.
  EXPECT_EQ(set_signature_b64(*s.app, "no session", tech, "***").error(), damaged);
  // This decodes cleanly, so it passes the damage check and fails on the missing PNG start.
  EXPECT_EQ(set_signature_b64(*s.app, tech_token, tech, base64_encode(as_bytes(std::string("GIF89a")))).error(),
            err(ErrorCode::Validation, "Signature must be a PNG under 300 KB"));

  // An admin may set, read and remove anyone's; a colleague may not.
  EXPECT_EQ(set_signature_b64(*s.app, tech_token, other, b64).error().code, ErrorCode::Forbidden);
  EXPECT_EQ(signature_png(*s.app, tech_token, other).error().code, ErrorCode::Forbidden);
  ASSERT_TRUE(set_signature_b64(*s.app, admin_token, other, b64));
  ASSERT_TRUE(set_signature_b64(*s.app, admin_token, tech, std::nullopt));
  EXPECT_EQ(stored(tech), std::nullopt);
  // Reading for an id that no user has answers "no picture", not an error.
  EXPECT_EQ(stored(new_uuid_v7()), std::nullopt);
}

TEST_F(Signatures, ARemovedUsersPictureStillReadsButCannotBeSet) {
  ASSERT_TRUE(set_signature_b64(*s.app, admin_token, other, base64_encode(as_bytes(png(10)))));
  s.exec("UPDATE users SET deleted_at = 1 WHERE username = 'other'");
  EXPECT_TRUE(stored(other).has_value());
  // Even removing the picture is a change to the user, and changes need an account that is not
  // deleted.
  EXPECT_EQ(set_signature_b64(*s.app, admin_token, other, std::nullopt).error(),
            err(ErrorCode::NotFound, "users not found"));
}

TEST_F(Signatures, AnExtraAdminRoleCountsAsAdmin) {
  // The main role is pathologist, so the right to touch another user's picture has to come from
  // the extra role.
  s.add_user("boss", Role::pathologist, "password1", {Role::admin});
  auto t = s.sign_in("boss");
  EXPECT_TRUE(set_signature_b64(*s.app, t, other, base64_encode(as_bytes(png(4)))));
}

}  // namespace
}  // namespace dv::auth

/*
 * Pins down which key names count as sensitive and how an audit detail is rewritten. Values under
 * such keys are replaced whole at any depth, object keys come out sorted, and text that is not one
 * complete JSON value becomes {}.
 */
#include "dv/app/audit/redact.h"

#include <gtest/gtest.h>

namespace dv::audit {
namespace {

TEST(SensitiveKey, PartsAndWordsThatHideAValue) {
  for (std::string_view key : {"backup_password", "newPassword", "api-key", "PIN", "otp.code", "passphrase2", "salt",
                               "session_token", "Secret", "pw-hash", "passwd", "x.pin.y", "oldPassWord"}) {
    EXPECT_TRUE(is_sensitive_key(key)) << key;
  }
  // Near misses: pinned, salted and tokens merely contain a sensitive word, whereas pin, salt and
  // token standing as a whole part of a key are hidden above.
  for (std::string_view key :
       {"keyboard", "hashes", "tokens", "pinned", "salted", "note", "role", "", "pass", "keys", "monkey"}) {
    EXPECT_FALSE(is_sensitive_key(key)) << key;
  }
}

TEST(RedactDetail, HidesSensitiveValuesAndSortsKeys) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {R"({"pin":1234,"note":"x"})", R"({"note":"x","pin":"[hidden]"})"},
      {R"([{"Secret":{"a":1}}])", R"([{"Secret":"[hidden]"}])"},
      {R"({"outer":{"list":[{"pin":[1,2]}],"keep":true}})", R"({"outer":{"keep":true,"list":[{"pin":"[hidden]"}]}})"},
      {R"({"b":2,"a":1})", R"({"a":1,"b":2})"},
      {" \t{\"a\":1}\r\n", R"({"a":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {"42", "42"},
      {"not json", "{}"},
      {R"({"a":1} x)", "{}"},
      {"", "{}"},
      {R"({"a":1.5,"b":-3,"c":null})", R"({"a":1.5,"b":-3,"c":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_detail(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dv::audit

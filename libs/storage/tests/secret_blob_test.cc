/*
 * Checks the text form of a set of named secrets, one name=hex line per secret. Writing and
 * reading are first tested apart against literal texts, then joined, to show that a loosely
 * written item comes out in the one strict form. The last test covers input that is not UTF-8: it
 * fails with a key-store error that locates the bad bytes, while a malformed line gives BadKey.
 */
#include "dv/storage/secret_blob.h"

#include <gtest/gtest.h>

#include <optional>
#include "dv/testing/bytes.h"

namespace dv::storage {
namespace {

using dv::test_support::bytes_of;
using dv::test_support::text_of;

SecureBytes secure(std::string_view s) { return secure_copy(bytes_of(s)); }

TEST(SecretBlob, FormatsOneLinePerSecretInByteOrderOfNames) {
  SecretMap m;
  m.emplace("\xc3\xa9t\xc3\xa9", secure("\x01"));  // "été": its first byte sorts after every ASCII name
  // The length is given because the value starts with a NUL, where a view made from the bare
  // literal would end.
  m.emplace("b", secure(std::string_view("\x00\xab\xff", 3)));
  m.emplace("Z", secure(""));
  m.emplace("ej-nli-p8", secure("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(text_of(format_secret_blob(m)),
            "Z=\n"
            "b=00abff\n"
            "ej-nli-p8=3031323334353637383961626364656630313233343536373839616263646566\n"
            "\xc3\xa9t\xc3\xa9=01\n");
  // No secrets give an empty text, which the parser below reads back as an empty map.
  EXPECT_EQ(text_of(format_secret_blob({})), "");
}

TEST(SecretBlob, ParsesWhatTheItemMayHold) {
  struct Case {
    std::string_view text;
    std::optional<std::map<std::string, std::string>> want;  // nullopt: BadKey
  };
  // "a=b=01" must fail: splitting at the last equals sign would accept it as the name "a=b" with
  // the value 01. "a=+1" guards against a number parser that takes a sign.
  const Case cases[] = {
      {"", std::map<std::string, std::string>{}},
      {"a=01\n", {{{"a", "\x01"}}}},
      {"a=01", {{{"a", "\x01"}}}},  // last line without its line feed
      {"a=0A\r\n\r\n\nb=Ff\r\n", {{{"a", "\x0a"}, {"b", "\xff"}}}},
      {"=01\n", {{{"", "\x01"}}}},             // an empty name is a name
      {"a=\n", {{{"a", ""}}}},                 // nothing after "=" is an empty value
      {" a =01\n", {{{" a ", "\x01"}}}},       // nothing is trimmed
      {"a=01\nb=02\na=03\n", {{{"a", "\x03"}, {"b", "\x02"}}}},  // the last line wins
      {"a=01\r", std::nullopt},  // a CR not followed by LF stays in the value
      {"no equals sign\n", std::nullopt},
      {"a=01\nbroken\n", std::nullopt},
      {"a=012\n", std::nullopt},
      {"a=01 02\n", std::nullopt},
      {"a=b=01\n", std::nullopt},
      {"a=0g\n", std::nullopt},
      {"a=+1\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_secret_blob(bytes_of(c.text));
    if (!c.want) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), CryptoError::bad_key()) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << display(got.error());
    std::map<std::string, std::string> plain;
    for (const auto& [name, value] : *got) plain[name] = text_of(value);
    EXPECT_EQ(plain, *c.want) << c.text;
  }
}

TEST(SecretBlob, RewritingAMessyItemNormalisesIt) {
  // b occurs twice, AB then CD, so only CD survives. The rewrite sorts a first, lowers the hex
  // digits and drops the carriage returns and the blank line.
  auto parsed = parse_secret_blob(bytes_of("b=AB\r\n\r\na=01\nb=CD\n"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(text_of(format_secret_blob(*parsed)), "a=01\nb=cd\n");
}

TEST(SecretBlob, DataThatIsNotUtf8FailsWithTheUtf8ErrorsText) {
  struct Case {
    std::string_view data;
    const char* want;
  };
  // Indexes count bytes from the start of the whole item: "a=01\n" fills 0 to 4, so the bad byte
  // is at 5. The length covers the bytes that still formed a valid beginning: in E2 82 41 the 41
  // breaks the sequence after two. Input that ends inside a possible character is "incomplete" and
  // has no length.
  const Case cases[] = {
      {"a=01\n\xff", "invalid utf-8 sequence of 1 bytes from index 5"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong lead byte
      {"\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong three-byte form
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // UTF-16 surrogate
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"ab\xe2\x82\x41", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xf0\x9f\x98\x41", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"ab\xc3", "incomplete utf-8 byte sequence from index 2"},
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    auto got = parse_secret_blob(bytes_of(c.data));
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error(), CryptoError::key_store(c.want));
  }
  // Characters of two, three, four and one bytes in a row: an empty text means the data is valid.
  EXPECT_EQ(utf8_error_text(bytes_of("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80=")), "");
}

}  // namespace
}  // namespace dv::storage

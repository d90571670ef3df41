/*
 * Checks the backup key record from creation to storage. One random data key is wrapped twice,
 * under the password and under a generated recovery key, and either secret must give back that
 * same key. The tests then cover the exactness demanded of typed secrets, the hex text of the data
 * key, and the JSON form in which the record is stored and read back.
 */
#include <gtest/gtest.h>

#include <regex>

#include "dv/app/backup/backup_keys.h"
#include "dv/app/backup/backup_keys_json.h"
#include "dv/app/backup/recovery_key.h"
#include "dv/core/codec.h"

namespace dv::backup {
namespace {

using crypto::Kdf;
using crypto::Key256;

// 256 KiB, one pass and one lane keep the many derivations below quick.
constexpr Kdf kSmall{256, 1, 1};
const std::regex kRecoveryForm("([A-Z2-7]{4}-){5}[A-Z2-7]{4}");

// Fifteen bytes are 120 bits, which is 24 base32 characters of five bits with no padding. Bytes 00
// 01 02 03 04 split into 0, 0, 0, 16, 4, 0, 24, 4, giving AAAQ-EAYE; bytes of FF give 31
// throughout, which is the digit 7.
TEST(RecoveryKey, SixGroupsOfFour) {
  std::array<std::uint8_t, kRecoveryKeyBytes> counting{};
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(format_recovery_key(counting), "AAAQ-EAYE-AUDA-OCAJ-BIFQ-YDIO");
  std::array<std::uint8_t, kRecoveryKeyBytes> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(format_recovery_key(ones), "7777-7777-7777-7777-7777-7777");
}

TEST(BackupKeys, OpenWithEitherSecret) {
  auto made = create_backup_keys("lab backup pass", kSmall);
  ASSERT_TRUE(made) << display_backup_error(made.error());
  const BackupKeys& k = made->keys;
  EXPECT_TRUE(std::regex_match(made->recovery_key, kRecoveryForm)) << made->recovery_key;
  const Key256 data_key = *parse_data_key(k.bmk);
  EXPECT_EQ(open_with_secret(slots_of(k), "lab backup pass", k.kdf), data_key);
  EXPECT_EQ(open_with_secret(slots_of(k), made->recovery_key, k.kdf), data_key);
}

TEST(BackupKeys, RecordShapeAndFreshness) {
  auto a = create_backup_keys("p\xC3\xA4ssw\xC3\xB6rd-long", kSmall);
  auto b = create_backup_keys("p\xC3\xA4ssw\xC3\xB6rd-long", kSmall);
  ASSERT_TRUE(a && b);
  // The data key's 64 hex digits are 32 bytes, and encoding them again must reproduce them, so
  // they are lower case. The recovery key's 29 characters are 24 plus five hyphens.
  for (const auto* m : {&*a, &*b}) {
    EXPECT_EQ(m->keys.bmk.size(), 64u);
    EXPECT_EQ(m->keys.bmk, hex_encode(*hex_decode(m->keys.bmk)));
    EXPECT_EQ(m->keys.salt_pw.size(), 32u);
    EXPECT_EQ(m->keys.salt_rk.size(), 32u);
    EXPECT_EQ(m->keys.wrapped_pw.size(), 80u);
    EXPECT_EQ(m->keys.wrapped_rk.size(), 80u);
    EXPECT_EQ(m->keys.kdf, kSmall);
    EXPECT_EQ(m->recovery_key.size(), 29u);
  }
  // The same password was used twice, so equal values here would mean a key or salt was not drawn
  // afresh.
  EXPECT_NE(a->keys.bmk, b->keys.bmk);
  EXPECT_NE(a->keys.salt_pw, b->keys.salt_pw);
  EXPECT_NE(a->keys.wrapped_pw, b->keys.wrapped_pw);
  EXPECT_NE(a->recovery_key, b->recovery_key);
  // The non-ASCII password opens its slot from its UTF-8 bytes.
  EXPECT_EQ(open_with_secret(slots_of(a->keys), "p\xC3\xA4ssw\xC3\xB6rd-long", kSmall), *parse_data_key(a->keys.bmk));
}

TEST(BackupKeys, SecretsAreTakenExactlyAsTyped) {
  auto made = create_backup_keys("backup password 1", kSmall);
  ASSERT_TRUE(made);
  const std::string& rk = made->recovery_key;
  std::string lower = rk, bare;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char c : rk) {
    if (c != '-') bare.push_back(c);
  }
  // Nothing is normalised before a try: changed case, dropped hyphens, outer spaces and empty
  // input must fail both slots.
  const auto wrong = std::unexpected(BackupError::wrong_secret());
  for (const std::string& typed : {lower, bare, rk + " ", " " + rk, std::string("backup password 1 "),
                                   std::string("Backup password 1"), std::string()}) {
    EXPECT_EQ(open_with_secret(slots_of(made->keys), typed, kSmall), wrong) << typed;
  }
  // A damaged password slot stops the search before the recovery slot.
  BackupKeys damaged = made->keys;
  // A salt that cannot be decoded is reported as a bad file, not as a wrong secret.
  damaged.salt_pw = "not hex";
  EXPECT_EQ(open_with_secret(slots_of(damaged), rk, kSmall), std::unexpected(BackupError::not_a_backup()));
}

TEST(BackupKeys, DataKeyText) {
  const std::string lower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  std::string upper = lower;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto a = parse_data_key(lower);
  ASSERT_TRUE(a);
  EXPECT_EQ(hex_encode(a->bytes()), lower);
  EXPECT_EQ(parse_data_key(upper), *a);
  const auto not_set_up = std::unexpected(BackupError::not_set_up());
  // In turn: 31 bytes, 33 bytes, an odd 63 digits, a non-hex digit at the right length, and
  // nothing. They share one error, so an unusable stored key reads as backup not being set up.
  for (const std::string& bad : {lower.substr(2), lower + "00", lower.substr(1), "g" + lower.substr(1), std::string()}) {
    EXPECT_EQ(parse_data_key(bad), not_set_up) << bad;
  }
  EXPECT_EQ(display_backup_error(not_set_up.error()), "backup is not set up yet");
}

// The short strings are not real keys or salts; the JSON layer carries text without checking hex
// or length. The struct holds kdf last, while the JSON puts it second.
const BackupKeys kRecord{"ab", "s1", "w1", "s2", "w2", Kdf{65536, 3, 1}};

TEST(BackupKeysJson, StoredFormIsCompactInKeyOrder) {
  EXPECT_EQ(backup_keys_to_json(kRecord),
            R"({"bmk":"ab","kdf":{"m_kib":65536,"t":3,"p":1},"salt_pw":"s1","wrapped_pw":"w1",)"
            R"("salt_rk":"s2","wrapped_rk":"w2"})");
  EXPECT_EQ(backup_keys_from_json(backup_keys_to_json(kRecord)), kRecord);
}

TEST(BackupKeysJson, ReadsObjectsAndArrays) {
  // Keys may come in any order and unknown ones are skipped. Arrays go by position in the JSON
  // order, for the nested kdf too, and outer spaces are allowed.
  const char* accepted[] = {
      R"({"wrapped_rk":"w2","salt_rk":"s2","extra":[1,{"x":2}],"kdf":{"p":1,"t":3,"m_kib":65536},)"
      R"("wrapped_pw":"w1","salt_pw":"s1","bmk":"ab"})",
      R"(["ab",{"m_kib":65536,"t":3,"p":1},"s1","w1","s2","w2"])",
      R"( ["ab",[65536,3,1],"s1","w1","s2","w2"] )",
  };
  for (const char* text : accepted) EXPECT_EQ(backup_keys_from_json(text), kRecord) << text;

  struct Refused {
    const char* text;
    const char* message;
  };
  // 4294967296 is 2^32, one more than a u32 can hold, so it must be refused and not wrapped to 0.
  const Refused refused[] = {
      {R"({"bmk":"ab","bmk":"cd","kdf":[1,1,1],"salt_pw":"","wrapped_pw":"","salt_rk":"","wrapped_rk":""})",
       "duplicate field `bmk`"},
      {R"({"bmk":"ab","kdf":[1,1,1],"salt_pw":"","wrapped_pw":"","wrapped_rk":""})", "missing field `salt_rk`"},
      {R"(["ab",[1,1,1],"s1","w1","s2"])", "invalid length 5, expected struct BackupKeys with 6 elements"},
      {R"({"bmk":"ab","kdf":[4294967296,1,1],"salt_pw":"","wrapped_pw":"","salt_rk":"","wrapped_rk":""})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"bmk":"ab","kdf":{"m_kib":1,"t":1},"salt_pw":"","wrapped_pw":"","salt_rk":"","wrapped_rk":""})",
       "missing field `p`"},
  };
  for (const auto& r : refused) {
    auto got = backup_keys_from_json(r.text);
    ASSERT_FALSE(got) << r.text;
    EXPECT_TRUE(got.error().message.starts_with(r.message)) << got.error().message;
  }
  // Text after a complete record is refused, and null does not count as an empty record.
  EXPECT_FALSE(backup_keys_from_json(backup_keys_to_json(kRecord) + "x"));
  EXPECT_FALSE(backup_keys_from_json("null"));
}

}  // namespace
}  // namespace dv::backup

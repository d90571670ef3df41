/*
 * These tests build signed update packages with an independent signer and run them through
 * preparation, which checks the session, the signature, the manifest and the installer's checksum
 * before an installer is written below the data folder. A package is one signed line, a line feed,
 * then the raw installer bytes. The fixture trusts the keys made from seeds 1 and 2, so seed 3
 * gives a well-formed but untrusted signature. Refused packages must leave neither an installer
 * nor an audit entry.
 */
#include "dv/app/updates/update_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "services_fixture.h"

namespace dv::updates {
namespace {

using app::testing::err;
namespace fs = std::filesystem;

std::string read_installer_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The installer's checksum as the system's sha256sum writes it.
std::string sha256sum(std::string_view bytes) {
  test_support::TempDir tmp;
  auto f = tmp.path / "i";
  std::ofstream(f, std::ios::binary) << bytes;
  FILE* p = ::popen(("sha256sum '" + f.string() + "'").c_str(), "r");
  char buf[64] = {};
  // The tool prints 64 hex digits and then the file name; reading stops after the digits.
  EXPECT_EQ(std::fread(buf, 1, 64, p), 64u);
  ::pclose(p);
  return std::string(buf, 64);
}

// The public key and the signed line that the independent signer makes.
struct Signed {
  TrustedKey key;
  std::string line;
};

// The seed character is repeated 64 times to form the signer's key argument. The same character
// gives the same public key whatever the manifest, so a key taken from one call verifies lines
// from another.
Signed sign(char seed, const std::string& manifest) {
  test_support::TempDir tmp;
  auto in = tmp.path / "m.json";
  std::ofstream(in, std::ios::binary) << manifest;
  std::string cmd = "/usr/bin/python3 '" DV_SIGN_PACKAGE "' " + std::string(64, seed) + " < '" + in.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0);
  Signed s{};
  auto key = hex_decode(out.substr(0, 64)).value();
  std::copy(key.begin(), key.end(), s.key.begin());
  // The output is 64 hex digits of key, one separator at index 64, then the signed line from index
  // 65. With the next line feed at index 300, the line is 235 characters long.
  s.line = out.substr(65, out.find('\n', 65) - 65);
  return s;
}

// The default name carries a path on purpose, to show that only its last part is used on disk. The
// "extra" member checks that an unknown key is tolerated.
std::string manifest_for(const std::string& installer, const std::string& name = "../../Setup.pkg") {
  return R"({"version":"2.0.0","release_date":"2026-12-01","platform":"linux-x86_64","installer_name":")" + name +
         R"(","sha256":")" + sha256sum(installer) + R"(","notes":"Faster \"reports\"","extra":1})";
}

class UpdatePackage : public ::testing::Test {
 protected:
  void SetUp() override {
    state.add_user("admin", auth::Role::admin);
    state.add_user("desk", auth::Role::reception);
    token = state.sign_in("admin");
    // The text "x" is signed only to obtain the public keys; those signatures are dropped.
    keys = {sign('1', "x").key, sign('2', "x").key};
  }
  // Each call overwrites the same package file and signs in with the current token member, so a
  // test changes user by replacing the token.
  Result<PreparedUpdate> prepare(const std::string& package) {
    auto path = out.path / "pkg.qmupd";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << package;
    return prepare_update_file(*state.app, keys, token, path.string());
  }
  app::testing::ServiceState state;
  test_support::TempDir out;
  std::string token;
  std::vector<TrustedKey> keys;
  // The explicit length is needed because the bytes include a zero, which would end a plain C
  // string. It covers 14 written bytes and the literal's closing zero. The installer also contains
  // a line feed, so a package has to be split at its first one.
  const std::string installer = std::string("MZ\0\x01installer\n", 15);
};

TEST_F(UpdatePackage, TheSecondTrustedKeyPreparesTheInstaller) {
  auto s = sign('2', manifest_for(installer));
  auto r = prepare(s.line + "\r\n" + installer);  // a CRLF line end is fine
  ASSERT_TRUE(r) << r.error().message;
  auto expected_path = state.app->data_dir / "updates" / "Setup.pkg";
  EXPECT_EQ(r->installer_path, expected_path.string());
  EXPECT_EQ(read_installer_file(expected_path), installer);
  EXPECT_EQ(r->manifest.version, "2.0.0");
  // The manifest keeps the name as signed, while the path above uses only Setup.pkg.
  EXPECT_EQ(r->manifest.installer_name, "../../Setup.pkg");
  json::Writer w;
  write_json(w, *r);
  // The result is written as a two-element array, manifest then path, and the unknown "extra"
  // member is gone.
  EXPECT_EQ(w.str(), R"([{"version":"2.0.0","release_date":"2026-12-01","platform":"linux-x86_64",)"
                     R"("installer_name":"../../Setup.pkg","sha256":")" +
                         r->manifest.sha256 + R"(","notes":"Faster \"reports\""},")" + expected_path.string() +
                         R"("])");
  EXPECT_EQ(state.audit_actions().back(), "update.prepare");
  // Preparing again replaces the file and writes a second entry; no
  // temporary file is left beside it.
  ASSERT_TRUE(prepare(s.line + "\n" + installer));
  EXPECT_EQ(state.count("SELECT count(*) FROM audit_log WHERE action = 'update.prepare'"), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(expected_path.parent_path()), fs::directory_iterator()), 1);
  // The prepared file may be opened; nothing else may.
  EXPECT_EQ(prepared_installer(*state.app, r->installer_path).value(), fs::canonical(expected_path));
}

TEST_F(UpdatePackage, RejectionsWriteNothing) {
  const ApiError not_signed = err(ErrorCode::Validation, std::string(kNotSignedPackage));
  const ApiError untrusted = err(ErrorCode::Validation, std::string(kUntrustedPackage));
  auto good = sign('1', manifest_for(installer)).line;
  std::string changed_line = good;
  // The magic and its dot take 7 characters, so index 10 is the fourth character of the encoded
  // manifest. The swap turns the v of "version" into another character, leaving a manifest without
  // that member. The answer is still untrusted, so the signature is judged before the contents.
  changed_line[10] = changed_line[10] == 'A' ? 'B' : 'A';
  std::string changed_installer = installer;
  // Flipping the lowest bit turns n into o and keeps the length, so only the checksum can notice.
  changed_installer[5] ^= 1;
  std::string upper_manifest = manifest_for(installer);
  std::string sum = sha256sum(installer);
  std::string upper_sum = sum;
  for (char& c : upper_sum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The manifest is altered before it is signed, so the signature holds and the refusal comes from
  // the letter case of the checksum alone.
  upper_manifest.replace(upper_manifest.find(sum), sum.size(), upper_sum);
  struct Case {
    std::string name;
    std::string package;
    ApiError expected;
  };
  // The manifest cases are signed with trusted key 1, so they pass the signature check and fail on
  // their contents.
  const Case cases[] = {
      {"untrusted key", sign('3', manifest_for(installer)).line + "\n" + installer, untrusted},
      {"changed installer byte", good + "\n" + changed_installer,
       err(ErrorCode::Validation, std::string(kChecksumMismatch))},
      {"changed signed byte", changed_line + "\n" + installer, untrusted},
      {"no line feed", good, not_signed},
      {"empty", "", not_signed},
      {"three dots", good + ".x\n" + installer, not_signed},
      {"padding", good + "==\n" + installer, not_signed},
      {"other magic", "QMUPD2" + good.substr(6) + "\n" + installer, not_signed},
      {"not UTF-8", "\xff" + good + "\n" + installer, not_signed},
      {"no notes", sign('1', R"({"version":"1","release_date":"2026-12-01","platform":"p","installer_name":"a",)"
                             R"("sha256":"00"})").line + "\n",
       not_signed},
      {"repeated key", sign('1', R"({"version":"1","version":"2","release_date":"2026-12-01","platform":"p",)"
                                 R"("installer_name":"a","sha256":"00","notes":""})").line + "\n",
       not_signed},
      {"bad date", sign('1', R"({"version":"1","release_date":"2026-02-30","platform":"p","installer_name":"a",)"
                             R"("sha256":"00","notes":""})").line + "\n",
       not_signed},
      {"name ..", sign('1', manifest_for(installer, "..")).line + "\n" + installer,
       err(ErrorCode::Validation, std::string(kNoInstallerName))},
      {"upper-case checksum", sign('1', upper_manifest).line + "\n" + installer,
       err(ErrorCode::Validation, std::string(kChecksumMismatch))},
  };
  for (const Case& c : cases) {
    auto r = prepare(c.package);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
  EXPECT_FALSE(fs::exists(state.app->data_dir / "updates" / "Setup.pkg"));
  EXPECT_EQ(state.count("SELECT count(*) FROM audit_log WHERE action = 'update.prepare'"), 0);
}

TEST_F(UpdatePackage, SmallOrderKeysAndSignaturesNeverVerify) {
  // The identity point as the key and as R, with S = 0, "verifies" any
  // message under a lax check.
  TrustedKey identity{};
  identity[0] = 1;
  // The first 32 bytes are R and the last 32 are S. With S zero and both points the identity, the
  // signature equation reads identity equals identity for any message hash.
  Bytes signature(64, 0);
  signature[0] = 1;
  std::string line = "QMUPD1." + base64url_encode(as_bytes("{}")) + "." + base64url_encode(signature);
  std::vector<TrustedKey> lax{identity};
  EXPECT_EQ(verify_signed_file(kUpdateMagic, line, lax).error(), SignedFileRejection::Untrusted);
  // An empty key list trusts nobody.
  EXPECT_EQ(verify_signed_file(kUpdateMagic, line, {}).error(), SignedFileRejection::Untrusted);
}

TEST_F(UpdatePackage, TheFileIsReadOnlyForAnAllowedUserAndOnlyARegularOne) {
  auto missing = prepare_update_file(*state.app, keys, token, (out.path / "none.qmupd").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Could not read file: ")) << missing.error().message;
  auto fifo = out.path / "fifo.qmupd";
  // An ordinary open for reading waits on a FIFO that has no writer, so without a check of the
  // file kind this call could hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(prepare_update_file(*state.app, keys, token, fifo.string()).error(),
            err(ErrorCode::Validation, "Could not read file: not a regular file"));

  // Without the permission no file is touched, so none is learnt of either.
  const ApiError forbidden = err(ErrorCode::Forbidden, "You don't have permission to do this");
  token = state.sign_in("desk");
  EXPECT_EQ(prepare_update_file(*state.app, keys, token, (out.path / "none.qmupd").string()).error(), forbidden);
  EXPECT_EQ(prepare_update_file(*state.app, keys, token, fifo.string()).error(), forbidden);
  // Even a valid package gets the same answer, so the refusal does not depend on the file.
  EXPECT_EQ(prepare(sign('1', manifest_for(installer)).line + "\n" + installer).error(), forbidden);
  EXPECT_EQ(prepare_update_file(*state.app, keys, "no such session", fifo.string()).error(),
            err(ErrorCode::Unauthenticated, "Please sign in"));
}

TEST_F(UpdatePackage, OnlyPreparedInstallersMayBeOpened) {
  auto updates = state.app->data_dir / "updates";
  fs::create_directories(updates);
  // This sibling folder shares the prefix "updates", so comparing paths as plain text would
  // wrongly accept it.
  fs::create_directories(state.app->data_dir / "updates-evil");
  std::ofstream(updates / "Setup.pkg") << "x";
  std::ofstream(state.app->data_dir / "updates-evil" / "Setup.pkg") << "x";
  const ApiError refused = err(ErrorCode::Validation, std::string(kNotPreparedInstaller));
  // In turn: a path that climbs out of the folder, the sibling folder, a missing file, the folder
  // itself and an empty path.
  for (const fs::path& p : {updates / ".." / "corvane.db", state.app->data_dir / "updates-evil" / "Setup.pkg",
                            updates / "Missing.pkg", updates, fs::path("")}) {
    EXPECT_EQ(prepared_installer(*state.app, p.string()).error(), refused) << p;
  }
  // The extra "." still leads to the prepared file, so the resolved location decides, not the
  // spelling.
  EXPECT_TRUE(prepared_installer(*state.app, (updates / "." / "Setup.pkg").string()));
}

}  // namespace
}  // namespace dv::updates

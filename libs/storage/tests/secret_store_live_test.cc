// The secret store over a real Secret Service. Run only inside
// libs/platform/tests/run_with_secret_service.sh, which gives it a private
// session bus with an unlocked gnome-keyring.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "dv/core/app_identifier.h"
#include "dv/core/codec.h"
#include "dv/core/uuid.h"
#include "dv/platform/keychain_file.h"
#include "dv/platform/keychain_open.h"
#include "dv/storage/secret_store.h"
#include "dv/testing/bytes.h"

namespace dv::storage {
namespace {

using dv::test_support::bytes_of;
using dv::test_support::text_of;

std::string self_path;  // this binary, to run it again as a second process


// What a second start of the program reads: the database key as hex.
int print_key() {
  auto key = open_secret_store()->get_or_create_secret(kDatabaseKeySecret);
  if (!key) {
    std::fprintf(stderr, "%s\n", display(key.error()).c_str());
    return 1;
  }
  std::printf("%s", hex_encode(*key).c_str());
  return 0;
}

std::string run_again() {
  std::string command = "'" + self_path + "' --print-key";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  return ::pclose(p) == 0 ? out : "second process failed: " + out;
}

TEST(SecretServiceLive, TheSessionsSecretServiceIsChosenAndRecorded) {
  auto store = open_secret_store();
  EXPECT_EQ(store->key_store_line(), "key store: secret service");
  auto record = platform::FileKeychain(*platform::user_config_home())
                    .copy_matching({kAppIdentifier, platform::kKeyStoreChoiceAccount});
  ASSERT_TRUE(record) << record.error().text;
  EXPECT_EQ(text_of(*record), "secret service");
  EXPECT_EQ(open_secret_store()->key_store_line(), "key store: secret service");
}

// An installation keeps the store its key was made in, though the session
// now offers the Secret Service: a file store item made before choices were
// recorded, or a recorded "file", keeps the file store.
TEST(SecretServiceLive, AKeyInTheFileStoreKeepsTheFileStore) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("dv-live-" + new_uuid_v7().to_string());
  platform::KeychainOptions options;
  options.file_store_root = root;
  {
    platform::FileKeychain file(root);
    ASSERT_TRUE(file.add({kAppIdentifier, kSecretsAccount}, bytes_of("ej-nli-p8=" + std::string(64, 'a') + "\n")));
  }
  const std::string file_line = "key store: file " + (root / kAppIdentifier / kSecretsAccount).string();
  EXPECT_EQ(open_secret_store(options)->key_store_line(), file_line);
  auto key = open_secret_store(options)->get_or_create_secret(kDatabaseKeySecret);
  ASSERT_TRUE(key) << display(key.error());
  EXPECT_EQ(hex_encode(*key), std::string(64, 'a'));
  // The recorded choice stands even once the item is gone.
  fs::remove(root / kAppIdentifier / kSecretsAccount);
  EXPECT_EQ(open_secret_store(options)->key_store_line(), file_line);
  fs::remove_all(root);
}

TEST(SecretServiceLive, ItemOperationsKeepTheKeychainStatuses) {
  auto kc = platform::open_keychain();
  const std::string account = "live-" + new_uuid_v7().to_string();
  const platform::ItemKey key{kAppIdentifier, account};
  const std::string binary("\0\xff\x01=\n", 5);

  EXPECT_EQ(kc->copy_matching(key).error().status, platform::kStatusItemNotFound);
  EXPECT_EQ(kc->update(key, bytes_of("x")).error().status, platform::kStatusItemNotFound);
  ASSERT_TRUE(kc->add(key, bytes_of(binary)));
  EXPECT_EQ(text_of(kc->copy_matching(key).value()), binary);
  EXPECT_EQ(kc->add(key, bytes_of("other")).error().status, platform::kStatusDuplicateItem);
  ASSERT_TRUE(kc->update(key, bytes_of("second")));
  EXPECT_EQ(text_of(kc->copy_matching(key).value()), "second");
  // The same account under another service is another item.
  EXPECT_EQ(kc->copy_matching({"in.dunmara.other", account}).error().status, platform::kStatusItemNotFound);
  // Texts D-Bus cannot carry are refused, not sent.
  EXPECT_EQ(kc->copy_matching({kAppIdentifier, std::string_view("a\0b", 3)}).error().status, platform::kStatusParam);
}

TEST(SecretServiceLive, DatabaseKeyIsStoredAndReadBackByTheNextStart) {
  auto key = open_secret_store()->get_or_create_secret(kDatabaseKeySecret);
  ASSERT_TRUE(key) << display(key.error());
  ASSERT_EQ(key->size(), 32u);

  // The item holds exactly one line.
  auto item = platform::open_keychain()->copy_matching({kAppIdentifier, kSecretsAccount});
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(text_of(*item), "ej-nli-p8=" + hex_encode(*key) + "\n");

  EXPECT_EQ(open_secret_store()->get_or_create_secret(kDatabaseKeySecret).value(), *key);
  EXPECT_EQ(run_again(), hex_encode(*key));

  // A second secret rewrites the whole item, the key included.
  ASSERT_TRUE(open_secret_store()->set_secret("zz-live", bytes_of("\x01\x02")));
  item = platform::open_keychain()->copy_matching({kAppIdentifier, kSecretsAccount});
  ASSERT_TRUE(item);
  EXPECT_EQ(text_of(*item), "ej-nli-p8=" + hex_encode(*key) + "\nzz-live=0102\n");
  EXPECT_EQ(run_again(), hex_encode(*key));
}

}  // namespace
}  // namespace dv::storage

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--print-key") == 0) return dv::storage::print_key();
  dv::storage::self_path = argv[0];
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * Checks FileKeychain, which keeps each item as a file named after the account, in a folder named
 * after the service. The tests work in temporary folders and look at the store from two sides: the
 * statuses and bytes its methods return, and the names and modes found on disk. Add creates an
 * item and refuses an existing one, while update needs an item that is already there.
 */
#include "dv/platform/keychain_file.h"
#include "dv/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "dv/core/uuid.h"
#include "dv/testing/bytes.h"

namespace dv::platform {
namespace {

using dv::test_support::bytes_of;
using dv::test_support::text_of;

namespace fs = std::filesystem;

using dv::test_support::TempDir;

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  // Only the permission bits are returned. 0xFFFF lies outside the mask 07777, so a failed stat
  // cannot pass for an expected mode.
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

constexpr ItemKey kKey{"in.dunmara.veyl", "teskora-secrets-v1"};

TEST(FileKeychain, AddCopyAndUpdateKeepTheKeychainStatuses) {
  TempDir tmp;
  FileKeychain kc(tmp.path / "config");
  EXPECT_EQ(kc.copy_matching(kKey).error().status, kStatusItemNotFound);
  EXPECT_EQ(kc.update(kKey, bytes_of("x")).error().status, kStatusItemNotFound);
  EXPECT_FALSE(fs::exists(tmp.path / "config")) << "a failed update creates nothing";

  // The explicit length of 7 keeps the zero byte and the 0xff after it, so the test shows that
  // values are handled as bytes and not as C strings.
  const std::string binary("a=01\n\0\xff", 7);
  ASSERT_TRUE(kc.add(kKey, bytes_of(binary)));
  EXPECT_EQ(text_of(kc.copy_matching(kKey).value()), binary);

  auto dup = kc.add(kKey, bytes_of("other"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), KeychainError::of(kStatusDuplicateItem));
  // The refused add must leave the first value as it was.
  EXPECT_EQ(text_of(kc.copy_matching(kKey).value()), binary);

  ASSERT_TRUE(kc.update(kKey, bytes_of("b=02\n")));
  EXPECT_EQ(text_of(kc.copy_matching(kKey).value()), "b=02\n");

  // Another key store object, as after a restart, reads the same item.
  EXPECT_EQ(text_of(FileKeychain(tmp.path / "config").copy_matching(kKey).value()), "b=02\n");
  // Other accounts are other items.
  EXPECT_EQ(kc.copy_matching({kKey.service, "ej-nli-p8"}).error().status, kStatusItemNotFound);
}

TEST(FileKeychain, ItemIsPrivateToTheUserAndNothingIsLeftBeside) {
  TempDir tmp;
  const fs::path root = tmp.path / "config";
  FileKeychain kc(root);
  ASSERT_TRUE(kc.add(kKey, bytes_of("a=01\n")));
  const fs::path file = root / "in.dunmara.veyl" / "teskora-secrets-v1";
  EXPECT_EQ(kc.item_path(kKey).value(), file);
  EXPECT_EQ(kc.describe(kKey), "file " + file.string());
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(root), 0700u) << "a configuration folder we create is private too";

  // An update replaces the file whole, with its own mode.
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(kc.update(kKey, bytes_of("a=02\n")));
  EXPECT_EQ(mode_of(file), 0600u);
  std::vector<std::string> names;
  // The listing is compared as a whole, so any extra file beside the item fails the test.
  for (const auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"teskora-secrets-v1"}) << "no temporary file is left";
}

TEST(FileKeychain, NamesNeverLeaveTheServicesFolder) {
  TempDir tmp;
  FileKeychain kc(tmp.path);
  struct Case {
    std::string_view account;
    const char* file;
  };
  // A leading dot and bytes such as the slash or space are percent-encoded: "../x" becomes
  // "%2E.%2Fx", where the second dot stays because it no longer leads. The accented letter is two
  // bytes in UTF-8 and gives two escapes.
  for (auto c : {Case{"../x", "%2E.%2Fx"}, Case{".hidden", "%2Ehidden"}, Case{"a b/\xc3\xa9", "a%20b%2F%C3%A9"},
                 Case{"v1.2_x-y", "v1.2_x-y"}}) {
    EXPECT_EQ(kc.item_path({"svc", c.account}).value(), tmp.path / "svc" / c.file) << c.account;
  }
  // An empty account is refused, and so is a service name that is empty, "..", or holds a slash.
  // Unlike the account, such a service is not escaped into a usable name.
  for (auto bad : {ItemKey{"svc", ""}, ItemKey{"", "a"}, ItemKey{"..", "a"}, ItemKey{"a/b", "a"}}) {
    EXPECT_EQ(kc.copy_matching(bad).error().status, kStatusParam);
    EXPECT_EQ(kc.add(bad, bytes_of("x")).error().status, kStatusParam);
  }
  ASSERT_TRUE(kc.add({"svc", "../x"}, bytes_of("x")));
  // Used unescaped, the account "../x" would have put a file named x here, next to svc.
  EXPECT_EQ(fs::directory_iterator(tmp.path)->path().filename(), "svc");
}

TEST(FileKeychain, FailuresSayWhatAndWhere) {
  TempDir tmp;
  // The service's folder is taken by a plain file.
  std::ofstream(tmp.path / "in.dunmara.veyl") << "not a folder";
  FileKeychain kc(tmp.path);
  auto failed = kc.add(kKey, bytes_of("a=01\n"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().status, kStatusIo);
  // The message is checked at both ends: what failed and on which folder at the start, the
  // system's reason at the end.
  EXPECT_TRUE(failed.error().text.starts_with("file store: cannot create " + (tmp.path / "in.dunmara.veyl").string()))
      << failed.error().text;
  EXPECT_TRUE(failed.error().text.ends_with(": Not a directory")) << failed.error().text;

  // An empty root stands for an unknown configuration folder. The braces matter, since parentheses
  // here would declare a function.
  FileKeychain nowhere{fs::path()};
  auto none = nowhere.copy_matching(kKey);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().status, kStatusNotAvailable);
  EXPECT_EQ(none.error().text,
            "file store: no configuration folder is known (neither XDG_CONFIG_HOME nor HOME is set)");
}

}  // namespace
}  // namespace dv::platform

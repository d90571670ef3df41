/*
 * Tests the secret store first over an in-memory fake keychain, then over real files. The fixture
 * keeps one fake while each start() builds a store with an empty cache, so calling start() again
 * stands for a restart. Tests compare what a call returns with the text of the single item that
 * holds the secrets and with the recorded keychain calls, which tell a cached answer from a fresh
 * read. The file tests read the key back from a forked process and check which key store is
 * chosen, recorded and kept when there is no session bus.
 */
#include "dv/storage/secret_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "dv/core/api_error.h"
#include "dv/core/app_identifier.h"
#include "dv/core/codec.h"
#include "dv/core/uuid.h"
#include "dv/platform/keychain_fake.h"
#include "dv/platform/keychain_file.h"
#include "dv/testing/bytes.h"

namespace dv::storage {
namespace {

using dv::test_support::bytes_of;
using dv::test_support::text_of;

using platform::FakeKeychain;
using Op = FakeKeychain::Op;

constexpr std::string_view kService = "in.dunmara.veyl";
// The one item that holds all the secrets. Items of the earlier layout share the service but use
// the secret's own name as account.
constexpr platform::ItemKey kItem{kService, kSecretsAccount};

std::string hex_of(const SecureBytes& b) { return hex_encode(b); }

struct StoreTest : ::testing::Test {
  // The fake outlives the stores built over it, as the key store outlives a
  // restart of the program.
  std::shared_ptr<FakeKeychain> fake = std::make_shared<FakeKeychain>();

  // A store over the shared fake, as a fresh start of the program sees it.
  std::unique_ptr<KeychainSecretStore> start() {
    // The store owns its keychain through a unique_ptr, so it is given this forwarder instead of
    // the fake itself. The fake then outlives the store, and the test can still inspect it and
    // inject failures.
    struct Shared final : platform::Keychain {
      std::shared_ptr<FakeKeychain> f;
      explicit Shared(std::shared_ptr<FakeKeychain> x) : f(std::move(x)) {}
      platform::KeychainResult<SecureBytes> copy_matching(const platform::ItemKey& k) override {
        return f->copy_matching(k);
      }
      platform::KeychainResult<void> add(const platform::ItemKey& k, std::span<const std::uint8_t> d) override {
        return f->add(k, d);
      }
      platform::KeychainResult<void> update(const platform::ItemKey& k, std::span<const std::uint8_t> d) override {
        return f->update(k, d);
      }
      std::string describe(const platform::ItemKey& k) const override { return f->describe(k); }
    };
    return std::make_unique<KeychainSecretStore>(std::string(kService), std::make_unique<Shared>(fake));
  }

  std::string item_text() const {
    auto item = fake->item(kItem);
    return item ? text_of(*item) : "<none>";
  }
  // Counts attempts, not successes: an add refused because the item exists counts as well as the
  // update that follows it.
  std::size_t writes() const { return fake->count(Op::Add) + fake->count(Op::Update); }
};

TEST_F(StoreTest, FirstStartCreatesTheKeyAndTheNextStartReadsItBack) {
  auto store = start();
  auto key = store->get_or_create_secret(kDatabaseKeySecret);
  ASSERT_TRUE(key) << display(key.error());
  ASSERT_EQ(key->size(), 32u);
  EXPECT_EQ(item_text(), "ej-nli-p8=" + hex_of(*key) + "\n");
  // The item, then the earlier layout's own item for the name, then the add.
  auto calls = fake->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, Op::CopyMatching);
  EXPECT_EQ(calls[0].account, kSecretsAccount);
  EXPECT_EQ(calls[1].op, Op::CopyMatching);
  EXPECT_EQ(calls[1].account, kDatabaseKeySecret);
  EXPECT_EQ(calls[2].op, Op::Add);
  EXPECT_EQ(calls[2].service, kService);

  fake->clear_calls();
  EXPECT_EQ(store->get_or_create_secret(kDatabaseKeySecret).value(), *key);
  EXPECT_TRUE(fake->calls().empty()) << "a cached secret costs no key-store call";

  auto restarted = start();
  EXPECT_EQ(restarted->get_or_create_secret(kDatabaseKeySecret).value(), *key);
  // The counts were reset by clear_calls() above, so this one read belongs to the restarted store.
  // The name is in the item, so the legacy item is not looked up.
  EXPECT_EQ(fake->count(Op::CopyMatching), 1u);
  EXPECT_EQ(writes(), 0u);
}

TEST_F(StoreTest, LegacyItemIsFoldedIntoTheOneItemAndLeftInPlace) {
  // Exactly 32 bytes, the length get_or_create_secret demands; a legacy value is raw bytes, not
  // hex.
  const std::string legacy(32, '\x5a');
  fake->put({kService, kDatabaseKeySecret}, bytes_of(legacy));
  fake->put({kService, "printer-token"}, bytes_of("abc"));
  auto store = start();

  auto key = store->get_or_create_secret(kDatabaseKeySecret);
  ASSERT_TRUE(key);
  EXPECT_EQ(text_of(*key), legacy);
  EXPECT_EQ(item_text(), "ej-nli-p8=" + hex_encode(bytes_of(legacy)) + "\n");
  EXPECT_EQ(text_of(*fake->item({kService, kDatabaseKeySecret})), legacy);

  // get_secret folds a legacy value of any length; the write carries every secret.
  auto token = store->get_secret("printer-token");
  ASSERT_TRUE(token && *token);
  EXPECT_EQ(text_of(**token), "abc");
  // The second fold rewrites the item from the cache, so the key folded before must appear again
  // beside the token (abc is 61 62 63).
  EXPECT_EQ(item_text(), "ej-nli-p8=" + hex_encode(bytes_of(legacy)) + "\nprinter-token=616263\n");
}

TEST_F(StoreTest, LegacyKeyOfTheWrongLengthIsBadKeyAndWritesNothing) {
  // One byte short of 32. The length is checked before the fold, so the bad value never reaches
  // the item, and no new key is made in its place.
  fake->put({kService, kDatabaseKeySecret}, bytes_of(std::string(31, 'x')));
  auto store = start();
  EXPECT_EQ(store->get_or_create_secret(kDatabaseKeySecret).error(), CryptoError::bad_key());
  EXPECT_EQ(writes(), 0u);
  EXPECT_EQ(item_text(), "<none>");
}

TEST_F(StoreTest, CachedValueOfTheWrongLengthIsBadKeyForGetOrCreateOnly) {
  // The line itself is well formed, so the load succeeds and the two bytes are cached; only the
  // length rule of get_or_create_secret rejects them. Replacing them with a new key would lose
  // what is stored.
  fake->put(kItem, bytes_of("ej-nli-p8=0102\n"));
  auto store = start();
  EXPECT_EQ(store->get_or_create_secret(kDatabaseKeySecret).error(), CryptoError::bad_key());
  EXPECT_EQ(hex_of(store->get_secret(kDatabaseKeySecret).value().value()), "0102");
  EXPECT_EQ(writes(), 0u);
}

TEST_F(StoreTest, MessyItemIsReadAndTheNextWriteNormalisesIt) {
  const std::string key_hex(64, 'A');
  // zz is given twice, 01 then FF, and the last one counts. Reading alone leaves the item as it
  // is; setting m rewrites it sorted, in lower case and without the blank line.
  fake->put(kItem, bytes_of("zz=01\r\n\r\nej-nli-p8=" + key_hex + "\r\nzz=FF\r\n"));
  auto store = start();
  EXPECT_EQ(hex_of(store->get_or_create_secret(kDatabaseKeySecret).value()), std::string(64, 'a'));
  EXPECT_EQ(writes(), 0u);
  ASSERT_TRUE(store->set_secret("m", bytes_of("\x01")));
  EXPECT_EQ(item_text(), "ej-nli-p8=" + std::string(64, 'a') + "\nm=01\nzz=ff\n");
}

TEST_F(StoreTest, BrokenItemFailsEveryOperationAndIsNeverOverwritten) {
  struct Case {
    std::string_view item;
    CryptoError want;
  };
  // The first three are UTF-8 but not valid lines. In the last, "a" and "=" are bytes 0 and 1,
  // which puts the bad byte at index 2.
  const Case cases[] = {
      {"ej-nli-p8\n", CryptoError::bad_key()},
      {"a=012\n", CryptoError::bad_key()},
      {"a=01 02\n", CryptoError::bad_key()},
      {"a=\xff\n", CryptoError::key_store("invalid utf-8 sequence of 1 bytes from index 2")},
  };
  for (const auto& c : cases) {
    // The new fake must be in place before start(), because the store shares whichever fake the
    // fixture points to at that moment.
    fake = std::make_shared<FakeKeychain>();
    fake->put(kItem, bytes_of(c.item));
    auto store = start();
    EXPECT_EQ(store->get_or_create_secret(kDatabaseKeySecret).error(), c.want) << c.item;
    EXPECT_EQ(store->get_secret("a").error(), c.want) << c.item;
    // Writing has to fail too: the item is rewritten whole, so a write after a failed load would
    // replace the unreadable secrets with just this one.
    EXPECT_EQ(store->set_secret("a", bytes_of("x")).error(), c.want) << c.item;
    // Three operations make three reads of the item, so none went on to look for a legacy item
    // after its load had failed.
    EXPECT_EQ(fake->count(Op::CopyMatching), 3u) << "a failed load leaves the cache absent";
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(item_text(), c.item);
  }
}

TEST_F(StoreTest, SetSecretWritesOnlyAChangeAndAlwaysTheWholeItem) {
  auto store = start();
  ASSERT_TRUE(store->set_secret("b", bytes_of("\x02")));
  ASSERT_TRUE(store->set_secret("a", bytes_of("\x01")));
  EXPECT_EQ(fake->count(Op::Add), 2u);     // the second add meets the item…
  EXPECT_EQ(fake->count(Op::Update), 1u);  // …and updates it instead
  EXPECT_EQ(item_text(), "a=01\nb=02\n");

  fake->clear_calls();
  // The new value is compared with the cached one, so no keychain call is needed to find that
  // nothing changed.
  ASSERT_TRUE(store->set_secret("a", bytes_of("\x01")));
  EXPECT_TRUE(fake->calls().empty()) << "an unchanged value writes nothing";

  ASSERT_TRUE(store->set_secret("b", bytes_of("\x02\x03")));
  EXPECT_EQ(item_text(), "a=01\nb=0203\n");
}

TEST_F(StoreTest, GetSecretOfAnUnknownNameGivesNothingAndWritesNothing) {
  auto store = start();
  auto got = store->get_secret("nowhere");
  // The outer result says that the lookup worked, the inner optional that there is no such secret.
  // Keeping them apart stops a caller from taking a failing key store for a missing secret.
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  EXPECT_EQ(writes(), 0u);
  EXPECT_EQ(item_text(), "<none>");
}

TEST_F(StoreTest, KeyStoreFailuresCarryTheStatusText) {
  struct Case {
    std::int32_t status;
    std::string want;
  };
  // The last status has no text of its own, so the message falls back to its number.
  const Case cases[] = {
      {platform::kStatusIo, "key store: an input/output error occurred in the key store"},
      {platform::kStatusParam, "key store: one or more parameters passed to the key store were not valid"},
      {-12345, "key store: error code -12345"},
  };
  for (const auto& c : cases) {
    fake = std::make_shared<FakeKeychain>();
    auto store = start();
    // The failure applies to one call only, the read of the item, so the retry below meets a
    // working key store.
    fake->fail_next(Op::CopyMatching, c.status);
    auto failed = store->get_or_create_secret(kDatabaseKeySecret);
    ASSERT_FALSE(failed);
    EXPECT_EQ(display(failed.error()), c.want);
    EXPECT_EQ(ApiError(failed.error()), ApiError::internal(c.want));
    // The cache stayed absent: the next call reads the item again and succeeds.
    ASSERT_TRUE(store->get_or_create_secret(kDatabaseKeySecret));
    // One failed read of the item, then on the retry the item again and the legacy item for the
    // name.
    EXPECT_EQ(fake->count(Op::CopyMatching), 3u);
  }
}

TEST_F(StoreTest, FailedLegacyReadLeavesTheCacheAlone) {
  fake->put(kItem, bytes_of("a=01\n"));
  auto store = start();
  ASSERT_TRUE(store->get_secret("a"));  // loads the cache
  // The cache is loaded and does not hold b, so the next read is the one for b's legacy item, and
  // that is the call that fails.
  fake->fail_next(Op::CopyMatching, platform::kStatusParam);
  EXPECT_EQ(display(store->get_or_create_secret("b").error()),
            "key store: one or more parameters passed to the key store were not valid");
  fake->fail_next(Op::CopyMatching, platform::kStatusIo);
  EXPECT_FALSE(store->get_secret("b"));
  fake->clear_calls();
  // The failed lookups of b must not drop the loaded cache: a is still answered without a keychain
  // call.
  EXPECT_EQ(hex_of(store->get_secret("a").value().value()), "01");
  EXPECT_TRUE(fake->calls().empty());
  EXPECT_EQ(writes(), 0u);
  EXPECT_EQ(item_text(), "a=01\n");
}

// A key that failed to reach the key store must not be handed out later:
// the database would be encrypted with a key that no start can find again.
TEST_F(StoreTest, FailedWriteOfANewSecretTakesItBackOutOfTheCache) {
  auto store = start();
  // An I/O error, unlike a duplicate item, does not lead on to an update, so the new key is stored
  // nowhere.
  fake->fail_next(Op::Add, platform::kStatusIo);
  auto failed = store->get_or_create_secret(kDatabaseKeySecret);
  ASSERT_FALSE(failed);
  EXPECT_EQ(display(failed.error()), "key store: an input/output error occurred in the key store");
  EXPECT_EQ(item_text(), "<none>");

  auto got = store->get_secret(kDatabaseKeySecret);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got) << "the unsaved key is not in the cache";

  // With the unsaved key gone from the cache, this call makes a key afresh and hands it out only
  // once the item holds it.
  auto key = store->get_or_create_secret(kDatabaseKeySecret);
  ASSERT_TRUE(key);
  EXPECT_EQ(item_text(), "ej-nli-p8=" + hex_of(*key) + "\n");
}

TEST_F(StoreTest, FailedWriteOfAChangedSecretKeepsTheFormerValue) {
  auto store = start();
  ASSERT_TRUE(store->set_secret("a", bytes_of("\x01")));
  // The item exists, so the write goes from a refused add to an update, and it is the update that
  // must be made to fail.
  fake->fail_next(Op::Update, platform::kStatusIo);
  EXPECT_FALSE(store->set_secret("a", bytes_of("\x02")));
  EXPECT_EQ(hex_of(store->get_secret("a").value().value()), "01");
  EXPECT_EQ(item_text(), "a=01\n");

  // Nor does a later write of another secret carry the value that failed.
  ASSERT_TRUE(store->set_secret("b", bytes_of("\x03")));
  // This write is built from the whole cache, so a value 02 left there would have reached the item
  // now.
  EXPECT_EQ(item_text(), "a=01\nb=03\n");
}

TEST_F(StoreTest, FailedWriteOfAFoldedLegacySecretLeavesItToTheLegacyItem) {
  fake->put({kService, "t"}, bytes_of("xyz"));
  auto store = start();
  fake->fail_next(Op::Add, platform::kStatusIo);
  EXPECT_FALSE(store->get_secret("t"));
  EXPECT_EQ(item_text(), "<none>");
  // The fold was undone in the cache, so the name is unknown again and the legacy item is read
  // once more. This time the add succeeds, and xyz is stored as 78797a.
  auto again = store->get_secret("t");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(text_of(**again), "xyz");
  EXPECT_EQ(item_text(), "t=78797a\n");
}

TEST_F(StoreTest, AnOperationThatUnwindsPoisonsTheStoreForGood) {
  auto store = start();
  ASSERT_TRUE(store->set_secret("a", bytes_of("\x01")));
  // The exception leaves set_secret in the middle of a write, when the cache and the item may no
  // longer agree. The store can't tell which is right, so it must refuse all further work.
  fake->set_hook([](Op op, const platform::ItemKey&) {
    if (op == Op::Add) throw std::runtime_error("unexpected");
  });
  EXPECT_THROW((void)store->set_secret("a", bytes_of("\x02")), std::runtime_error);
  // Without the hook the key store would work again, so the errors below come from the store's own
  // poisoned state.
  fake->set_hook(nullptr);
  fake->clear_calls();

  const auto poisoned = CryptoError::key_store("keychain cache poisoned");
  EXPECT_EQ(store->get_or_create_secret(kDatabaseKeySecret).error(), poisoned);
  EXPECT_EQ(store->get_secret("a").error(), poisoned);
  EXPECT_EQ(store->set_secret("a", bytes_of("\x03")).error(), poisoned);
  EXPECT_TRUE(fake->calls().empty()) << "a broken store touches nothing";
  EXPECT_EQ(ApiError(poisoned), ApiError::internal("key store: keychain cache poisoned"));
  EXPECT_EQ(item_text(), "a=01\n");
}

TEST_F(StoreTest, ASecondCallWaitsForTheFirstAndSeesItsResult) {
  auto store = start();
  std::mutex m;
  std::condition_variable cv;
  bool first_inside = false, release = false;
  // Holds the first caller inside its key-store call until the test sets release. Waiting on cv
  // gives up m, so the main thread can take the lock and see first_inside.
  fake->set_hook([&](Op, const platform::ItemKey&) {
    std::unique_lock lock(m);
    if (first_inside) return;  // only the very first key-store call blocks
    first_inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });

  // Both start as errors, so a thread that never stored its result would fail the assertion below
  // instead of passing unnoticed.
  Result<SecureBytes, CryptoError> a = std::unexpected(CryptoError::bad_key()), b = a;
  std::thread first([&] { a = store->get_or_create_secret(kDatabaseKeySecret); });
  {
    std::unique_lock lock(m);
    // The predicate also covers the case where the first thread got inside before this wait began,
    // when its notification would be missed.
    cv.wait(lock, [&] { return first_inside; });
  }
  // The second thread may reach the store before or after the release. It waits for the first call
  // in one case and finds the cached key in the other, so the expected counts are the same.
  std::thread second([&] { b = store->get_or_create_secret(kDatabaseKeySecret); });
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  first.join();
  second.join();

  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Two adds would mean that each thread had made a key of its own, and one caller would hold a
  // key that was then overwritten.
  EXPECT_EQ(fake->count(Op::Add), 1u);
  // Both reads belong to the first call: the item, then the legacy item for the name.
  EXPECT_EQ(fake->count(Op::CopyMatching), 2u) << "the second call found the key in the cache";
}

TEST_F(StoreTest, TellsWhichKeyStoreItUses) { EXPECT_EQ(start()->key_store_line(), "key store: in-memory fake"); }

// The file store: the key survives a restart of the program, also in
// another process, and its file is readable by the user alone.
TEST(FileBackedStore, KeySurvivesARestartInAnotherProcess) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("dv-secrets-" + new_uuid_v7().to_string());
  // Each call builds a new store with an empty cache, so a key that comes back must have been read
  // from the file.
  auto open = [&] {
    return std::make_unique<KeychainSecretStore>(std::string(kService),
                                                 std::make_unique<platform::FileKeychain>(root / "config"));
  };
  auto key = open()->get_or_create_secret(kDatabaseKeySecret);
  ASSERT_TRUE(key) << display(key.error());

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must end with _exit here: returning would run the rest of the test, and the rest of
  // the test program, a second time.
  if (child == 0) {
    auto again = open()->get_or_create_secret(kDatabaseKeySecret);
    // A failed read is sent as a word that can't equal the hex key, so it shows up in the
    // comparison in the parent.
    std::string hex = again ? hex_of(*again) : "failed";
    (void)!::write(pipe_fds[1], hex.data(), hex.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string from_child;
  char buf[128];
  // The parent has closed its own write end, so read returns 0 once the child is gone. With that
  // end still open the loop would wait for ever.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) from_child.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(from_child, hex_of(*key));

  const fs::path file = root / "config" / kService / kSecretsAccount;
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so these must be clear as
  // well. The folder needs 0700, since its owner can't enter it without the execute bit.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  fs::remove_all(root);
}

// A file store in a folder of its own, with no session bus to find.
class NoBusStore : public ::testing::Test {
 protected:
  // The first variable names the bus directly, the second the folder where its usual socket is
  // looked for, so both have to go.
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    options.file_store_root = root;
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // GoogleTest builds a new fixture object for each test, so each gets a folder name of its own
  // and no record of a chosen store carries over.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("dv-secrets-" + new_uuid_v7().to_string());
  platform::KeychainOptions options;
};

// What the shell calls at start: without a session bus the store keeps its
// key in the user's configuration folder, and says so for the log.
TEST_F(NoBusStore, OpeningChoosesTheFile) {
  auto store = open_secret_store(options);
  // The line names the file before any key has been made, so it can be logged as soon as the store
  // is open.
  EXPECT_EQ(store->key_store_line(), "key store: file " + (root / kAppIdentifier / kSecretsAccount).string());
  ASSERT_TRUE(store->get_or_create_secret(kDatabaseKeySecret));
  EXPECT_TRUE(std::filesystem::exists(root / kAppIdentifier / kSecretsAccount));
}

// The store chosen at the first start is recorded; later starts use it, and
// a recorded store that is not there fails rather than making a new key.
TEST_F(NoBusStore, TheChosenStoreIsRecordedAndKept) {
  namespace fs = std::filesystem;
  // The record lies beside the secrets, in the same folder of the file store, under an account
  // name of its own.
  const fs::path record = root / kAppIdentifier / "key-store";
  const fs::path item = root / kAppIdentifier / kSecretsAccount;
  auto write_record = [&](std::string_view text) {
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before the next store is opened.
    std::ofstream(record, std::ios::trunc) << text;
  };

  auto key = open_secret_store(options)->get_or_create_secret(kDatabaseKeySecret);
  ASSERT_TRUE(key);
  std::ifstream in(record);
  // The whole content is compared: the bare word, with no line feed after it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "file");
  EXPECT_EQ(open_secret_store(options)->get_or_create_secret(kDatabaseKeySecret).value(), *key);

  struct Case {
    std::string_view recorded;
    std::string_view line;
    std::string_view error;
  };
  const Case cases[] = {
      {"secret service", "key store: secret service (not running)",
       "secret service: this installation keeps its key in the desktop's Secret Service, which is not running"},
      {"keyring", "key store: unknown key store", "names an unknown key store"},
  };
  for (const auto& c : cases) {
    // With the item gone, a store that fell back to the file would have to create it again, which
    // the last check in the loop would notice. On the second round there is nothing to remove, and
    // that is not an error.
    fs::remove(item);
    write_record(c.recorded);
    // Opening still returns a store, one that can describe itself; the failure comes only when a
    // secret is asked for.
    auto store = open_secret_store(options);
    EXPECT_EQ(store->key_store_line(), c.line);
    auto made = store->get_or_create_secret(kDatabaseKeySecret);
    ASSERT_FALSE(made) << c.recorded;
    // Only a part of the message is looked for, because display() puts more text around it.
    EXPECT_NE(display(made.error()).find(c.error), std::string::npos) << display(made.error());
    EXPECT_FALSE(fs::exists(item)) << "a new key was made for " << c.recorded;
  }
}

}  // namespace
}  // namespace dv::storage

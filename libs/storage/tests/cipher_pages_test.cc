// The engine's pages read and written outside it: a file the engine wrote
// decrypts to a database plain SQLite reads, and those pages written again
// under another key make a file the engine opens, whole and checked.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "dv/storage/cipher_pages.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;

// A file that cannot be opened yields an empty vector, because the iterators then start at the end
// of the stream.
std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CipherPagesTest : ::testing::Test {
  TempDir dir;
  // Runs once per test while the fixture is built, so `dir` must be declared above it. A lambda
  // that returns a value cannot use ASSERT macros, hence EXPECT.
  std::vector<std::uint8_t> stored = [this] {
    auto live = open_database(dir.path / "live.db", test_key(1)).value();
    // The closing checkpoint moves the log into live.db and cuts the log. Without it the bytes
    // read below, taken while the connection is still open, could lack the latest pages.
    EXPECT_TRUE(live.exec("CREATE TABLE t (v TEXT) STRICT;"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                          " INSERT INTO t SELECT printf('patient %d ', i) || hex(randomblob(100)) FROM n;"
                          "DELETE FROM t WHERE rowid % 3 = 0;"  // free pages too
                          "PRAGMA wal_checkpoint(TRUNCATE);"));
    return read_file(dir.path / "live.db");
  }();
  static constexpr std::uint32_t kPage = 4096;
  std::size_t pages() const { return stored.size() / kPage; }

  // Page numbers start at 1 while offsets start at 0: index 5 is page 6, at byte 5 * 4096 = 20480.
  // The salt comes from the stored bytes, so only the key has to be supplied.
  std::vector<std::uint8_t> decrypted(DatabaseKey key) {
    auto c = CipherPages::make(key, cipher_salt_of(stored), kPage).value();
    std::vector<std::uint8_t> plain(stored.size());
    for (std::size_t i = 0; i < pages(); ++i) {
      auto r = c.decrypt(static_cast<std::uint32_t>(i + 1), std::span(stored).subspan(i * kPage, kPage),
                         std::span(plain).subspan(i * kPage, kPage));
      EXPECT_TRUE(r) << display(r.error());
    }
    return plain;
  }
};

TEST_F(CipherPagesTest, TheEnginesFileDecryptsToAPlainDatabase) {
  ASSERT_GT(pages(), 100u);
  auto plain = decrypted(test_key(1));
  // Its header says WAL, which an image in memory cannot be.
  plain[18] = plain[19] = 1;
  auto conn = db::Connection::open(":memory:").value();
  // FREEONCLOSE hands the buffer to SQLite, which frees it with its own allocator, so it must come
  // from sqlite3_malloc64 and not from the vector.
  auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(plain.size()));
  std::copy(plain.begin(), plain.end(), buf);
  ASSERT_EQ(sqlite3_deserialize(conn.handle(), "main", buf, static_cast<sqlite3_int64>(plain.size()),
                                static_cast<sqlite3_int64>(plain.size()), SQLITE_DESERIALIZE_FREEONCLOSE),
            SQLITE_OK);
  EXPECT_EQ(query_one(conn, "PRAGMA integrity_check"), "ok");
  // Of rowids 1 to 3000, the 1000 divisible by 3 were deleted, which leaves 2000.
  EXPECT_EQ(query_one(conn, "SELECT count(*) FROM t"), "2000");
}

TEST_F(CipherPagesTest, PagesWrittenUnderAnotherKeyMakeAFileTheEngineOpens) {
  auto plain = decrypted(test_key(1));
  CipherSalt salt{};
  // A salt of the test's own, so that neither key nor salt is carried over from the first file.
  salt.fill(0x5c);
  auto c = CipherPages::make(test_key(2), salt, kPage).value();
  std::vector<std::uint8_t> out(plain.size());
  for (std::size_t i = 0; i < pages(); ++i) {
    ASSERT_TRUE(c.encrypt(static_cast<std::uint32_t>(i + 1), std::span(plain).subspan(i * kPage, kPage),
                          std::span(out).subspan(i * kPage, kPage)));
  }
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the engine opens it.
  std::ofstream(dir.path / "copy.db", std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  auto copy = open_database(dir.path / "copy.db", test_key(2));
  ASSERT_TRUE(copy) << display(copy.error());
  EXPECT_EQ(query_one(*copy, "SELECT count(*) FROM t"), "2000");
  auto checked = check_integrity(*copy);
  EXPECT_TRUE(checked) << display(checked.error());
  EXPECT_EQ(open_database(dir.path / "copy.db", test_key(1)).error(), StoreError::wrong_key());
}

TEST_F(CipherPagesTest, ChangedPagesAndWrongSizesAreRefused) {
  auto c = CipherPages::make(test_key(1), cipher_salt_of(stored), kPage).value();
  std::vector<std::uint8_t> out(kPage);
  // One flipped bit at byte 100 of index 5 falls in page 6, the number the error must name.
  stored[5 * kPage + 100] ^= 1;
  auto changed = c.decrypt(6, std::span(stored).subspan(5 * kPage, kPage), out);
  ASSERT_FALSE(changed);
  EXPECT_EQ(display(changed.error()), "integrity check failed: HMAC verification failed for page 6");
  // The right bytes under another page number do not authenticate either.
  EXPECT_FALSE(c.decrypt(8, std::span(stored).subspan(6 * kPage, kPage), out));
  // SQLite page sizes are powers of two, which 1000 is not.
  EXPECT_FALSE(CipherPages::make(test_key(1), CipherSalt{}, 1000));
  std::vector<std::uint8_t> small(1024);
  // `out` holds a full page here, so the 1024-byte input alone is the reason for refusal.
  EXPECT_FALSE(c.encrypt(2, small, out));
}

}  // namespace
}  // namespace dv::storage

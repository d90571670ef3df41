// The check of every page's HMAC, against the engine's own check on files it
// wrote, and on a file past 4 GiB, where the engine's check misreads.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "dv/storage/checkpoint_lock.h"
#include "dv/storage/page_auth.h"
#include "dv/storage/page_check.h"
#include "dv/testing/engine_lock.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;
using dv::test_support::another_process_sees_our_lock;

constexpr std::uint64_t kPage = 4096;

// A database of about 60 pages written by the engine, its log folded in.
fs::path engine_written(const fs::path& dir) {
  auto file = dir / "pages.db";
  auto conn = open_database(file, test_key()).value();
  conn.exec("CREATE TABLE t (v TEXT) STRICT;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            "INSERT INTO t SELECT printf('%0500d', i) FROM n;"
            "PRAGMA wal_checkpoint(TRUNCATE);")
      .value();
  return file;
}

void flip_byte(const fs::path& file, std::uint64_t at) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  char c = 0;
  f.read(&c, 1);
  c = static_cast<char>(c ^ 0x5a);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(&c, 1);
  ASSERT_TRUE(f.good());
}

std::vector<std::uint8_t> read_page(const fs::path& file, std::uint64_t pgno) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>((pgno - 1) * kPage));
  std::vector<std::uint8_t> page(kPage);
  in.read(reinterpret_cast<char*>(page.data()), kPage);
  return page;
}

void write_page(const fs::path& file, std::uint64_t pgno, const std::vector<std::uint8_t>& page) {
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>((pgno - 1) * kPage));
  out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
  ASSERT_TRUE(out.good());
}

std::vector<std::string> engine_rows(db::Connection& conn) {
  auto st = conn.prepare("PRAGMA cipher_integrity_check").value();
  return collect_text_rows(st).value();
}

TEST(PageAuth, TheLayoutIsTheCiphersDefault) {
  TempDir dir;
  auto conn = open_database(dir.path / "x.db", test_key()).value();
  const PageAuthenticator* auth = page_authenticator(conn);
  ASSERT_NE(auth, nullptr);
  const PageLayout& l = auth->layout();
  EXPECT_EQ(l.page_size, 4096u);
  EXPECT_EQ(l.reserve, 80u);
  EXPECT_EQ(l.hmac_size, 64u);
  EXPECT_EQ(l.page1_skip, 16u);
  EXPECT_EQ(l.hmac_offset(), 4032u);
}

// Every page the engine wrote carries the HMAC our verifier computes.
TEST(PageCheck, AgreesWithTheEngineOnASoundFileAndOnDamagedPages) {
  TempDir dir;
  const fs::path file = engine_written(dir.path);
  {
    auto conn = open_database(file, test_key()).value();
    EXPECT_TRUE(engine_rows(conn).empty());
    auto ours = check_pages(conn);
    EXPECT_TRUE(ours) << display(ours.error().error);
  }
  // A page's body, another's IV and another's HMAC (page 1, sound above, is
  // checked past its salt).
  for (std::uint64_t at : {kPage * 2 + 1000, kPage * 5 + 4020, kPage * 9 + 4090}) flip_byte(file, at);
  auto conn = open_database(file, test_key()).value();
  auto rows = engine_rows(conn);
  const PageAuthenticator* auth = page_authenticator(conn);
  ASSERT_NE(auth, nullptr);
  auto found = scan_pages(file, *auth, {.threads = 3, .cancelled = {}});
  ASSERT_TRUE(found) << display(found.error());
  std::vector<std::string> texts;
  for (const auto& f : *found) texts.push_back(f.text(auth->layout()));
  EXPECT_EQ(texts, rows);
  EXPECT_EQ(texts, (std::vector<std::string>{"HMAC verification failed for page 3",
                                             "HMAC verification failed for page 6",
                                             "HMAC verification failed for page 10"}));
}

TEST(PageCheck, ADamagedPageIsAFindingNamingItAndAShortTailToo) {
  TempDir dir;
  const fs::path file = engine_written(dir.path);
  flip_byte(file, kPage * 6 + 10);
  {
    std::ofstream tail(file, std::ios::binary | std::ios::app);
    tail << std::string(100, 'x');
  }
  auto conn = open_database(file, test_key()).value();
  const auto pages = fs::file_size(file) / kPage;
  auto r = check_pages(conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CheckFailure::Kind::Finding);
  EXPECT_EQ(r.error().error, StoreError::integrity("HMAC verification failed for page 7; page " +
                                                   std::to_string(pages + 1) +
                                                   " has an invalid size of 100 bytes (expected 4096 bytes)"));
  auto store = check_integrity(conn);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind, StoreError::Kind::Integrity);
}

// The engine's check works a page's offset out in 32 bits; ours reaches a
// page past 4 GiB. The file is sparse: a real database, then a hole (zeros:
// pages never written, and the engine's locking page at 1 GiB), then one
// page past 4 GiB written as the cipher writes it.
TEST(PageCheck, ChecksPagesPastFourGibAtTheirTrueOffset) {
  TempDir dir;
  const fs::path file = engine_written(dir.path);
  const std::uint64_t far = (std::uint64_t{1} << 32) / kPage + 51'000;  // about 4.2 GiB in
  {
    auto conn = open_database(file, test_key()).value();
    const PageAuthenticator* auth = page_authenticator(conn);
    ASSERT_NE(auth, nullptr);
    // A page's encrypted bytes and IV do not depend on where it lies; its
    // HMAC does, through the page number.
    std::vector<std::uint8_t> page = read_page(file, 3);
    PageVerifier verifier(*auth);
    ASSERT_TRUE(verifier.verify(3, page));
    ASSERT_TRUE(verifier.compute(far, page, page.data() + auth->layout().hmac_offset()));
    ASSERT_NO_FATAL_FAILURE(write_page(file, far, page));
  }
  ASSERT_EQ(fs::file_size(file), far * kPage);

  auto conn = open_database(file, test_key()).value();
  auto sound = check_pages(conn);
  EXPECT_TRUE(sound) << display(sound.error().error);

  flip_byte(file, (far - 1) * kPage + 2000);
  auto damaged = check_pages(conn);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind, CheckFailure::Kind::Finding);
  EXPECT_EQ(damaged.error().error, StoreError::integrity("HMAC verification failed for page " + std::to_string(far)));
}

TEST(PageCheck, AReportedPageIsReadAgainAndOnlyWhatStillFailsStands) {
  TempDir dir;
  const fs::path file = engine_written(dir.path);
  auto conn = open_database(file, test_key()).value();
  const PageAuthenticator& auth = *page_authenticator(conn);
  const auto pages = fs::file_size(file) / kPage;
  flip_byte(file, kPage * 4 + 50);
  const std::vector<PageFinding> reported = {
      {3, PageFinding::What::hmac, 0},           // sound when read again: a torn read
      {5, PageFinding::What::hmac, 0},           // still damaged
      {pages + 7, PageFinding::What::read_error, kPage},  // the file no longer reaches it
  };
  auto still = reread_pages(file, auth, reported);
  ASSERT_TRUE(still) << display(still.error());
  EXPECT_EQ(*still, (std::vector<PageFinding>{{5, PageFinding::What::hmac, 0}}));
  EXPECT_EQ(PageFinding({1048579, PageFinding::What::read_error, kPage}).text(auth.layout()),
            "error reading 4096 bytes from file page 1048579 at offset 4294975488");
}

TEST(PageCheck, ManyFindingsAreCountedNotAllListed) {
  PageLayout layout;
  std::vector<PageFinding> findings;
  for (std::uint64_t p = 1; p <= 5; ++p) findings.push_back({p, PageFinding::What::hmac, 0});
  EXPECT_EQ(findings_text(findings, layout, 2),
            "HMAC verification failed for page 1; HMAC verification failed for page 2; and 3 more pages");
}

// The page re-read waits for the file's checkpoint lock: it never reads a
// page a checkpoint is writing.
TEST(PageCheck, TheReReadHoldsTheFilesCheckpointLock) {
  TempDir dir;
  const fs::path file = engine_written(dir.path);
  flip_byte(file, kPage * 4 + 50);
  auto conn = open_database(file, test_key()).value();
  std::optional<CheckpointHold> held(hold_checkpoints(conn));
  std::atomic<bool> done{false};
  std::thread checker([&] {
    (void)check_pages(conn);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);
  held.reset();
  checker.join();
  EXPECT_TRUE(done);
}

// Closing a descriptor of the file drops every lock the process holds on
// it: another process would find the database unused, and the last of its
// connections to close would delete the log the lab still commits to.
TEST(PageCheck, LeavesTheEnginesLocksOnTheFile) {
  TempDir dir;
  const fs::path file = engine_written(dir.path);
  auto conn = open_database(file, test_key()).value();
  conn.exec("SELECT count(*) FROM t").value();
  ASSERT_TRUE(another_process_sees_our_lock(file));

  ASSERT_TRUE(check_pages(conn).has_value());
  EXPECT_TRUE(another_process_sees_our_lock(file)) << "after the check";
  auto again = reread_pages(file, *page_authenticator(conn), {{3, PageFinding::What::hmac, 0}});
  ASSERT_TRUE(again) << display(again.error());
  EXPECT_TRUE(another_process_sees_our_lock(file)) << "after a re-read";
}

TEST(PageCheck, AnInterruptedCheckIsNotRun) {
  TempDir dir;
  const fs::path file = engine_written(dir.path);
  auto conn = open_database(file, test_key()).value();
  sqlite3_interrupt(conn.handle());
  auto r = check_pages(conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CheckFailure::Kind::NotRun);
}

}  // namespace
}  // namespace dv::storage

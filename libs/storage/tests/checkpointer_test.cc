// The log folded back beside the writers: commits on a connection without
// automatic checkpoints never write the database file; the checkpointer does,
// off the lock, and cuts the log to nothing soon after the last old snapshot
// ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

#include "dv/storage/checkpoint_lock.h"
#include "dv/storage/checkpointer.h"
#include "dv/storage/snapshot.h"
#include "dv/storage/transaction.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;
using namespace std::chrono_literals;

std::uint64_t size_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

struct timespec modified(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mtim;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Waits up to `limit` for the log to be cut to nothing.
template <typename Done>
bool within(std::chrono::milliseconds limit, Done done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

bool log_emptied(const fs::path& wal, std::chrono::milliseconds limit) {
  return within(limit, [&] { return size_of(wal) == 0; });
}

struct CheckpointerTest : ::testing::Test {
  MigratedDb m;
  fs::path wal = fs::path(m.file) += "-wal";
  Checkpointer checkpointer;
  const Checkpointer::Options fast{.tick = 50ms, .grown_bytes = 256u << 10, .quiet = 200ms};

  void SetUp() override {
    auto g = m.lock();
    ASSERT_TRUE(stop_auto_checkpoints(g.conn()));
  }

  // One command's worth of writes on the live connection.
  void commit_rows(int n, int from) {
    auto g = m.lock();
    auto tx = Transaction::begin(g).value();
    for (int i = from; i < from + n; ++i) {
      auto st = g.conn().prepare("INSERT INTO meta(key, value) VALUES (?1, printf('%02000d', ?2))").value();
      ASSERT_TRUE(st.bind_all("k" + std::to_string(i), i));
      ASSERT_TRUE(st.run());
    }
    ASSERT_TRUE(tx.commit());
  }
};

TEST_F(CheckpointerTest, CommitsNeverWriteTheDatabaseFileThemselves) {
  const auto before = modified(m.file);
  const auto size_before = size_of(m.file);
  std::this_thread::sleep_for(20ms);
  // Far more than the engine's own 1000-page threshold of log.
  for (int c = 0; c < 30; ++c) commit_rows(100, c * 100);
  EXPECT_GT(size_of(wal), 4000u * 1024);
  EXPECT_TRUE(same_time(modified(m.file), before));
  EXPECT_EQ(size_of(m.file), size_before);
}

TEST_F(CheckpointerTest, TheLogIsFoldedBackAndCutSoonAfterTheLastOldSnapshotEnds) {
  ASSERT_TRUE(checkpointer.start(m.file, m.key, fast));
  SnapshotReader reader;
  reader.set_database(m.file, m.key);
  std::promise<void> reading, done_writing;
  std::thread dashboard([&] {
    (void)reader.with_snapshot([&](db::Connection& c) -> Result<void, StoreError> {
      (void)query_one(c, "SELECT count(*) FROM meta");
      reading.set_value();
      done_writing.get_future().wait();
      return {};
    });
  });
  reading.get_future().wait();
  // While the old snapshot lives, the log grows past it whatever the
  // checkpointer does.
  for (int c = 0; c < 10; ++c) commit_rows(100, c * 100);
  std::this_thread::sleep_for(300ms);
  const auto grown = size_of(wal);
  EXPECT_GT(grown, fast.grown_bytes);
  done_writing.set_value();
  dashboard.join();
  EXPECT_TRUE(log_emptied(wal, 5s)) << size_of(wal);
  EXPECT_GE(checkpointer.largest_log(), grown);
  // The cut is counted just after the file shrinks, on the checkpointer's
  // own thread.
  EXPECT_TRUE(within(5s, [&] { return checkpointer.truncations() >= 1u; }));
  checkpointer.stop();

  // Everything committed is in the file.
  auto fresh = open_database(m.file, m.key).value();
  EXPECT_EQ(query_int(fresh, "SELECT count(*) FROM meta WHERE key LIKE 'k%'"), 1000);
}

TEST_F(CheckpointerTest, AQuietLabsSmallLogIsCutToo) {
  ASSERT_TRUE(checkpointer.start(m.file, m.key, fast));
  commit_rows(3, 0);
  ASSERT_GT(size_of(wal), 0u);
  EXPECT_TRUE(log_emptied(wal, 5s)) << size_of(wal);
}

// A page check reading pages again holds the file's checkpoint lock: no
// checkpoint runs meanwhile.
TEST_F(CheckpointerTest, NoCheckpointRunsWhileTheFilesCheckpointLockIsHeld) {
  commit_rows(3, 0);
  {
    auto g = m.lock();
    const CheckpointHold held = hold_checkpoints(g.conn());
    ASSERT_TRUE(checkpointer.start(m.file, m.key, fast));
    std::this_thread::sleep_for(600ms);
    EXPECT_GT(size_of(wal), 0u);
  }
  EXPECT_TRUE(log_emptied(wal, 5s)) << size_of(wal);
}

}  // namespace
}  // namespace dv::storage

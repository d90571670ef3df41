/*
 * Compares the counts kept in result_figures with counts made afresh from the results, and
 * recounts the order tests that differ. check_result_figures leads: the comparison reads slice by
 * slice on its own reader connection, then mend_result_figures takes the database lock for one
 * small batch at a time. Outcomes go to the log. A stop requested during the comparison ends the
 * run before anything is logged or mended.
 */
#include "dv/app/analytics/figures_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <utility>

#include "dv/platform/app_log.h"
#include "dv/storage/result_figures.h"
#include "dv/storage/transaction.h"

namespace dv::analytics {
namespace {

// Orders read per read transaction: a slice's results are sorted in memory.
constexpr std::int64_t kOrdersPerSlice = 2000;
// Order tests counted again per transaction under the lock.
constexpr std::size_t kRecountBatch = 200;

using Key = std::pair<std::string, std::string>;  // order test, person
using Figures = std::array<std::int64_t, 5>;
using FigureMap = std::map<Key, Figures>;

// The rows of a statement whose columns are the table's seven.
Result<FigureMap, StoreError> read_figures(db::Statement& st) {
  FigureMap out;
  while (DV_TRY(st.step())) {
    Figures n{};
    for (int i = 0; i < 5; ++i) n[i] = DV_TRY(st.get_int(2 + i));
    out.emplace(Key{DV_TRY(st.get_text(0)), DV_TRY(st.get_text(1))}, n);
  }
  // SQLite refuses new bindings on a statement that has been stepped and not reset, and the next
  // slice binds this one again. After an early return above, the caller does the reset.
  st.reset();
  return out;
}

// The order tests of either map whose figures the other does not hold alike.
void add_differences(const FigureMap& kept, const FigureMap& counted, FiguresCheck& out) {
  // The map sorts by order test first, so the persons of one order test stand together and
  // comparing with the last key is enough: (A, u1), (A, u2), (B, u1) count as 2.
  std::string last;
  for (const auto& [key, n] : counted) {
    if (key.first != last) ++out.order_tests;
    last = key.first;
  }
  // An order test is added once for each person whose figures differ, so the list can hold repeats
  // until find_differing_result_figures removes them.
  for (const auto& [key, n] : kept) {
    auto other = counted.find(key);
    if (other == counted.end() || other->second != n) out.differing.push_back(key.first);
  }
  for (const auto& [key, n] : counted) {
    if (!kept.contains(key)) out.differing.push_back(key.first);
  }
}

std::string seconds_since(std::chrono::steady_clock::time_point start) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return text;
}

}  // namespace

Result<FiguresCheck, StoreError> find_differing_result_figures(db::Connection& reader) {
  auto bounds = DV_TRY(reader.prepare("SELECT min(rowid), max(rowid) FROM orders"));
  FiguresCheck check;
  // On an empty table min gives one row holding null, so the slices are skipped and only the
  // look-up of orphans runs.
  if (DV_TRY(bounds.step()) && !bounds.is_null(0)) {
    const std::int64_t first = bounds.column_int(0), last = bounds.column_int(1);
    // Both sides of a slice by its orders: the results through their order,
    // the kept rows through the order's tests.
    constexpr std::string_view kSlice = " WHERE o.rowid >= ?1 AND o.rowid < ?2";
    auto counted = DV_TRY(reader.prepare(storage::count_result_figures_sql(
        "FROM orders o JOIN results r ON r.order_id = o.id" + std::string(kSlice))));
    auto kept = DV_TRY(reader.prepare(
        "SELECT f.order_test_id, f.entered_by, f.valued, f.abnormal, f.critical, f.by_analyzer, f.entered "
        "FROM orders o JOIN order_tests ot ON ot.order_id = o.id JOIN result_figures f ON f.order_test_id = ot.id" +
        std::string(kSlice)));
    // Half-open steps over the rowids: first 1 and last 4500 give slices starting at 1, 2001 and
    // 4001. Gaps in the rowids only make a slice smaller.
    for (std::int64_t from = first; from <= last; from += kOrdersPerSlice) {
      // One read transaction: both sides see the same writes.
      DV_TRY(reader.exec("BEGIN"));
      // DV_TRY returns from this lambda, not from the function, so a failed read still passes the
      // COMMIT below. Otherwise the reader would be left inside an open transaction.
      auto read = [&]() -> Result<std::pair<FigureMap, FigureMap>, StoreError> {
        DV_TRY(counted.bind_all(from, from + kOrdersPerSlice));
        DV_TRY(kept.bind_all(from, from + kOrdersPerSlice));
        auto c = DV_TRY(read_figures(counted));
        auto k = DV_TRY(read_figures(kept));
        return std::pair{std::move(k), std::move(c)};
      }();
      // A statement that failed halfway may still be active, and in SQLite an active read keeps
      // its snapshot past the COMMIT, so both are reset first.
      counted.reset();
      kept.reset();
      (void)reader.exec("COMMIT");
      if (!read) return std::unexpected(read.error());
      add_differences(read->first, read->second, check);
    }
  }
  // Kept rows of order tests that no longer exist at all.
  auto orphans = DV_TRY(reader.prepare("SELECT DISTINCT f.order_test_id FROM result_figures f WHERE NOT EXISTS "
                                       "(SELECT 1 FROM order_tests ot WHERE ot.id = f.order_test_id)"));
  while (DV_TRY(orphans.step())) check.differing.push_back(DV_TRY(orphans.get_text(0)));
  // std::unique drops only neighbouring repeats, hence the sort before it.
  std::ranges::sort(check.differing);
  check.differing.erase(std::unique(check.differing.begin(), check.differing.end()), check.differing.end());
  return check;
}

// Each batch has its own lock and transaction, so 450 order tests take three, of 200, 200 and 50,
// and other users of the database can get in between. A failure returns at once and leaves the
// earlier batches committed.
Result<void> mend_result_figures(storage::Database& db, const std::vector<std::string>& order_tests) {
  const storage::LockHoldTag tag("result figures recount");
  for (std::size_t at = 0; at < order_tests.size(); at += kRecountBatch) {
    auto g = DV_TRY(storage::lock_database(db));
    auto tx = DV_TRY(storage::Transaction::begin(g));
    const std::size_t end = std::min(order_tests.size(), at + kRecountBatch);
    for (std::size_t i = at; i < end; ++i) DV_TRY(storage::recount_result_figures(g.conn(), order_tests[i]));
    DV_TRY(tx.commit());
  }
  return {};
}

void check_result_figures(std::stop_token stop, db::Connection& reader, const std::weak_ptr<app::AppCore>& app,
                          const std::filesystem::path& log_path) {
  const auto start = std::chrono::steady_clock::now();
  // Declared outside the block so that the result outlives the stop callback, which is removed at
  // the closing brace and cannot interrupt later work on the reader.
  std::optional<Result<FiguresCheck, StoreError>> found;
  {
    // The end of the process cuts the read short.
    std::stop_callback interrupt(stop, [handle = reader.handle()] { sqlite3_interrupt(handle); });
    found.emplace(find_differing_result_figures(reader));
  }
  // An interrupted read comes back as an error, so this test stands before the failure branch;
  // otherwise a normal stop would be logged as a failed check.
  if (stop.stop_requested()) return;
  if (!*found) {
    platform::append_log_line(log_path, "result figures check failed: " + display(found->error()));
    return;
  }
  const std::vector<std::string>& differing = (*found)->differing;
  // A lab without results has nothing to say.
  if ((*found)->order_tests == 0 && differing.empty()) return;
  if (differing.empty()) {
    platform::append_log_line(log_path, "result figures of " + std::to_string((*found)->order_tests) +
                                            " order tests agree with their results (" + seconds_since(start) + ")");
    return;
  }
  platform::append_log_line(log_path, "result figures of " + std::to_string(differing.size()) +
                                          " order tests differed from their results (the first " + differing.front() +
                                          "); counting them again");
  // Only a weak pointer is held during the long read, so the check does not keep the app alive. If
  // the app is gone, the recount is dropped; otherwise state holds it until the end.
  auto state = app.lock();
  if (!state) return;
  if (auto mended = mend_result_figures(state->db, differing); !mended) {
    platform::append_log_line(log_path, "result figures recount failed: " + mended.error().message);
    return;
  }
  platform::append_log_line(log_path, "result figures counted again (" + seconds_since(start) + ")");
}

}  // namespace dv::analytics

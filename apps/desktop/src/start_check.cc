#include "dv/desktop/start_check.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "dv/app/analytics/figures_check.h"
#include "dv/core/store_error.h"
#include "dv/desktop/app_state.h"
#include "dv/platform/app_log.h"
#include "dv/storage/checkpoint_lock.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"

namespace dv::desktop {
namespace {

// Sleeps for `d`; false when the end of the process came first.
bool pause_for(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
}

}  // namespace

namespace {

// What decides the check when both halves ended: damage first, then a read
// error, then whatever kept the check from running.
Result<void, storage::CheckFailure> worse_of(Result<void, storage::CheckFailure> structure,
                                             Result<void, storage::CheckFailure> pages) {
  using Kind = storage::CheckFailure::Kind;
  for (Kind kind : {Kind::Finding, Kind::ReadError, Kind::NotRun}) {
    if (!structure && structure.error().kind == kind) return structure;
    if (!pages && pages.error().kind == kind) return pages;
  }
  return {};
}

}  // namespace

// quick_check reads one snapshot, which no writer can disturb. The page check
// reads the main file's pages as they lie on disk, so a page reported
// damaged may be one a checkpoint was writing at that moment: those pages are
// read again while the database lock and the file's checkpoint lock are
// held, when no checkpoint can run. The two halves run side by side: the
// page check reads the file in order at the disk's pace, which also brings
// into the cache the pages quick_check then reads in the trees' order.
Result<void, storage::CheckFailure> check_started_file(db::Connection& conn, const std::weak_ptr<AppState>& weak) {
  const storage::PageCheck pages(conn);
  // Never touches the connection: it may run while quick_check does.
  const storage::PageFence fence = [&weak, file = pages.file()](const std::function<void()>& reread) {
    for (;;) {
      {
        auto app = weak.lock();
        if (!app) return false;
        const storage::LockHoldTag tag("start integrity check");
        auto guard = storage::lock_database(app->db);
        if (!guard) return false;
        if (auto hold = storage::try_hold_checkpoints(file)) {
          reread();
          return true;
        }
      }
      // A checkpoint is under way: it ends without the lab waiting for it.
      (void)storage::hold_checkpoints(file);
    }
  };
  if (!pages.beside_the_connection()) {
    DV_TRY(storage::check_structure(conn));
    return pages.run(fence);
  }
  Result<void, storage::CheckFailure> paged;
  std::jthread beside([&] { paged = pages.run(fence); });
  auto structure = storage::check_structure(conn);
  beside.join();
  return worse_of(std::move(structure), std::move(paged));
}

StartCheck::Outcome StartCheck::outcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

Result<void> StartCheck::wait() const {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [&] { return outcome_ != Outcome::running; });
  if (outcome_ == Outcome::failed) return std::unexpected(*stored_);
  return {};
}

void StartCheck::pass() {
  {
    std::lock_guard lock(mutex_);
    if (outcome_ != Outcome::running) return;
    outcome_ = Outcome::passed;
  }
  ended_.notify_all();
}

void StartCheck::fail(ApiError e) {
  {
    std::lock_guard lock(mutex_);
    if (outcome_ != Outcome::running) return;
    stored_ = std::move(e);
    outcome_ = Outcome::failed;
    finding_.store(&*stored_, std::memory_order_release);
  }
  ended_.notify_all();
}

void run_start_check(std::stop_token stop, db::Connection conn, std::weak_ptr<AppState> app,
                     std::shared_ptr<StartCheck> check, const std::filesystem::path& log_path,
                     const std::function<void()>& on_pass) {
  run_start_check(std::move(stop), std::move(conn), std::move(app), std::move(check), log_path, on_pass,
                  StartCheckRetry{});
}

void run_start_check(std::stop_token stop, db::Connection conn, std::weak_ptr<AppState> app,
                     std::shared_ptr<StartCheck> check, const std::filesystem::path& log_path,
                     const std::function<void()>& on_pass, const StartCheckRetry& retry,
                     const StartCheckRun& run_once) {
  using Kind = storage::CheckFailure::Kind;
  const auto began = std::chrono::steady_clock::now();
  int read_errors = 0;  // in a row
  int not_run = 0;      // in a row
  for (;;) {
    Result<void, storage::CheckFailure> verdict;
    {
      // The end of the process cuts a long check short.
      std::stop_callback interrupt(stop, [handle = conn.handle()] { sqlite3_interrupt(handle); });
      verdict = run_once(conn, app);
    }
    if (stop.stop_requested()) return;
    if (verdict) {
      char took[48];
      std::snprintf(took, sizeof took, "%.1f s",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
      platform::append_log_line(log_path, std::string("data check of this start passed in ") + took);
      check->pass();
      if (on_pass) on_pass();
      analytics::check_result_figures(stop, conn, app, log_path);
      return;
    }
    const Kind kind = verdict.error().kind;
    read_errors = kind == Kind::ReadError ? read_errors + 1 : 0;
    if (kind == Kind::Finding || read_errors >= retry.tries) {
      const ApiError finding = store_error_to_api(verdict.error().error);
      // Writes stop before anyone is told, so nothing lands after the finding;
      // the log has it before anyone waiting hears of it.
      if (auto state = app.lock()) storage::halt_database(state->db, finding);
      platform::append_log_line(log_path,
                                "boot failed: " + std::string(error_code_name(finding.code)) + " " + finding.message);
      check->fail(finding);
      return;
    }
    if (kind == Kind::NotRun && ++not_run >= retry.tries) {
      // Nothing is known of the file: the lab goes on writing, and the check
      // runs again later.
      not_run = 0;
      platform::append_log_line(log_path,
                                "start data check could not run, trying again later: " + display(verdict.error().error));
      if (!pause_for(stop, retry.wait)) return;
      continue;
    }
    if (!pause_for(stop, retry.pause)) return;
  }
}

}  // namespace dv::desktop

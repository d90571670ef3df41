#include "dv/desktop/start_check.h"

#include <sqlite3.h>

#include "dv/app/analytics/figures_check.h"
#include "dv/core/store_error.h"
#include "dv/desktop/app_state.h"
#include "dv/platform/app_log.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"

namespace dv::desktop {
namespace {

// quick_check reads one snapshot, which no writer can disturb. The cipher's
// check reads the main file's pages as they lie on disk, so a page reported
// damaged may be one a checkpoint was writing at that moment: the pages are
// read again while the database lock is held, when no checkpoint can run.
Result<void, StoreError> check_file(db::Connection& conn, const std::weak_ptr<AppState>& weak) {
  DV_TRY(storage::quick_check(conn));
  auto pages = storage::check_cipher_pages(conn);
  if (pages || pages.error().kind != StoreError::Kind::Integrity) return pages;
  auto app = weak.lock();
  if (!app) return pages;
  const storage::LockHoldTag tag("start integrity check");
  auto guard = storage::lock_database(app->db);
  if (!guard) return pages;
  return storage::check_cipher_pages(conn);
}

}  // namespace

StartCheck::Outcome StartCheck::outcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

Result<void> StartCheck::require_passed(std::string_view refusal) const {
  std::lock_guard lock(mutex_);
  switch (outcome_) {
    case Outcome::passed: return {};
    case Outcome::running: return std::unexpected(ApiError::validation(std::string(refusal)));
    case Outcome::failed: return std::unexpected(*stored_);
  }
  return {};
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
  Result<void, StoreError> verdict;
  {
    // The end of the process cuts a long check short.
    std::stop_callback interrupt(stop, [handle = conn.handle()] { sqlite3_interrupt(handle); });
    verdict = check_file(conn, app);
  }
  if (stop.stop_requested()) return;
  if (verdict) {
    check->pass();
    if (on_pass) on_pass();
    analytics::check_result_figures(stop, conn, app, log_path);
    return;
  }
  const ApiError finding = store_error_to_api(verdict.error());
  // Writes stop before anyone is told, so nothing lands after the finding.
  if (auto state = app.lock()) storage::halt_database(state->db, finding);
  check->fail(finding);
  platform::append_log_line(log_path,
                            "boot failed: " + std::string(error_code_name(finding.code)) + " " + finding.message);
}

}  // namespace dv::desktop

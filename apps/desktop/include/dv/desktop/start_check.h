#pragma once
// The integrity check of every start (the engine's quick_check and a check
// of every page's HMAC), run beside the started program on a
// read-only connection of its own, so that nobody waits for it to sign in.
//
// Until it has passed, no backup is made: a backup of a damaged file must
// never take the place of a good one when old backups are pruned. A finding
// stops every write at once (the database lock is halted) and becomes the
// boot error for the rest of the process: the outcome of boot changes once,
// from ready to that error, never back.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "dv/core/api_error.h"
#include "dv/core/result.h"
#include "dv/storage/database.h"
#include "dv/storage/sqlite.h"

namespace dv::desktop {

struct AppState;

// The check's outcome, shared by the application state, the managed state
// and the thread that runs the check. Every member may be called from any
// thread.
class StartCheck {
 public:
  enum class Outcome { running, passed, failed };

  // Passed unless told otherwise: a boot that checked the file itself.
  explicit StartCheck(Outcome initial = Outcome::passed) : outcome_(initial) {}
  StartCheck(const StartCheck&) = delete;
  StartCheck& operator=(const StartCheck&) = delete;

  Outcome outcome() const;
  // The finding once the check failed, else nullptr; it never changes once
  // set, so the pointer stays good as long as this object.
  const ApiError* finding() const { return finding_.load(std::memory_order_acquire); }
  // Waits for the end of the check: nothing when it passed, the finding
  // when it failed.
  Result<void> wait() const;

  // The first outcome given sticks; later ones are ignored.
  void pass();
  void fail(ApiError finding);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  Outcome outcome_;                      // guarded by mutex_
  std::optional<ApiError> stored_;       // set once, under mutex_
  std::atomic<const ApiError*> finding_{nullptr};
};

// How the check tries again when it could not run.
struct StartCheckRetry {
  // Tries in a row before giving up for a while; also how many read errors
  // in a row make a finding.
  int tries = 3;
  std::chrono::milliseconds pause{std::chrono::seconds(5)};  // between tries
  std::chrono::milliseconds wait{std::chrono::minutes(3)};   // before the whole check again
};

// One run of the check on the check's connection: the structure (the
// engine's quick_check) and, side by side with it, every page's HMAC. A page
// that fails is read again with the database lock of `app` held and no
// checkpoint able to run.
using StartCheckRun = std::function<Result<void, storage::CheckFailure>(db::Connection&, const std::weak_ptr<AppState>&)>;
Result<void, storage::CheckFailure> check_started_file(db::Connection& conn, const std::weak_ptr<AppState>& app);

// The check of a started program, as its thread runs it: the connection is
// a read-only one of its own (the check's alone). A passed check calls
// `on_pass`. Only a finding stops the lab: a quick_check row other than
// "ok", a page that fails, SQLITE_CORRUPT or SQLITE_NOTADB, or a read error
// three times in a row. It halts the database lock of `app` first, then
// fails `check` and logs "boot failed: " with the code name and message, as
// a failed boot does. Any other error (busy, locked, interrupted) is tried
// again; after `retry.tries` in a row it is logged and the whole check
// starts again `retry.wait` later, writes going on meanwhile (the outcome
// stays running). A check cut off by `stop` (the end of the process) gives
// no outcome.
void run_start_check(std::stop_token stop, db::Connection conn, std::weak_ptr<AppState> app,
                     std::shared_ptr<StartCheck> check, const std::filesystem::path& log_path,
                     const std::function<void()>& on_pass);
void run_start_check(std::stop_token stop, db::Connection conn, std::weak_ptr<AppState> app,
                     std::shared_ptr<StartCheck> check, const std::filesystem::path& log_path,
                     const std::function<void()>& on_pass, const StartCheckRetry& retry,
                     const StartCheckRun& run_once = check_started_file);

}  // namespace dv::desktop

/*
 * Decides whether a backup is due and starts it. The loop waits, then each round collects the
 * settings, the clock and the stored times of earlier backups, and decide_backup turns them into a
 * daily backup, a snapshot or nothing. The stored times and the audit mark are read here but not
 * written, so the next decision depends on them being recorded elsewhere once a backup is made.
 */
#include "dv/app/backup/backup_schedule.h"

#include <ctime>
#include <limits>

#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/backup/create_backup.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/storage/meta.h"

namespace dv::backup {
namespace {

// Two hours: 2 × 3,600,000 ms.
constexpr std::int64_t kSnapshotGapMs = 7'200'000;

std::tm local_time(std::int64_t ms) {
  // Rounds down before 1970 too: -1 ms falls in second -1, where plain division would give 0.
  std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm t{};
  localtime_r(&secs, &t);
  return t;
}

bool same_day(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

}  // namespace

Result<ScheduleDecision> decide_backup(const ScheduleInputs& in, const std::function<Result<bool>()>& changes_pending) {
  std::tm now = local_time(in.now_ms);
  // With no daily backup on record, the last backup's time stands in for it.
  auto last = in.last_daily_at ? in.last_daily_at : in.last_backup_at;
  bool done_today = last && same_day(local_time(*last), now);
  // A forced run skips both the hour and the day check. With backup_hour 20, 19:59 is too early
  // and 20:05 is daily unless today's is done.
  if (in.forced || (now.tm_hour >= in.backup_hour && !done_today)) return ScheduleDecision::daily;
  if (in.last_backup_at && in.now_ms - *in.last_backup_at < kSnapshotGapMs) return ScheduleDecision::nothing;
  // Asked last, because the answer costs a query under the database lock.
  if (!DV_TRY(changes_pending())) return ScheduleDecision::nothing;
  return ScheduleDecision::snapshot;
}

std::optional<std::int64_t> parse_meta_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate negatively so that the smallest value fits.
  std::int64_t v = 0;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Stops before v * 10 - d would pass the minimum. Division rounds toward zero, so at v =
    // -922337203685477580 a final 8 still fits and a 9 is refused.
    if (v < (kMin + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    // The minimum has no positive counterpart; negating it would overflow.
    if (v == kMin) return std::nullopt;
    return -v;
  }
  return v;
}

// A missing key and text that is no number both give an empty value, not an error.
Result<std::optional<std::int64_t>> meta_get_number(app::AppCore& app, std::string_view key) {
  auto g = DV_TRY(storage::lock_database(app.db));
  auto text = storage::meta_get(g, key);
  if (!text) return std::unexpected(store_error_to_api(text.error()));
  if (!*text) return std::optional<std::int64_t>();
  return parse_meta_number(**text);
}

Result<bool> backup_changes_pending(app::AppCore& app) {
  std::int64_t largest = 0;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    auto st = g.conn().prepare("SELECT COALESCE(MAX(rowid), 0) FROM audit_log");
    if (!st) return std::unexpected(store_error_to_api(StoreError(st.error())));
    if (auto r = st->step(); !r) return std::unexpected(store_error_to_api(StoreError(r.error())));
    largest = st->column_int(0);
  }
  auto mark = DV_TRY(meta_get_number(app, "backup_audit_mark"));
  // A missing mark counts as -1, below even an empty log's 0, so changes are then reported as
  // pending.
  return mark.value_or(-1) < largest;
}

Result<void> run_scheduled_backup(app::AppCore& app, const BackupEnv& env, bool forced) {
  // If the keys do not load, the run ends as a success and the loop logs nothing.
  if (!load_backup_keys(app)) return {};
  auto settings = DV_TRY(app::load_settings(app));
  ScheduleInputs in;
  in.forced = forced;
  in.backup_hour = static_cast<int>(settings.backup_hour);
  in.now_ms = app.clock.now_ms();
  in.last_daily_at = DV_TRY(meta_get_number(app, "last_daily_backup_at"));
  in.last_backup_at = DV_TRY(meta_get_number(app, "last_backup_at"));
  auto decision = DV_TRY(decide_backup(in, [&] { return backup_changes_pending(app); }));
  if (decision == ScheduleDecision::nothing) return {};
  CreateBackupOptions o;
  o.kind = decision == ScheduleDecision::daily ? BackupKind::daily : BackupKind::snapshot;
  DV_TRY(create_backup(app, env, o));
  return {};
}

void auto_backup_loop(std::weak_ptr<app::AppCore> state, const BackupEnv& env,
                      const std::function<bool(std::chrono::seconds)>& wait,
                      const std::function<void(const std::string&)>& log) {
  for (;;) {
    if (!wait(kScheduleInterval)) return;
    // Held for one round only, so the waiting loop does not keep the app alive.
    auto app = state.lock();
    if (!app) return;
    if (auto r = run_scheduled_backup(*app, env, false); !r) log("auto backup failed: " + r.error().message);
  }
}

}  // namespace dv::backup

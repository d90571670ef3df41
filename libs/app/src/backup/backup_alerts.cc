/*
 * Works out which backup warnings to show, from stored times, failure records and free disk space.
 * backup_alerts runs its checks in a fixed order and adds alerts as it goes, so the list is in
 * order of checking, not of severity. If a required read fails, the whole call returns that error
 * and no partial list. backup_alerts_json is the same list as a JSON array.
 */
#include <filesystem>

#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/backup/backup_reports.h"
#include "dv/app/backup/backup_schedule.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/storage/meta.h"

namespace dv::backup {
namespace {

// Three days of 86,400,000 ms each; the 90-day value below no longer fits in 32 bits, hence the
// 64-bit type.
constexpr std::int64_t kThreeDaysMs = 259'200'000;
constexpr std::int64_t kWeekMs = 604'800'000;
constexpr std::int64_t kNinetyDaysMs = 7'776'000'000;
// 500 MiB, and 200 MiB for the drive floor below (200 × 1,048,576 = 209,715,200).
constexpr std::uint64_t kMainFloor = 524'288'000;
constexpr std::uint64_t kDriveFloor = 209'715'200;

// The time of the first backup, only needed when no test was ever made:
// walks the audit log's time index from the oldest entry and stops at the
// first backup, instead of scanning every entry for its action.
Result<std::optional<std::int64_t>> first_backup_at(app::AppCore& app) {
  auto g = DV_TRY(storage::lock_database(app.db));
  // The lambda gathers the store errors of all steps, so they are converted to an API error in one
  // place.
  auto read = [&]() -> Result<std::optional<std::int64_t>, StoreError> {
    auto st = DV_TRY(g.conn().prepare_cached(
        "SELECT at FROM audit_log WHERE action = 'backup.create' ORDER BY at LIMIT 1"));
    if (!DV_TRY(st.step())) return std::optional<std::int64_t>();
    return DV_TRY(st.get_opt_int(0));
  }();
  if (!read) return std::unexpected(store_error_to_api(read.error()));
  return *read;
}

}  // namespace

// Gives an empty result when the key is not stored, and an error when its text is not a valid
// record, so a damaged record is not mistaken for no failure.
Result<std::optional<Failure>> read_failure_record(app::AppCore& app, std::string_view key) {
  std::optional<std::string> text;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    auto t = storage::meta_get(g, key);
    if (!t) return std::unexpected(store_error_to_api(t.error()));
    text = std::move(*t);
  }
  if (!text) return std::optional<Failure>();
  auto v = json::parse(*text);
  Failure f;
  // A parse error and a bad field end up in the same status, so both take the one error path
  // below.
  auto ok = v ? json::RecordReader(*v, "struct Failure", true).field("at", f.at).field("message", f.message).finish()
              : json::Status(std::unexpected(v.error()));
  if (!ok) return std::unexpected(store_error_to_api(StoreError(ok.error())));
  return std::optional<Failure>(std::move(f));
}

Result<std::vector<BackupAlert>> backup_alerts(app::AppCore& app, const BackupEnv& env) {
  constexpr AlertLevel danger = AlertLevel::danger, warn = AlertLevel::warn;
  std::vector<BackupAlert> alerts;
  // Returns at once, since the later alerts would only repeat that backups are not set up.
  if (!load_backup_keys(app)) {
    alerts.push_back({danger, "not_set_up", "Backups are not set up. Set the backup password in Settings → Backup.", {}});
    return alerts;
  }
  if (auto f = DV_TRY(read_failure_record(app, "backup_error"))) {
    alerts.push_back({danger, "failed", "The last backup failed: " + f->message, f->at});
  }
  auto last = DV_TRY(meta_get_number(app, "last_backup_at"));
  // With no backup at all the age test is skipped and the alert depends only on pending changes. A
  // backup 4 days old with no changes since raises nothing; exactly 3 days is not yet stale.
  if (!last || app.clock.now_ms() - *last > kThreeDaysMs) {
    if (DV_TRY(backup_changes_pending(app))) {
      alerts.push_back({danger, "stale",
                        last ? "No backup for more than 3 days, but data has changed. Back up now in Settings → Backup."
                             : "No backup has been made yet. Back up now in Settings → Backup.",
                        last});
    }
  }
  if (auto f = DV_TRY(read_failure_record(app, "pendrive_error"))) {
    alerts.push_back({warn, "pendrive_failed", "Copy to the pendrive failed: " + f->message, f->at});
  }
  auto copy = DV_TRY(meta_get_number(app, "last_pendrive_backup_at"));
  // Asks for a copy only once a backup exists. A missing copy time counts as overdue, even if the
  // first backup was made today.
  if (last && (!copy || app.clock.now_ms() - *copy > kWeekMs)) {
    alerts.push_back({warn, "pendrive_overdue",
                      "No pendrive copy in the last 7 days. Plug in the lab's backup pendrive and back up.", copy});
  }
  auto tested = DV_TRY(meta_get_number(app, "last_restore_test_at"));
  if (tested) {
    if (app.clock.now_ms() - *tested > kNinetyDaysMs) {
      alerts.push_back({warn, "restore_test_due",
                        "It's been 3 months since anyone checked that a backup opens. Test one now — it takes a "
                        "minute and changes nothing.",
                        tested});
    }
  } else if (last) {
    // Without a backup there is no first backup either: the audit walk is skipped.
    auto first = DV_TRY(first_backup_at(app));
    // Gives a new setup a week from its first backup before asking for a test. For example, a
    // first backup 8 days ago raises the alert and one 6 days ago does not.
    if (first && app.clock.now_ms() - *first > kWeekMs) {
      alerts.push_back({warn, "restore_test_due",
                        "Check that your backups really open: test one with the backup password. It takes a minute "
                        "and changes nothing.",
                        tested});
    }
  }
  auto dir = DV_TRY(backup_dir_path(app));
  auto estimate = DV_TRY(estimate_backup_size(app, dir));
  // The floor rules while backups are small, so the threshold does not shrink to almost nothing
  // with a tiny estimate.
  auto main_threshold = std::max(saturating_need(10, estimate, 0), kMainFloor);
  // If the free space cannot be read, no alert is raised instead of a false one.
  if (auto free = platform::free_space_bytes(dir); free && *free < main_threshold) {
    alerts.push_back({warn, "low_space",
                      "Only " + format_size(*free) +
                          " free on this computer — backups will stop when it's full. Free up space or choose another "
                          "backup folder.",
                      {}});
  }
  auto drive_threshold = std::max(saturating_need(5, estimate, 0), kDriveFloor);
  for (const auto& v : platform::list_removable_volumes(env.drive_roots)) {
    auto folder = backup_folder_path(v.path);
    std::error_code ec;
    // Skips drives without a backup folder, so an unrelated pendrive raises no warning. Any error
    // while looking skips the drive too, and does not fail the whole list.
    if (std::filesystem::symlink_status(folder, ec).type() == std::filesystem::file_type::not_found || ec) continue;
    if (auto free = platform::free_space_bytes(folder); free && *free < drive_threshold) {
      alerts.push_back({warn, "pendrive_low_space",
                        "The pendrive " + v.name + " has only " + format_size(*free) + " free. Use a bigger pendrive soon.",
                        {}});
    }
  }
  return alerts;
}

Result<std::string> backup_alerts_json(app::AppCore& app, const BackupEnv& env) {
  json::Writer w;
  w.begin_array();
  // If the list fails to build, the function returns here and the half-written array is dropped.
  for (const auto& alert : DV_TRY(backup_alerts(app, env))) record::write_json(w, alert);
  w.end_array();
  return w.take();
}

}  // namespace dv::backup

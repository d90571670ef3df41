/*
 * Makes one backup of the live database and keeps the stored notes of when it last succeeded or
 * failed. create_backup holds one process-wide mutex throughout: main_backup exports, writes and
 * records the file in the backup folder, and that file is then copied to a chosen folder or to
 * backup folders on removable drives. Trouble with the main file is noted under backup_error and
 * ends the run, while trouble with a copy goes under pendrive_error and leaves the main file
 * standing. A closing transaction writes the audit entry and the mark that separates later changes
 * from those the backup holds.
 */
#include "dv/app/backup/create_backup.h"

#include <mutex>

#include "backup_rows.h"

#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/core/json/writer.h"
#include "dv/platform/save_target.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/meta.h"
#include "dv/storage/migrations.h"
#include "dv/storage/transaction.h"

namespace dv::backup {
namespace {

namespace fs = std::filesystem;

// 20 MiB, passed along with the size estimate when the backup folder's free space is checked.
constexpr std::uint64_t kMainReserve = 20ull << 20;
// 5 MiB for each copy, where the finished file's size is known and no estimate is needed.
constexpr std::uint64_t kCopyReserve = 5ull << 20;

// A function-local static is built on first use, even when two threads arrive together. The mutex
// is not recursive, so nothing called while it is held may take it again.
std::mutex& backup_mutex() {
  static std::mutex m;
  return m;
}

std::string failure_json(std::int64_t at, std::string_view message) {
  json::Writer w;
  w.begin_object().member("at", at).member("message", message).end_object();
  return w.take();
}

// The new times and the removal of the old error share one transaction, so no reader finds a fresh
// time beside a stale error.
Result<void, StoreError> record_success(storage::DatabaseGuard& g, std::int64_t created_at, BackupKind kind) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  std::string at = std::to_string(created_at);
  DV_TRY(storage::meta_set(g, "last_backup_at", at));
  // A snapshot leaves the daily time alone and so does not pass for the day's backup; a manual
  // backup does.
  if (kind != BackupKind::snapshot) DV_TRY(storage::meta_set(g, "last_daily_backup_at", at));
  DV_TRY(storage::meta_delete(g, "backup_error"));
  return tx.commit();
}

// MAX over an empty table is NULL; COALESCE turns that into 0, so there is a number to read.
Result<std::int64_t, StoreError> largest_audit_rowid(storage::DatabaseGuard& g) {
  auto st = DV_TRY(g.conn().prepare("SELECT COALESCE(MAX(rowid), 0) AS n FROM audit_log"));
  return DV_TRY(rows::read_number(st));
}

// The mark of changes the backup holds: everything up to the largest audit
// rowid of its copy, and the backup's own entries after it (they are no
// change of the lab's). An entry of anyone else's committed after the copy
// began keeps the mark at the copy's, so the next snapshot is due.
Result<std::int64_t, StoreError> backup_audit_mark(storage::DatabaseGuard& g, std::int64_t copied,
                                                   std::optional<std::int64_t> own_failure_entry) {
  // The caller appends the backup's own entry first, in the same transaction, so the largest rowid
  // is that entry's.
  const std::int64_t largest = DV_TRY(largest_audit_rowid(g));
  auto st =
      DV_TRY(g.conn().prepare("SELECT count(*) AS n FROM audit_log WHERE rowid > ?1 AND rowid NOT IN (?2, ?3)"));
  // -1 stands for no failure entry. A NULL in the list would make NOT IN yield NULL for the other
  // rows, and the count would miss foreign entries.
  DV_TRY(st.bind_all(copied, largest, own_failure_entry.value_or(-1)));
  // With copied 100, a failed copy's entry 101 and the backup's own 102, the count is 0 and the
  // mark becomes 102. If 101 came from someone else instead, the count is 1 and the mark stays
  // 100.
  return DV_TRY(rows::read_number(st)) > 0 ? copied : largest;
}

// record_backup_failure, answering the rowid of its audit entry when written.
std::optional<std::int64_t> record_failure(app::AppCore& app, std::string_view key, std::string_view message) {
  // Taken before the lock, so that waiting for the database does not shift the noted time.
  std::int64_t at = app.clock.now_ms();
  auto g = storage::lock_database(app.db);
  // Failing to write the note is answered with nullopt, not an error: the caller still has the
  // first failure to report.
  if (!g) return std::nullopt;
  auto done = [&]() -> Result<std::int64_t, StoreError> {
    auto tx = DV_TRY(storage::Transaction::begin(*g));
    DV_TRY(storage::meta_set(*g, key, failure_json(at, message)));
    DV_TRY(storage::append_audit(*g, std::nullopt, "backup.failed", std::nullopt,
                                 json::Value(json::Object{{"error", json::Value(message)}, {"where", json::Value(key)}})));
    // Read inside the transaction that appended the entry, so the largest rowid is the new one.
    const std::int64_t entry = DV_TRY(largest_audit_rowid(*g));
    DV_TRY(tx.commit());
    return entry;
  }();
  if (!done) return std::nullopt;
  return *done;
}

void log_removed(const BackupEnv& env, const std::vector<RemovedPart>& removed) {
  if (!env.log) return;
  for (const auto& part : removed) env.log(removed_part_line(part));
}

// What the loop over the targets leaves for the final record. last_error keeps the latest trouble,
// and a later good copy does not clear it; first stays with the earliest copy that went through.
struct Copies {
  std::optional<BackupOutcome> first;
  std::optional<std::string> last_error;
  bool on_drive = false;
};

// The file written and recorded; the copies, pruning and final record follow.
Result<BackupOutcome> main_backup(app::AppCore& app, const BackupEnv& env, const CreateBackupOptions& o,
                                  const fs::path& dir, std::int64_t created_at, bool may_prune,
                                  std::int64_t& audit_mark) {
  auto keys = DV_TRY(load_backup_keys(app));
  auto settings = DV_TRY(app::load_settings(app));
  std::uint64_t estimate = DV_TRY(estimate_backup_size(app, dir));
  std::uint64_t need = saturating_need(2, estimate, kMainReserve);
  // Only a known shortage stops the backup; when the free space cannot be told, the run goes on.
  if (auto free = platform::free_space_bytes(dir); free && *free < need) {
    return std::unexpected(ApiError::validation(
        "Not enough space on this computer to save a backup (" + format_size(*free) + " free, about " +
        format_size(need) + " needed). Free up space or choose another backup folder in Settings → Backup."));
  }
  // Parsed here only to find an unusable key before the long copy starts; write_backup_file is
  // given the stored keys, not this one.
  auto data_key = parse_data_key(keys.bmk);
  if (!data_key) return std::unexpected(backup_error_to_api(data_key.error()));

  // The copy reads one snapshot on a connection of its own: the lock stays
  // free for the lab's commands while the whole database is read, and
  // compressing, encrypting, writing and verifying work on that copy.
  data_key->wipe();
  std::error_code made_dir;
  // A folder that exists already is no error here.
  fs::create_directories(dir, made_dir);
  if (made_dir) return std::unexpected(backup_error_to_api(BackupError::io(made_dir)));
  auto live = DV_TRY(live_file_of(app));
  auto payload = [&]() -> Result<ExportedPayload> {
    auto conn = app.snapshots.open_copy_connection();
    if (!conn) return std::unexpected(store_error_to_api(conn.error()));
    auto p = export_backup_payload(std::move(*conn), o.image_limit, o.during_copy, &live);
    if (!p) return std::unexpected(backup_error_to_api(p.error()));
    return std::move(*p);
  }();
  if (!payload) return std::unexpected(payload.error());
  // This and the schema version must be read before the payload is moved into write_backup_file.
  // The mark goes out by reference because it is needed again after the copies.
  audit_mark = payload->audit_mark();
  const std::int64_t schema = payload->schema_version();
  // The time may move on to the next second when this one names a file
  // already: the record takes the file's.
  auto outcome = write_backup_file(std::move(*payload), keys, dir,
                                   {env.app_version, settings.lab_name, schema, created_at, &app.clock});
  if (!outcome) return std::unexpected(backup_error_to_api(outcome.error()));
  // Old files go only after the new one is written. A failure here returns before record_success,
  // so the run does not count as a success.
  if (may_prune) {
    if (auto pruned = prune_old_backups(dir); !pruned) return std::unexpected(backup_error_to_api(pruned.error()));
  }
  {
    // The block gives the lock back before the slow copies to other folders begin.
    auto g = DV_TRY(storage::lock_database(app.db));
    if (auto r = record_success(g, outcome->created_at, o.kind); !r) return std::unexpected(store_error_to_api(r.error()));
  }
  return *outcome;
}

}  // namespace

// Bundles the database key with a way to run a step while the database lock is held, so that
// others who take that lock wait. The closure keeps a reference to app, which must outlive the
// result.
Result<LiveFile> live_file_of(app::AppCore& app) {
  auto secret = app.snapshots.database_key();
  if (!secret) return std::unexpected(store_error_to_api(secret.error()));
  // The span below has a fixed extent, so the run-time size must match before it is made.
  if (secret->size() != crypto::Key256::kSize) return std::unexpected(crypto_error_to_api(CryptoError::bad_key()));
  LiveFile live;
  live.key = crypto::Key256(std::span<const std::uint8_t, crypto::Key256::kSize>(secret->data(), crypto::Key256::kSize));
  live.hold_writers = [&app](const std::function<Result<void, BackupError>()>& step) -> Result<void, BackupError> {
    auto g = storage::lock_database(app.db);
    if (!g) return std::unexpected(BackupError(StoreError::sqlite(g.error().message)));
    return step();
  };
  return live;
}

std::string_view backup_kind_text(BackupKind kind) {
  switch (kind) {
    case BackupKind::manual: return "manual";
    case BackupKind::daily: return "daily";
    case BackupKind::snapshot: return "snapshot";
  }
  // Reached only by a value outside the three cases.
  return "manual";
}

// Shares the mutex with create_backup, so it cannot remove a part file that a backup in this
// process is still writing.
void remove_unfinished_backups(app::AppCore& app, const BackupEnv& env) {
  std::lock_guard backup_lock(backup_mutex());
  auto dir = backup_dir_path(app);
  if (!dir) return;
  log_removed(env, remove_unfinished_parts(*dir, program_started()));
}

void record_backup_failure(app::AppCore& app, std::string_view key, std::string_view message) {
  (void)record_failure(app, key, message);
}

Result<BackupOutcome> create_backup(app::AppCore& app, const BackupEnv& env, const CreateBackupOptions& o) {
  std::lock_guard backup_lock(backup_mutex());
  // Used up to the point where the main file exists: it stores the message under backup_error,
  // then hands the same error back.
  auto fail = [&](ApiError e) -> Result<BackupOutcome> {
    record_backup_failure(app, "backup_error", e.message);
    return std::unexpected(std::move(e));
  };
  // A finding of the start's data check stops every backup; until the check
  // has passed, backups are made but prune nothing.
  bool may_prune = true;
  if (env.file_checked) {
    // An error ends the run, true allows pruning, and false lets the backup go on with pruning
    // off. Without a callback pruning is allowed.
    auto checked = env.file_checked();
    if (!checked) return std::unexpected(checked.error());
    may_prune = *checked;
  }
  auto dir = backup_dir_path(app);
  if (!dir) return fail(dir.error());
  std::int64_t created_at = app.clock.now_ms();
  std::int64_t copied_mark = 0;
  auto main = main_backup(app, env, o, *dir, created_at, may_prune, copied_mark);
  if (!main) return fail(main.error());

  dir = DV_TRY(backup_dir_path(app));
  std::vector<fs::path> targets;
  // A snapshot gets no targets and stays in the backup folder.
  if (o.kind != BackupKind::snapshot) {
    if (o.dest) {
      // When the chosen folder is the backup folder itself, the file is there already and no copy
      // is made.
      if (!same_path(*o.dest, *dir)) targets.push_back(*o.dest);
    } else {
      targets = find_volume_backup_folders(platform::list_removable_volumes(env.drive_roots), *dir);
    }
  }
  // A folder given in o.dest may lie on a fixed disk; this list decides whether a copy counts as
  // one on a drive.
  auto volumes = platform::list_removable_volumes(env.drive_roots);
  Copies copies;
  // One bad target does not stop the others: its trouble is kept and the loop moves on.
  for (const auto& target : targets) {
    // The copy goes into a folder of the user's, never a relative one or
    // one of the program's own.
    if (auto folder = platform::check_save_folder(target.parent_path().string(), app.own_folders()); !folder) {
      copies.last_error = folder.error();
      continue;
    }
    // A copy there cut off in an earlier run left its part file, which no
    // later copy writes over (each has its own name). None of this run's is
    // being written: they run under the backup lock.
    log_removed(env, remove_unfinished_parts(target, program_started()));
    std::uint64_t need = saturating_need(2, main->size, kCopyReserve);
    if (auto free = platform::free_space_bytes(target); free && *free < need) {
      copies.last_error = target.string() + " is full (" + format_size(*free) + " free, about " + format_size(need) +
                          " needed). Delete old files or use a bigger pendrive.";
      continue;
    }
    auto keys = DV_TRY(load_backup_keys(app));
    auto copy = copy_backup_file(main->path, target, keys.bmk);
    if (!copy) {
      copies.last_error = backup_error_to_api(copy.error()).message;
      continue;
    }
    // With pruning off, a default-made result holds an empty list and passes as success.
    if (auto pruned = may_prune ? prune_old_backups(target) : Result<std::vector<fs::path>, BackupError>(); !pruned) {
      copies.last_error = backup_error_to_api(pruned.error()).message;
      continue;
    }
    // Reached only when both copy and pruning went through, so an unfinished copy does not set
    // on_drive.
    for (const auto& v : volumes) {
      if (path_starts_with(target, v.path)) copies.on_drive = true;
    }
    if (!copies.first) copies.first = *copy;
  }
  std::optional<std::int64_t> copy_failure_entry;
  // The rowid is kept so that backup_audit_mark can leave this entry out; counted, it would look
  // like a change made since the backup.
  if (copies.last_error) copy_failure_entry = record_failure(app, "pendrive_error", *copies.last_error);

  std::int64_t now = app.clock.now_ms();
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    auto recorded = [&]() -> Result<void, StoreError> {
      auto tx = DV_TRY(storage::Transaction::begin(g));
      // Trouble with any target holds back both steps: with one good drive and one full one, the
      // old time and the new error stay.
      if (copies.on_drive && !copies.last_error) {
        DV_TRY(storage::meta_set(g, "last_pendrive_backup_at", std::to_string(now)));
        DV_TRY(storage::meta_delete(g, "pendrive_error"));
      }
      std::optional<Uuid> user;
      if (o.actor) user = o.actor->user_id;
      // copies is 1 for the main file alone and 2 once a copy succeeded, however many drives took
      // one.
      DV_TRY(storage::append_audit(g, user, "backup.create", std::nullopt,
                                   json::Value(json::Object{{"copies", json::Value(copies.first ? 2 : 1)},
                                                            {"kind", json::Value(backup_kind_text(o.kind))},
                                                            {"pendrive", json::Value(copies.on_drive)},
                                                            {"size", json::Value(main->size)}})));
      auto mark = DV_TRY(backup_audit_mark(g, copied_mark, copy_failure_entry));
      DV_TRY(storage::meta_set(g, "backup_audit_mark", std::to_string(mark)));
      return tx.commit();
    }();
    if (!recorded) return std::unexpected(store_error_to_api(recorded.error()));
  }
  // When a folder was asked for, a failed copy is answered as an error although the main file is
  // kept and recorded. Without one, the trouble is only stored.
  if (o.dest && copies.last_error) {
    return std::unexpected(
        ApiError::validation("Saved on this computer, but the copy to the pendrive/folder failed: " + *copies.last_error));
  }
  return copies.first ? *copies.first : *main;
}

}  // namespace dv::backup

#pragma once
// Making one backup: the file in the main folder, its pruning, the copies to
// drives or a chosen folder, and the record of the outcome in meta and the
// audit log. Every backup of the process (manual, scheduled, exit,
// installer, after a new recovery key) runs under one backup mutex, taken
// before the database lock, so two never share the fixed ".qmbak.part"
// names or prune under each other.
#include <functional>
#include <optional>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/backup/backup_folders.h"
#include "dv/app/backup/backup_writer.h"

namespace dv::backup {

enum class BackupKind { manual, daily, snapshot };
std::string_view backup_kind_text(BackupKind kind);

struct CreateBackupOptions {
  std::optional<std::filesystem::path> dest;  // already the copy folder
  std::optional<auth::Actor> actor;
  BackupKind kind = BackupKind::manual;
  std::uint64_t image_limit = kPagesAlways;  // databases above it are written as format 3
  // Runs on the backup's thread inside the copy's read transaction, once its
  // snapshot is fixed; tests write through it while the copy is taken.
  std::function<void()> during_copy;
};

Result<BackupOutcome> create_backup(app::AppCore& app, const BackupEnv& env, const CreateBackupOptions& options);

// At start, before the first backup: removes the part files that backups
// cut off in an earlier run left in the main folder, each logged.
void remove_unfinished_backups(app::AppCore& app, const BackupEnv& env);

// The live file's key (as the snapshot connections open it) and the
// database lock, as the large format reads the file.
Result<LiveFile> live_file_of(app::AppCore& app);

// Stores {"at","message"} under the key and audits "backup.failed"; never fails.
void record_backup_failure(app::AppCore& app, std::string_view key, std::string_view message);

}  // namespace dv::backup

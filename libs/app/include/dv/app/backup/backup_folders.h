#pragma once
// Where backups go and what lies there: the main folder, the copy folder on a
// drive or chosen folder, the recognised backup files and their thinning out.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/backup/backup_error.h"
#include "dv/core/result.h"
#include "dv/platform/removable_drives.h"

namespace dv::backup {

// What a backup needs beyond the AppCore: the version written into headers
// and where drives are mounted.
struct BackupEnv {
  std::string app_version;
  std::vector<std::filesystem::path> drive_roots;
  // The data check of this start, as backups see it: its finding refuses
  // the backup; false while it runs, when a backup is made all the same but
  // deletes no old file (a backup of a damaged file must never cost a good
  // one). None: the file counts as checked.
  std::function<Result<bool>()> file_checked;
  // Where lines for the program's log go (none: nowhere).
  std::function<void(const std::string&)> log;
};

struct BackupFileEntry {
  std::filesystem::path path;
  std::string name;
  std::uint64_t size = 0;
  std::tm taken_at{};  // local time from the name
  std::time_t taken_key = 0;  // the same as a sortable value
};

// The lab's backup folder when set (trimmed), else "backups" of the data folder.
Result<std::filesystem::path> backup_dir_path(app::AppCore& app);

// The first of "Dunmara-Backups", "Teskora-Backups", "Corvane-Backups" that
// exists inside the folder, else "Dunmara-Backups" there.
std::filesystem::path backup_folder_path(const std::filesystem::path& folder);

// Equal component by component (repeated or trailing separators ignored).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// a lies in b or is b, component-wise.
bool path_starts_with(const std::filesystem::path& a, const std::filesystem::path& b);

// "<brand>-YYYYMMDD-HHMMSS.qmbak" files only, newest first, ties in listing
// order. A missing or unreadable folder has none.
std::vector<BackupFileEntry> list_backup_files(const std::filesystem::path& folder);

// Keeps the newest file of each of the 7 latest days, 4 latest ISO weeks and
// 12 latest months that have backups; deletes the rest. Stops at the first
// failed deletion.
Result<std::vector<std::filesystem::path>, BackupError> prune_old_backups(const std::filesystem::path& folder);

// A backup or copy cut off before it was complete leaves its part file
// ("<brand>-YYYYMMDD-HHMMSS.qmbak.part"); nothing else writes over it.
struct RemovedPart {
  std::filesystem::path path;
  std::uint64_t size = 0;
};
// Removes the folder's part files last written before `before` (no copy
// writes one that long unchanged); the other files, part files of other
// names among them, stay. Answers what went, by path; a file that cannot be
// removed stays, unreported.
std::vector<RemovedPart> remove_unfinished_parts(const std::filesystem::path& folder,
                                                 std::filesystem::file_time_type before);
// "removed an unfinished backup file: <path> (<size>)", for the log; the
// size in bytes below 1 MiB, else as format_size writes it.
std::string removed_part_line(const RemovedPart& part);

// When this run of the program began: a part file older than that is no
// copy of this run's, and was cut off (by a crash, a kill) in an earlier one.
std::filesystem::file_time_type program_started();

// The newest backup's size, else page count × page size.
Result<std::uint64_t> estimate_backup_size(app::AppCore& app, const std::filesystem::path& folder);

// The drives' existing backup folders that are not the main folder.
std::vector<std::filesystem::path> find_volume_backup_folders(const std::vector<platform::RemovableVolume>& volumes,
                                                              const std::filesystem::path& main);

// "512 MB" (whole MiB, at least 1) below 1 GiB, "1.4 GB" from there on.
std::string format_size(std::uint64_t bytes);

// 2 × a, saturating, plus b.
std::uint64_t saturating_need(std::uint64_t times, std::uint64_t a, std::uint64_t plus);

}  // namespace dv::backup

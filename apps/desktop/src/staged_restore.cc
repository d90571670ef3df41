#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "dv/app/backup/backup_error.h"
#include "dv/desktop/boot.h"
#include "dv/platform/app_log.h"
#include "dv/storage/database.h"
#include "dv/storage/migrations.h"

namespace dv::desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLive = "corvane.db";
constexpr const char* kStaged = "restore-staged.db";
constexpr const char* kSideSuffixes[] = {"", "-wal", "-shm"};

// A failed move is the backup code's I/O error: Internal "io: …".
ApiError io_failure(const std::error_code& ec) { return backup::backup_error_to_api(backup::BackupError::io(ec)); }

std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return std::string(buf, n);
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Why the staged database must not replace the live one, or nothing when it
// opens with the key, passes the integrity check and is not newer than this
// program. Its connection is closed before this returns.
std::optional<std::string> staged_fault(const fs::path& staged, storage::DatabaseKey key) {
  {
    auto conn = storage::open_database(staged, key);
    if (!conn) return store_error_to_api(conn.error()).message;
    if (auto ok = storage::check_integrity(*conn); !ok) return store_error_to_api(ok.error()).message;
    auto version = storage::current_schema_version(*conn);
    if (!version) return store_error_to_api(version.error()).message;
    if (*version > storage::kSchemaVersion) {
      return "database schema v" + std::to_string(*version) + " is newer than this app (v" +
             std::to_string(storage::kSchemaVersion) + ")";
    }
  }
  // Closing the last connection folds the write-ahead log back into the file;
  // a file moved without it would lose data.
  fs::path wal = staged, shm = staged;
  wal += "-wal";
  shm += "-shm";
  if (present(wal) || present(shm)) return "its write-ahead log could not be folded back into it";
  return std::nullopt;
}

// Moves a set of files; on the first failure puts back what was moved.
class Mover {
 public:
  Result<void> move(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
      undo();
      return std::unexpected(io_failure(ec));
    }
    moved_.emplace_back(from, to);
    return {};
  }
  void undo() {
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
      std::error_code ignored;
      fs::rename(it->second, it->first, ignored);
    }
    moved_.clear();
  }

 private:
  std::vector<std::pair<fs::path, fs::path>> moved_;
};

// The staged file with its side files, as name suffixes that exist.
Result<void> move_set(Mover& mover, const fs::path& from_dir, const std::string& from_name, const fs::path& to_dir,
                      const std::string& to_name) {
  for (const char* suffix : kSideSuffixes) {
    auto from = from_dir / (from_name + suffix);
    if (present(from)) DV_TRY(mover.move(from, to_dir / (to_name + suffix)));
  }
  return {};
}

// What a staging cut off by a crash leaves in the data folder: the partial
// copy written under a temporary name beside the staged file (with its
// journal), and the backup's decoded work file. Each is as large as the
// database and nothing else ever removes it; no staging runs before boot.
void remove_staging_leftovers(const fs::path& data_dir) {
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (const auto& e : fs::directory_iterator(data_dir, ec)) {
    const std::string name = e.path().filename().string();
    const bool partial_copy = name.starts_with(std::string(kStaged) + ".tmp-");
    const bool work_file = name.starts_with(".qmbak-") && name.find(".tmp") != std::string::npos;
    if ((partial_copy || work_file) && !e.is_directory(ec)) doomed.push_back(e.path());
  }
  for (const auto& p : doomed) fs::remove(p, ec);
}

}  // namespace

Result<void> apply_staged_restore(const fs::path& data_dir, storage::DatabaseKey key, const fs::path& log_path) {
  remove_staging_leftovers(data_dir);
  auto staged = data_dir / kStaged;
  if (!present(staged)) return {};

  std::string stamp = local_stamp();
  auto aside = data_dir / "pre-restore" / stamp;
  std::error_code ec;
  fs::create_directories(aside, ec);
  if (ec) return std::unexpected(io_failure(ec));

  if (auto fault = staged_fault(staged, key)) {
    // The live database stays; the refused file is kept for a person to see.
    Mover mover;
    auto moved = move_set(mover, data_dir, kStaged, aside, kStaged);
    std::string line = "staged restore refused: " + *fault;
    line += moved ? " (moved to pre-restore/" + stamp + ")" : " (it could not be moved aside: " + moved.error().message + ")";
    platform::append_log_line(log_path, line);
    return {};
  }

  Mover mover;
  DV_TRY(move_set(mover, data_dir, kLive, aside, kLive));
  DV_TRY(mover.move(staged, data_dir / kLive));
  return {};
}

}  // namespace dv::desktop

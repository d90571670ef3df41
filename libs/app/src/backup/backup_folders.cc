/*
 * Finds, names, sizes and thins out backup files on disk. The time a backup was taken is read from
 * its file name alone: parse_backup_name decodes it, list_backup_files sorts by it, and pruning
 * and the size estimate rely on that newest-first order. Files whose names do not fit are neither
 * listed nor deleted. Trouble while listing a folder counts as absence, whereas a failed delete in
 * prune_old_backups is reported.
 */
#include "dv/app/backup/backup_folders.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <tuple>

#include "dv/app/backup/backup_writer.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/storage/database_lock.h"

namespace dv::backup {
namespace {

namespace fs = std::filesystem;

// The order matters: backup_folder_path takes the first brand whose folder exists.
constexpr const char* kBrands[] = {"Dunmara", "Teskora", "Corvane"};
constexpr std::string_view kPartSuffix = ".part";

// Taken as the program's libraries are loaded, before main.
const fs::file_time_type started_at = fs::file_time_type::clock::now();

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// "<brand>-YYYYMMDD-HHMMSS.qmbak" → its local time.
std::optional<std::tm> parse_backup_name(std::string_view name) {
  for (const char* brand : kBrands) {
    std::string_view b = brand;
    // After the brand come a dash, 15 characters of date and time and the 6 of .qmbak; the length
    // check keeps the fixed indexes into rest in bounds.
    if (!name.starts_with(b) || name.size() != b.size() + 1 + 15 + 6) continue;
    std::string_view rest = name.substr(b.size());
    if (rest[0] != '-' || rest[9] != '-' || !rest.ends_with(".qmbak")) return std::nullopt;
    for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}) {
      if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
    }
    auto num = [&](std::size_t at, std::size_t n) {
      int v = 0;
      for (std::size_t i = 0; i < n; ++i) v = v * 10 + (rest[at + i] - '0');
      return v;
    };
    std::tm t{};
    t.tm_year = num(1, 4) - 1900;
    t.tm_mon = num(5, 2) - 1;
    t.tm_mday = num(7, 2);
    t.tm_hour = num(10, 2);
    t.tm_min = num(12, 2);
    t.tm_sec = num(14, 2);
    // A date that does not exist is no backup name.
    std::tm check = t;
    check.tm_isdst = -1;
    if (t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60) return std::nullopt;
    // timegm normalises its argument, so 20230230 comes back as 2 March and no longer matches the
    // day read from the name.
    if (timegm(&check) == -1 || check.tm_mday != t.tm_mday || check.tm_mon != t.tm_mon) return std::nullopt;
    return t;
  }
  return std::nullopt;
}

// The folder's entries in listing order; a missing or unreadable folder has
// none, and a listing that fails midway stops there.
std::vector<fs::directory_entry> folder_entries(const fs::path& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(*it);
  return out;
}

// ISO week-numbering year and week of a date.
std::pair<int, int> iso_week(const std::tm& date) {
  std::tm t = date;
  t.tm_hour = 12;
  time_t secs = timegm(&t);  // fills tm_wday and tm_yday
  gmtime_r(&secs, &t);
  int wday = t.tm_wday == 0 ? 7 : t.tm_wday;
  int year = t.tm_year + 1900;
  // Sunday 3 January 2021 has tm_yday 2 and wday 7, so (2 - 7 + 10) / 7 is 0, which stands for the
  // last week of 2020, number 53.
  int week = (t.tm_yday - wday + 10) / 7;
  auto weeks_in = [](int y) {
    // Weekday of 31 December, 0 for Sunday. A year has 53 weeks when it ends on a Thursday or the
    // year before ended on a Wednesday.
    auto p = [](int yy) { return (yy + yy / 4 - yy / 100 + yy / 400) % 7; };
    return (p(y) == 4 || p(y - 1) == 3) ? 53 : 52;
  };
  if (week < 1) return {year - 1, weeks_in(year - 1)};
  if (week > weeks_in(year)) return {year + 1, 1};
  return {year, week};
}

}  // namespace

// A blank setting falls back to the backups folder in the data directory.
Result<fs::path> backup_dir_path(app::AppCore& app) {
  auto settings = DV_TRY(app::load_settings(app));
  std::string dir = trim(settings.backup_dir);
  if (!dir.empty()) return fs::path(dir);
  return app.data_dir / "backups";
}

// Prefers a branded folder that already exists, and otherwise names one without creating it.
// symlink_status does not follow links, so a dangling link also counts as present.
fs::path backup_folder_path(const fs::path& folder) {
  for (const char* brand : kBrands) {
    auto candidate = folder / (std::string(brand) + "-Backups");
    std::error_code ec;
    if (fs::symlink_status(candidate, ec).type() != fs::file_type::not_found && !ec) return candidate;
  }
  return folder / "Dunmara-Backups";
}

// Compares text only and resolves no links. The empty component adds a trailing separator, so /a/b
// and /a/b/ are equal.
bool same_path(const fs::path& a, const fs::path& b) {
  return a.lexically_normal().native() == b.lexically_normal().native() ||
         (a.lexically_normal() / "").native() == (b.lexically_normal() / "").native();
}

// True when a is b or lies beneath it. The trailing separator keeps /a/bc from counting as inside
// /a/b.
bool path_starts_with(const fs::path& a, const fs::path& b) {
  auto an = (a.lexically_normal() / "").native();
  auto bn = (b.lexically_normal() / "").native();
  return an.starts_with(bn);
}

// Returns the backups newest first. A file whose size cannot be read is still listed, with size 0.
std::vector<BackupFileEntry> list_backup_files(const fs::path& folder) {
  std::vector<BackupFileEntry> out;
  for (const auto& entry : folder_entries(folder)) {
    std::string name = entry.path().filename().string();
    auto taken = parse_backup_name(name);
    if (!taken) continue;
    std::error_code size_ec;
    auto size = entry.file_size(size_ec);
    BackupFileEntry e{folder / name, name, size_ec ? 0 : size, *taken, 0};
    std::tm copy = *taken;
    // timegm writes to its argument, hence the copy. The local time is read as if it were UTC,
    // which gives a number that sorts like the digits in the name.
    e.taken_key = timegm(&copy);
    out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.taken_key > b.taken_key; });
  return out;
}

// Keeps the newest backup of each of the latest 7 days, 4 weeks and 12 months that have one, and
// deletes the rest. One file can fill a place in all three sets: of two backups on the newest day,
// the later takes day, week and month, and the earlier is deleted.
Result<std::vector<fs::path>, BackupError> prune_old_backups(const fs::path& folder) {
  auto files = list_backup_files(folder);
  std::set<std::tuple<int, int, int>> days;
  std::set<std::pair<int, int>> weeks, months;
  std::vector<fs::path> doomed;
  bool first = true;
  for (const auto& f : files) {
    bool keep = first;
    first = false;
    const std::tm& t = f.taken_at;
    std::tuple day{t.tm_year, t.tm_mon, t.tm_mday};
    // insert succeeds here because the day is not in the set yet, so keep can only turn true. A
    // file kept for its day still claims its week and month below.
    if (!days.contains(day) && days.size() < 7) keep = days.insert(day).second;
    auto week = iso_week(t);
    if (!weeks.contains(week) && weeks.size() < 4) keep = weeks.insert(week).second;
    std::pair month{t.tm_year, t.tm_mon};
    if (!months.contains(month) && months.size() < 12) keep = months.insert(month).second;
    if (!keep) doomed.push_back(f.path);
  }
  // Deleting starts only once the whole choice is made. The first failure ends it, with the files
  // before it already gone.
  for (const auto& p : doomed) {
    std::error_code ec;
    fs::remove(p, ec);
    if (ec) return std::unexpected(BackupError::io(ec));
  }
  return doomed;
}

// A part file last written at or after before is left alone, as it may still be in use. One whose
// type or time cannot be read is left too.
std::vector<RemovedPart> remove_unfinished_parts(const fs::path& folder, fs::file_time_type before) {
  std::vector<RemovedPart> stale;
  for (const auto& entry : folder_entries(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(kPartSuffix)) continue;
    if (!parse_backup_name(std::string_view(name).substr(0, name.size() - kPartSuffix.size()))) continue;
    std::error_code st_ec;
    if (!entry.is_regular_file(st_ec) || st_ec) continue;
    const auto written = entry.last_write_time(st_ec);
    if (st_ec || written >= before) continue;
    const auto size = entry.file_size(st_ec);
    stale.push_back({entry.path(), st_ec ? 0 : size});
  }
  std::sort(stale.begin(), stale.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  // The predicate does the deleting: an entry whose removal fails leaves the list, so the caller
  // hears only of files this call removed.
  std::erase_if(stale, [](const RemovedPart& part) {
    std::error_code rm_ec;
    return !fs::remove(part.path, rm_ec) || rm_ec;
  });
  return stale;
}

std::string removed_part_line(const RemovedPart& part) {
  // format_size never shows less than 1 MB, so smaller parts are given in bytes.
  const std::string size =
      part.size < (1u << 20) ? std::to_string(part.size) + " bytes" : format_size(part.size);
  return "removed an unfinished backup file: " + part.path.string() + " (" + size + ")";
}

fs::file_time_type program_started() { return started_at; }

// Uses the newest backup's size as the guess. With no backup yet it takes the database's page
// count times its page size, so 1000 pages of 4096 bytes give 4096000.
Result<std::uint64_t> estimate_backup_size(app::AppCore& app, const fs::path& folder) {
  auto files = list_backup_files(folder);
  if (!files.empty()) return files.front().size;
  auto g = DV_TRY(storage::lock_database(app.db));
  auto pages = pragma_int(g.conn(), "PRAGMA page_count");
  if (!pages) return std::unexpected(store_error_to_api(pages.error()));
  auto size = pragma_int(g.conn(), "PRAGMA page_size");
  if (!size) return std::unexpected(store_error_to_api(size.error()));
  return static_cast<std::uint64_t>(*pages) * static_cast<std::uint64_t>(*size);
}

std::vector<fs::path> find_volume_backup_folders(const std::vector<platform::RemovableVolume>& volumes,
                                                 const fs::path& main) {
  std::vector<fs::path> out;
  for (const auto& v : volumes) {
    auto folder = backup_folder_path(v.path);
    std::error_code ec;
    // backup_folder_path also names a folder that does not exist, so its presence is checked
    // again.
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found || ec) continue;
    if (same_path(folder, main)) continue;
    out.push_back(folder);
  }
  return out;
}

// Whole MB are rounded down but never below 1, so 500 bytes reads as 1 MB. From 1 GiB on there is
// one decimal: 1.25 GiB makes 13 tenths and reads as 1.3 GB.
std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = 1ull << 30, kMiB = 1ull << 20;
  char buf[48];
  if (bytes < kGiB) {
    std::snprintf(buf, sizeof buf, "%llu MB", static_cast<unsigned long long>(std::max<std::uint64_t>(bytes / kMiB, 1)));
  } else {
    // One decimal, rounded half up, in integers: no binary fraction error.
    std::uint64_t tenths = (bytes * 10 + kGiB / 2) / kGiB;
    // For sizes this large bytes * 10 has wrapped around, so tenths is computed again without the
    // multiplication.
    if (bytes > std::numeric_limits<std::uint64_t>::max() / 10) tenths = bytes / (kGiB / 10);
    std::snprintf(buf, sizeof buf, "%llu.%llu GB", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10));
  }
  return buf;
}

// Computes a * times + plus, stopping at the largest 64-bit value instead of wrapping to a small
// one. times must not be 0, as it is a divisor.
std::uint64_t saturating_need(std::uint64_t times, std::uint64_t a, std::uint64_t plus) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t m = a > kMax / times ? kMax : a * times;
  return m > kMax - plus ? kMax : m + plus;
}

}  // namespace dv::backup

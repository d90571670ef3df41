/*
 * Decides whether a path the user chose may be written to, as a file or as a folder, and answers
 * the resolved path or a reason for refusal. Both checks first look at the text, then resolve the
 * folder through its links, and only then compare it with the application's own folders. The
 * answer describes the file system at the time of the call; nothing is created or held open.
 */
#include "dv/platform/save_target.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "dv/core/api_error.h"

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

// The folder as the file system sees it; a folder not made yet is taken as
// written, its existing part resolved.
fs::path resolved(const fs::path& folder) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(folder, ec);
  // Without help from the file system, the path is at least cleaned of its dots by text alone.
  if (ec) out = folder.lexically_normal();
  // A trailing separator would count as one more, empty, component.
  return out.has_filename() ? out : out.parent_path();
}

// Compares whole components, so /home/ann/data2 is not within /home/ann/data, as a comparison of
// characters would claim. A folder counts as within itself. Both paths must be resolved
// beforehand.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto [in_folder, in_path] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return in_folder == folder.end();
}

bool in_own_folder(const fs::path& target, const OwnFolders& own) {
  for (const fs::path* folder : {&own.data, &own.key_store}) {
    // An empty folder has no components, and is_within would then say yes to every path.
    if (!folder->empty() && is_within(target, resolved(*folder))) return true;
  }
  return false;
}

// What no name of the user's may hold: a NUL ends the name early for the
// system, and a line break splits every line the name is written into.
std::optional<std::string> bad_characters(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return "the path contains a NUL character";
  if (path.find_first_of("\n\r") != std::string_view::npos) return "the path contains a line break";
  return std::nullopt;
}

}  // namespace

Result<fs::path, std::string> check_save_target(std::string_view path, const OwnFolders& own) {
  auto refuse = [](std::string reason) -> Result<fs::path, std::string> { return std::unexpected(std::move(reason)); };
  if (auto bad = bad_characters(path)) return refuse(*bad);
  const fs::path named(path);
  if (!named.is_absolute()) return refuse("the path is not absolute");
  const fs::path name = named.filename();
  // A path ending in a slash, such as /home/ann/, has an empty file name and is refused here.
  if (name.empty() || name == "." || name == "..") return refuse("the path does not name a file");

  const fs::path folder_named = named.parent_path();
  std::error_code ec;
  // Resolving the links first matters for the check below: a link in the user's home that leads
  // into an own folder shows its real place.
  const fs::path folder = fs::canonical(folder_named, ec);
  // A missing folder gets the plain message below; other failures, such as denied access, keep the
  // system's own text.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    return refuse(io_error_text(ec));
  }
  if (ec || !fs::is_directory(folder, ec)) return refuse("the folder " + folder_named.string() + " does not exist");

  const fs::path target = folder / name;
  if (in_own_folder(target, own)) return refuse(kOwnFolderReason);

  struct stat st {};
  // lstat looks at the last component itself, where stat would follow a link and hide it from the
  // check below.
  if (::lstat(target.c_str(), &st) != 0) {
    // No such file yet is the normal case for a new save.
    if (errno == ENOENT) return target;
    return refuse(io_error_text(std::error_code(errno, std::system_category())));
  }
  if (S_ISLNK(st.st_mode)) return refuse("the path is a symbolic link");
  if (S_ISDIR(st.st_mode)) return refuse("the path is a folder");
  // Devices, sockets and pipes end up here.
  if (!S_ISREG(st.st_mode)) return refuse("the path is not a regular file");
  return target;
}

// Unlike a file target, the whole path must exist already, and a trailing slash does no harm. The
// last component may be a link, since canonical follows it and the resolved folder is what gets
// checked and returned.
Result<fs::path, std::string> check_save_folder(std::string_view path, const OwnFolders& own) {
  auto refuse = [](std::string reason) -> Result<fs::path, std::string> { return std::unexpected(std::move(reason)); };
  if (auto bad = bad_characters(path)) return refuse(*bad);
  const fs::path named(path);
  if (!named.is_absolute()) return refuse("the path is not absolute");
  std::error_code ec;
  const fs::path folder = fs::canonical(named, ec);
  if (ec || !fs::is_directory(folder, ec)) return refuse("the folder " + named.string() + " does not exist");
  if (in_own_folder(folder, own)) return refuse(kOwnFolderReason);
  return folder;
}

}  // namespace dv::platform

/*
 * Finds the writable volumes mounted under the user's media folders and measures the space left at
 * a path. The default roots are built from the user's name, and the listing takes whichever roots
 * it is given. Nothing is cached, so a result holds only for the moment of the call.
 */
#include "dv/platform/removable_drives.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

// An unset or empty USER falls back to the password database; with neither, the empty answer makes
// default_drive_roots return no roots.
std::string user_name() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
  return {};
}

// A mount point lies on another device than its parent folder (or is the
// same inode as its parent: a root mounted on itself).
bool is_mount_point(const fs::path& p) {
  struct stat self{}, parent{};
  if (::stat(p.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
  if (::stat((p / "..").c_str(), &parent) != 0) return false;
  // A leftover plain folder in /media/ann shares its parent's device number and is left out; a
  // mounted stick has its own.
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

bool mounted_read_only(const fs::path& p) {
  struct statvfs info{};
  // A failed query counts as writable, so the volume stays listed.
  return ::statvfs(p.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

}  // namespace

std::vector<fs::path> default_drive_roots() {
  std::string user = user_name();
  if (user.empty()) return {};
  return {fs::path("/media") / user, fs::path("/run/media") / user};
}

std::vector<RemovableVolume> list_removable_volumes(const std::vector<fs::path>& roots) {
  std::vector<RemovableVolume> out;
  for (const auto& root : roots) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A root that does not exist or cannot be read is skipped, and the others still count.
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      if (name.empty() || name.front() == '.') continue;
      if (!is_mount_point(it->path()) || mounted_read_only(it->path())) continue;
      out.push_back({name, (root / name).string()});
    }
  }
  return out;
}

std::optional<std::uint64_t> free_space_bytes(const fs::path& path) {
  fs::path p = path;
  std::error_code ec;
  // The path may not exist yet, so this climbs to the nearest existing parent:
  // /media/ann/stick/new/a.pdf is measured at /media/ann/stick if new is missing.
  while (!fs::exists(p, ec)) {
    // Stops at the root, or when a relative path has run out of parts.
    if (!p.has_relative_path() || p.parent_path() == p) return std::nullopt;
    p = p.parent_path();
  }
  struct statvfs info{};
  if (::statvfs(p.c_str(), &info) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for root. Both factors are widened first, so the product
  // is computed in 64 bits.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace dv::platform

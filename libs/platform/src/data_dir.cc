/*
 * Chooses the program's data folder: under XDG_DATA_HOME, else under the home folder, else under
 * the temporary folder. It only computes the path and creates nothing.
 */
#include "dv/platform/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace dv::platform {
namespace {

// An unset, empty or relative HOME falls through to the user database; an empty path means that
// neither gave an absolute folder.
std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  // Holds the strings that pw points to, so it must live until pw_dir is copied into the result.
  std::string buf(16384, '\0');
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

std::filesystem::path data_dir_for(std::string_view identifier) {
  // Relative values are invalid under the XDG rules and are ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / identifier;
  }
  if (auto home = home_folder(); !home.empty()) return home / ".local" / "share" / identifier;
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / identifier;
}

}  // namespace dv::platform

#include "dv/platform/opener.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "dv/core/api_error.h"

extern char** environ;

namespace dv::platform {
namespace {

ApiError refused(std::string_view why) { return ApiError::internal("Could not open the link: " + std::string(why)); }

bool is_plain_link(std::string_view link) {
  constexpr std::string_view kHttps = "https://";
  if (link.size() <= kHttps.size() || link.substr(0, kHttps.size()) != kHttps) return false;
  // Printable ASCII only: no spaces, controls or bytes the opener's own
  // scripts could read as something else. Links are percent-encoded.
  for (unsigned char c : link) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// True when path lies inside folder (both already made canonical).
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

// The opener runs on its own; a thread reaps it so that it leaves no zombie.
void reap_later(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

void Opener::allow_files_under(std::filesystem::path folder) { allowed_folders_.push_back(std::move(folder)); }

Result<std::string> Opener::checked_target(std::string_view link) const {
  if (is_plain_link(link)) return std::string(link);
  if (link.empty() || link.front() != '/' || link.find('\0') != std::string_view::npos) {
    return std::unexpected(refused("only https:// links and prepared files can be opened"));
  }
  std::error_code ec;
  auto path = std::filesystem::canonical(std::filesystem::path(link), ec);
  if (ec) return std::unexpected(refused(io_error_text(ec)));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(refused("not a file that this program prepared"));
  }
  for (const auto& folder : allowed_folders_) {
    auto base = std::filesystem::canonical(folder, ec);
    if (!ec && is_inside(path, base)) return path.string();
  }
  return std::unexpected(refused("not a file that this program prepared"));
}

Result<void> Opener::open(std::string_view link) const {
  auto target = DV_TRY(checked_target(link));

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The opener starts with no signal blocked and the exit signals and
  // SIGPIPE at their defaults (this program ignores SIGPIPE, which an exec
  // would hand on).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = program_.string();
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(refused(io_error_text(std::error_code(rc, std::system_category()))));
  reap_later(pid);
  return {};
}

}  // namespace dv::platform

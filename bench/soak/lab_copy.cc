/*
 * Fills a run's folder with a generated lab, running the generator only when the cached one is
 * missing or older than the generator. The generator runs as a child process, and its output
 * reaches the cache by a rename. The copy then replaces whatever the run's folder held, and
 * failures come back as text, with "" for success.
 */
#include "lab_copy.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "data_folder.h"

extern char** environ;

namespace dv::soak {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeed = "1";

// Runs the generator into `out`, its printed counts thrown away.
std::string generate(const fs::path& datagen, const fs::path& out) {
  std::vector<std::string> args = {datagen.string(), "--preset", "small", "--seed", std::string(kSeed),
                                   "--out",          out.string()};
  // These pointers borrow from the strings in `args`, so `args` must not change until the spawn is
  // done; the null ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "cannot start " + args[0];
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return args[0] + " failed";
  return "";
}

}  // namespace

std::string copy_small_lab(const fs::path& datagen, const fs::path& cache, const fs::path& root) {
  const fs::path lab = cache / ("small-seed-" + std::string(kSeed));
  std::error_code ec;
  // A generator built since the lab was made may write another one.
  const auto made = fs::last_write_time(datagen::DataFolder{lab}.db_file(), ec);
  // A missing database file sets `ec`, so an empty cache and a stale one take the same path.
  if (ec || made < fs::last_write_time(datagen, ec)) {
    // Written aside and renamed, so that a run stopped halfway leaves no
    // half-made lab in the cache.
    const fs::path making = cache / ("making-" + std::to_string(::getpid()));
    fs::remove_all(making, ec);
    fs::create_directories(cache, ec);
    if (auto failed = generate(datagen, making); !failed.empty()) return failed;
    // A directory cannot be renamed onto one that has content, so the stale lab goes first.
    fs::remove_all(lab, ec);
    fs::rename(making, lab, ec);
    if (ec) return "cannot keep the generated lab: " + ec.message();
  }
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  for (const char* part : {"data", "config"}) {
    // `ec` is checked after each part, since the next copy would overwrite it.
    fs::copy(lab / part, root / part, fs::copy_options::recursive, ec);
    if (ec) return "cannot copy the lab: " + ec.message();
  }
  fs::create_directories(root / "home", ec);
  return "";
}

}  // namespace dv::soak

#include "dv/platform/restart.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "dv/core/api_error.h"

namespace dv::platform {

std::string exec_self(const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.emplace_back("dunmara-veyl");
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The new image starts with a clean signal mask, as a fresh start would.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execv("/proc/self/exe", argv.data());
  return io_error_text(std::error_code(errno, std::system_category()));
}

}  // namespace dv::platform

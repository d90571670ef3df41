/*
 * Locates the program's log and polls it until the data check of the latest start is over.
 * check_ended() reads the whole file anew on each round, so no position is kept in between.
 */
#include "program_log.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "dv/core/app_identifier.h"
#include "dv/platform/app_log.h"

namespace dv::bench {

std::filesystem::path program_log(const std::filesystem::path& root) {
  return platform::app_log_file(root / "data" / std::string(kAppIdentifier));
}

namespace {

// Whether the lines after the latest start say the check has ended.
bool check_ended(const std::filesystem::path& log) {
  // A log that can't be opened yet yields no lines, so the answer is false and the wait goes on.
  std::ifstream in(log);
  bool ended = false;
  for (std::string line; std::getline(in, line);) {
    // An earlier run's verdict stops counting once a new start is logged.
    if (line.find("started v") != std::string::npos) ended = false;
    if (line.find("data check of this start passed in") != std::string::npos ||
        line.find("boot failed:") != std::string::npos) {
      ended = true;
    }
  }
  return ended;
}

}  // namespace

double await_data_check(const std::filesystem::path& log) {
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::hours(1);
  while (!check_ended(log) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace dv::bench

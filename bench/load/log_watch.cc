/*
 * Polls the log's size on its own thread and keeps the largest seen, skipping failed reads.
 * Destruction sets the flag, then joins, waiting out the current pause.
 */
#include "log_watch.h"

#include <system_error>

namespace dv::bench {

LogWatch::LogWatch(std::filesystem::path database, std::chrono::milliseconds every) {
  database += "-wal";
  thread_ = std::thread([this, log = std::move(database), every] {
    while (!stop_.load()) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(log, ec);
      if (!ec && size > largest_.load()) largest_ = size;
      std::this_thread::sleep_for(every);
    }
  });
}

LogWatch::~LogWatch() {
  stop_ = true;
  thread_.join();
}

}  // namespace dv::bench

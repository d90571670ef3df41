#pragma once
// The write-ahead log's size, sampled beside a run: how far it grows before
// it is folded back.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

namespace dv::bench {

class LogWatch {
 public:
  // Samples `database`-wal every `every` until it goes.
  explicit LogWatch(std::filesystem::path database, std::chrono::milliseconds every = std::chrono::milliseconds(50));
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;
  ~LogWatch();

  std::uint64_t largest() const { return largest_.load(); }

 private:
  std::atomic<std::uint64_t> largest_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace dv::bench

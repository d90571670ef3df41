#pragma once
// A folder of a test's own, removed with everything in it when the test ends.
// Under /dev/shm where it exists, so that the store's fsyncs stay cheap.
#include <filesystem>
#include <string>
#include <system_error>

#include "dv/core/uuid.h"

namespace dv::test_support {

inline std::filesystem::path scratch_root() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

struct TempDir {
  std::filesystem::path path = scratch_root() / ("dv-test-" + new_uuid_v7().to_string());
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace dv::test_support

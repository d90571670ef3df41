#include "dv/storage/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dv/core/codec.h"
#include "dv/core/random.h"

namespace dv::storage {
namespace {

std::error_code fsync_path(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code ec;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) ec = {errno, std::system_category()};
  ::close(fd);
  return ec;
}

}  // namespace

std::filesystem::path temp_sibling(const std::filesystem::path& target) {
  auto name = target.filename().native() + ".tmp-" + hex_encode(random_bytes(6));
  return target.parent_path() / name;
}

std::error_code sync_and_rename(const std::filesystem::path& temp, const std::filesystem::path& target) {
  if (auto ec = fsync_path(temp, O_RDONLY)) return ec;
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) return ec;
  // The file is complete under its name now; a folder that cannot be flushed
  // only leaves the rename's durability to the system's own write-back.
  auto folder = target.parent_path();
  (void)fsync_path(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
  return {};
}

void remove_db_files(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::filesystem::remove(std::filesystem::path(path.native() + suffix), ignored);
  }
}

}  // namespace dv::storage

/*
 * Replaces files so that the target name holds either the old content or the complete new one:
 * bytes go to a temporary file in the same folder, which is flushed and then renamed over the
 * target. ReplacingFile owns that temporary file from open() through write() to commit(), and
 * removes it if commit() fails or is not reached. The sync_and_rename functions do the last step
 * for temporary files made elsewhere, one of them refusing a taken name.
 */
#include "dv/storage/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <utility>

#include "dv/core/codec.h"
#include "dv/core/random.h"
#include "dv/storage/kept_descriptor.h"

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
  // errno is saved before close(), which may overwrite it.
  if (rc != 0) ec = {errno, std::system_category()};
  ::close(fd);
  return ec;
}

void sync_folder_of(const std::filesystem::path& target) {
  // A bare name such as "a.db" has no parent path; its folder is the current one.
  auto folder = target.parent_path();
  (void)fsync_path(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

// Errors that can mean the kernel or file system lacks the operation, unlike a refusal such as
// EEXIST; link() gives EPERM where hard links do not exist. Only these let
// rename_without_replacing() try its next method.
bool unsupported(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP || e == EPERM; }

}  // namespace

std::filesystem::path temp_sibling(const std::filesystem::path& target) {
  // "data/a.db" gives "data/a.db.tmp-" and 12 hex digits. The folder stays the same because
  // rename() cannot cross file systems.
  auto name = target.filename().native() + ".tmp-" + hex_encode(random_bytes(6));
  return target.parent_path() / name;
}

std::error_code sync_and_rename(const std::filesystem::path& temp, const std::filesystem::path& target) {
  // Flushed before the rename, or a crash could leave the target name on a file whose data never
  // reached the disk.
  if (auto ec = fsync_path(temp, O_RDONLY)) return ec;
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) return ec;
  // The file is complete under its name now; a folder that cannot be flushed
  // only leaves the rename's durability to the system's own write-back.
  sync_folder_of(target);
  return {};
}

std::error_code rename_without_replacing(const std::filesystem::path& temp, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  int e = errno;
  if (!unsupported(e)) return {e, std::system_category()};
  // Drives whose driver lacks the flag: a hard link refuses a taken name too.
  if (::link(temp.c_str(), target.c_str()) == 0) {
    (void)::unlink(temp.c_str());
    return {};
  }
  e = errno;
  if (!unsupported(e)) return {e, std::system_category()};
  // Neither (FAT through some drivers): look first.
  struct stat st{};
  // lstat() does not follow links, so even a dangling symbolic link counts as a taken name.
  if (::lstat(target.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (errno != ENOENT) return {errno, std::system_category()};
  if (::rename(temp.c_str(), target.c_str()) != 0) return {errno, std::system_category()};
  return {};
}

std::error_code sync_and_rename_without_replacing(const std::filesystem::path& temp,
                                                  const std::filesystem::path& target) {
  if (auto ec = fsync_path(temp, O_RDONLY)) return ec;
  if (auto ec = rename_without_replacing(temp, target)) return ec;
  sync_folder_of(target);
  return {};
}

// The source gives up its descriptor and temporary name, so its destructor neither closes nor
// removes what this object now owns.
ReplacingFile::ReplacingFile(ReplacingFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      size_(o.size_),
      temp_(std::exchange(o.temp_, {})),
      target_(std::move(o.target_)) {}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
    temp_.clear();
  }
}

std::error_code ReplacingFile::open(const std::filesystem::path& target) {
  discard();
  target_ = target;
  size_ = 0;
  std::filesystem::path temp = temp_sibling(target);
  int fd;
  do {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {errno, std::system_category()};
  fd_ = fd;
  // Recorded only once O_EXCL has created the file, so discard() cannot remove one that already
  // stood under that name.
  temp_ = std::move(temp);
  return {};
}

std::error_code ReplacingFile::write(std::string_view bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    // write() may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::error_code ReplacingFile::commit() {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  std::error_code ec;
  // fd_ is cleared whatever close() answers, so discard() cannot close the number twice. An error
  // here may be a late write failure, and it prevents the rename.
  if (::close(std::exchange(fd_, -1)) != 0) ec = {errno, std::system_category()};
  if (!ec) ec = sync_and_rename(temp_, target_);
  if (ec) {
    discard();
    return ec;
  }
  temp_.clear();  // renamed: nothing left to remove
  return {};
}

std::error_code write_file_replacing(const std::filesystem::path& target, std::string_view bytes) {
  ReplacingFile file;
  if (auto ec = file.open(target)) return ec;
  if (auto ec = file.write(bytes)) return ec;
  return file.commit();
}

void remove_db_files(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  // A log or journal left behind could be taken for that of a later database at the same path.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::filesystem::remove(std::filesystem::path(path.native() + suffix), ignored);
  }
  // A descriptor kept for a page check of the file would hold its space.
  let_go_of_removed_files();
}

}  // namespace dv::storage

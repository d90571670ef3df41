#pragma once
// Files are written under a temporary name beside their target, flushed to
// the disk, and renamed into place only when complete.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace dv::storage {

// "<target>.tmp-<12 hex digits>" in the target's folder, fresh each call.
std::filesystem::path temp_sibling(const std::filesystem::path& target);

// Flushes the file to the device, then renames it to the target (replacing
// it). The folder is flushed too, best effort: once renamed, the file is
// complete under its name either way.
std::error_code sync_and_rename(const std::filesystem::path& temp, const std::filesystem::path& target);

// Gives the file at `temp` the name `target` only while no file has that
// name: std::errc::file_exists otherwise, and `temp` stays as it was. On a
// file system that refuses both the no-replace rename and hard links, the
// name is looked up first: there only one writer may use the folder.
std::error_code rename_without_replacing(const std::filesystem::path& temp, const std::filesystem::path& target);

// sync_and_rename, but never over an existing file (as above).
std::error_code sync_and_rename_without_replacing(const std::filesystem::path& temp,
                                                  const std::filesystem::path& target);

// A file written piece by piece under a fresh temporary name beside its
// target (created with O_EXCL, so a file of that name that someone else put
// there is never reused or truncated), then flushed and renamed over the
// target by commit. Until commit succeeds, destruction removes the temporary
// file: a failed or abandoned write never leaves a partial file behind.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(ReplacingFile&& o) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Creates the temporary file (mode 0666 before the umask).
  std::error_code open(const std::filesystem::path& target);
  std::error_code write(std::string_view bytes);
  // Closes, flushes and renames; the temporary file is removed on failure.
  std::error_code commit();
  // Bytes written so far.
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  void discard();
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::filesystem::path temp_;
  std::filesystem::path target_;
};

// The whole text written through a ReplacingFile in one go.
std::error_code write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

// Removes a database file and its "-wal", "-shm" and "-journal" side files,
// ignoring every failure, and closes the kept descriptors (kept_descriptor.h)
// of files removed: the caller has closed its connections to the file.
void remove_db_files(const std::filesystem::path& path);

}  // namespace dv::storage

#pragma once
// A backup's payload turned back into a working database, apart from the
// live one: in memory (format 2) or in a temporary file of the work folder
// (format 1 as stored; format 3 rebuilt page by page, encrypted).
#include <filesystem>
#include <optional>

#include "dv/app/backup/backup_format.h"
#include "dv/app/crypto/key256.h"
#include "dv/storage/database.h"
#include "dv/storage/sqlite.h"

namespace dv::backup {

struct DeflatePieces;

// Owns its connection and, for format 1, its temporary file: both go when
// it does.
class RestoredImage {
 public:
  RestoredImage(db::Connection conn, std::optional<std::filesystem::path> path)
      : conn_(std::move(conn)), path_(std::move(path)) {}
  RestoredImage(RestoredImage&& o) noexcept : conn_(std::move(o.conn_)), path_(std::exchange(o.path_, std::nullopt)) {}
  RestoredImage& operator=(RestoredImage&&) = delete;
  RestoredImage(const RestoredImage&) = delete;
  RestoredImage& operator=(const RestoredImage&) = delete;
  ~RestoredImage();

  db::Connection& conn() { return conn_; }
  bool in_memory() const { return !path_.has_value(); }
  // Closes the image and gives its file the target's name (flushed, over an
  // earlier file of that name). Only for an image built under the key the
  // target needs (rebuild_database).
  Result<void, BackupError> publish(const std::filesystem::path& target);

 private:
  db::Connection conn_;
  std::optional<std::filesystem::path> path_;
};

// Decodes the payload with the data key, reading it from the file again and
// checking its digest as it goes. Format 2 inflates into one buffer of
// exactly plain_len bytes; a stream that ends before or runs past it is
// damaged. Format 1 is copied in chunks into the work folder and opened
// there. Format 3 is rebuilt in the work folder under a key of its own.
// With `pieces` (a stream this process compressed side by side) format 2
// inflates its pieces side by side, to the same image.
Result<RestoredImage, BackupError> restore_backup_payload(const BackupFile& file, const crypto::Key256& data_key,
                                                          const std::filesystem::path& work_folder,
                                                          const DeflatePieces* pieces = nullptr);

// Format 3: the database rebuilt page by page into a new file at `target`
// (which must not exist), encrypted under `file_key`, in constant memory, and
// opened under that key. The file goes with the image, and on every failure.
Result<RestoredImage, BackupError> rebuild_database(const BackupFile& file, const crypto::Key256& data_key,
                                                    const std::filesystem::path& target,
                                                    storage::DatabaseKey file_key);

// quick_check (and, for a file, cipher_integrity_check); Damaged otherwise.
Result<void, BackupError> check_restored_image(RestoredImage& image);

// Writes the image, encrypted with the installation's database key, to the
// staged path: under a temporary name beside it, flushed and renamed, so an
// earlier staging stays whole until the new one is complete.
Result<void, BackupError> rekey_restored_image(const std::filesystem::path& staged, RestoredImage& image,
                                               storage::DatabaseKey db_key);

}  // namespace dv::backup

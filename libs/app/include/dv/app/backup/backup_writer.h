#pragma once
// Writing a backup file: a consistent copy of the database is taken in one
// read transaction on a connection of its own (export_backup_payload), so the
// database lock is not held while the lab's data is copied; compressing,
// encrypting, writing and verifying that copy need no lock either
// (write_backup_file).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "dv/app/backup/backup_format.h"
#include "dv/app/backup/backup_keys.h"
#include "dv/app/backup/parallel_deflate.h"
#include "dv/core/time.h"
#include "dv/storage/sqlite.h"

namespace dv::backup {

struct BackupOutcome {
  std::string path;
  std::uint64_t size = 0;
  bool verified = true;
  std::int64_t created_at = 0;  // the time in the file's name and manifest
};

// Runs `step` while the lab's writers wait (the database lock held).
using HoldWriters = std::function<Result<void, BackupError>(const std::function<Result<void, BackupError>()>& step)>;

// What the large format needs besides the copy's connection: it reads the
// live file as it lies on disk and decrypts its pages itself (this build's
// engine hands out no pages), so it needs the database's raw key, and a
// moment with the writers held to fix a snapshot that only the file holds.
struct LiveFile {
  crypto::Key256 key;
  HoldWriters hold_writers;
};

// The database as taken, with what the copy's own snapshot held: format 2,
// an unencrypted image in memory; format 3, the copy connection still inside
// a read transaction that sees the database file alone (the write-ahead log
// folded back into it just before, with the writers held), whose pages
// write_backup_file reads from the file, and which it ends once they are read.
class ExportedPayload {
 public:
  ExportedPayload(ExportedPayload&& o) noexcept;
  ExportedPayload& operator=(ExportedPayload&&) = delete;
  ExportedPayload(const ExportedPayload&) = delete;
  ExportedPayload& operator=(const ExportedPayload&) = delete;
  ~ExportedPayload();

  std::uint32_t format() const { return format_; }
  std::span<const std::uint8_t> image() const { return {image_, image_size_}; }
  // The schema version and the largest audit_log rowid of the copy.
  std::int64_t schema_version() const { return schema_version_; }
  std::int64_t audit_mark() const { return audit_mark_; }
  // Format 3: the snapshot's pages, their size, the file and its key.
  std::uint64_t page_count() const { return page_count_; }
  std::uint32_t page_size() const { return page_size_; }
  const std::filesystem::path& file() const { return file_; }
  const crypto::Key256& key() const { return key_; }
  // Frees the image (and the connection that holds it) once it has been
  // compressed; for format 3 ends the read transaction. Either way the
  // write-ahead log that grew meanwhile is folded back beside the writers.
  void release_image();

 private:
  friend Result<ExportedPayload, BackupError> export_backup_payload(db::Connection, std::uint64_t,
                                                                    const std::function<void()>&, const LiveFile*);
  ExportedPayload() = default;
  std::uint32_t format_ = 2;
  // The image is the in-memory database's own buffer while it stays
  // attached to this connection, or SQLite's copy of it (image_owned_).
  std::optional<db::Connection> holder_;
  std::uint8_t* image_ = nullptr;
  std::size_t image_size_ = 0;
  bool image_owned_ = false;
  std::uint64_t page_count_ = 0;
  std::uint32_t page_size_ = 0;
  std::filesystem::path file_;
  crypto::Key256 key_;
  std::int64_t schema_version_ = 0;
  std::int64_t audit_mark_ = 0;
};

// On `conn`, a read-write connection of the caller's alone (never the locked
// live one; see SnapshotReader::open_copy_connection), in one read
// transaction: the image (estimate up to image_limit), or, for a larger
// database, the snapshot held open for its pages to be read (`live` needed);
// with the schema version and audit mark of that same snapshot. during_copy,
// when given, runs inside the transaction once its snapshot is fixed, with
// no lock held (tests write meanwhile). The image's alias is detached on
// every failing path.
Result<ExportedPayload, BackupError> export_backup_payload(db::Connection conn, std::uint64_t image_limit = kPagesAlways,
                                                           const std::function<void()>& during_copy = {},
                                                           const LiveFile* live = nullptr);

// "PRAGMA page_count" / "PRAGMA page_size" on the connection (SQLCipher
// answers the size as text).
Result<std::int64_t, StoreError> pragma_int(db::Connection& conn, std::string_view sql);
std::optional<std::int64_t> parse_integer_text(std::string_view text);

// Where a backup's time went, for the benchmark (milliseconds).
struct BackupPhases {
  double compress = 0;  // format 2: the image compressed; format 3: pages read, compressed, sealed and written
  double seal = 0;      // format 2
  double write = 0;     // the file written, flushed and named
  double read_back = 0;
};

struct BackupHeaderFields {
  std::string app_version;
  std::string lab_name;
  std::int64_t schema_version = 0;
  std::int64_t created_at = 0;
  // Read again when created_at's second already names a file (the system
  // clock when none is given).
  const Clock* clock = nullptr;
  // Runs once the file has its name, before it is read back (tests damage
  // it here).
  std::function<void(const std::filesystem::path&)> before_read_back;
  BackupPhases* phases = nullptr;  // filled when given
};

// Writes "<folder>/Dunmara-<local time>.qmbak" through its ".qmbak.part"
// name, flushed and renamed, then reads it back and decodes it; a file that
// does not verify is deleted and the error answered. The payload's image is
// released once it is sealed, before the read-back builds its own.
//
// A file is never replaced: when the name of created_at's second is taken,
// the time is taken again in the next second (waiting for it), so the name,
// the manifest's created_at and the answer's created_at always agree. Only
// the file this call wrote is ever removed.
Result<BackupOutcome, BackupError> write_backup_file(ExportedPayload&& payload, const BackupKeys& keys,
                                                     const std::filesystem::path& folder,
                                                     const BackupHeaderFields& fields);

// Reads the file and decodes it with the data key (no slot is tried). The
// writer, knowing where its compressed pieces end, passes them so that the
// image is inflated side by side (parallel_inflate).
Result<void, BackupError> verify_backup_file(const std::filesystem::path& path, const crypto::Key256& data_key,
                                             const DeflatePieces* pieces = nullptr);

// Copies a finished backup into the folder under its own name (through a
// ".qmbak.part" name, flushed and renamed) and verifies the copy. A file of
// that name already there counts as the copy when its payload is the same
// (same payload_sha256, and it verifies); any other is left as it is and the
// copy fails.
Result<BackupOutcome, BackupError> copy_backup_file(const std::filesystem::path& source,
                                                    const std::filesystem::path& folder, std::string_view bmk);

}  // namespace dv::backup

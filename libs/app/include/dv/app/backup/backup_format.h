#pragma once
// The backup file: the magic line "QMBAK1", "QMBAK2" or "QMBAK3", the clear
// JSON header (the Manifest) on the second line, then the payload to the end
// of the file. docs/file-formats.md describes it byte by byte.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dv/app/backup/backup_error.h"
#include "dv/app/backup/byte_count.h"
#include "dv/app/crypto/kdf.h"
#include "dv/app/crypto/key256.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"

namespace dv::backup {

// Associated data of the format-2 payload's AES-256-GCM seal, and the prefix
// hashed with the data key into the payload key. Files carry payloads made
// with them, so they never change.
inline constexpr std::string_view kPayloadLabel = "DV-QMBAK2-PAYLD1";
inline constexpr std::string_view kPayloadKeyLabel = "DV-QMBAK2-PAYLOADKEY";
static_assert(kPayloadLabel.size() == 16 && kPayloadKeyLabel.size() == 20);

// The image limit of a backup (export_backup_payload): databases up to it are
// written as format 2 (an image in memory), larger ones as format 3 (pages
// streamed in sealed chunks). Every backup this program makes is format 3
// (kPagesAlways); earlier versions wrote databases up to kImageLimit as
// format 2, and tests still make such files to read.
inline constexpr std::uint64_t kPagesAlways = 0;
inline constexpr std::uint64_t kImageLimit = 1ull << 30;

// Limits of the clear header, checked before anything is allocated or
// derived from it: the header is not authenticated.
inline constexpr std::size_t kMaxMagicLine = 64;
inline constexpr std::size_t kMaxManifestLine = 1 << 20;
inline constexpr std::uint64_t kMaxPlainLen = 2ull << 30;
inline constexpr std::uint64_t kMaxInflateRatio = 1032;  // raw DEFLATE cannot expand further

struct Manifest {
  std::uint32_t format = 0;
  std::int64_t created_at = 0;
  std::string app_version;
  std::int64_t schema_version = 0;
  std::string lab_name;
  std::string payload_sha256;
  std::uint64_t payload_len = 0;
  std::uint64_t plain_len = 0;
  crypto::Kdf kdf;
  std::string salt_pw;
  std::string wrapped_pw;
  std::string salt_rk;
  std::string wrapped_rk;
};

// The header's thirteen keys in their order; read as an object or as an array
// of the thirteen values.
constexpr auto declare_record(record::Of<Manifest>) {
  using namespace record::fields;
  using record::codec::Record;
  return record::table<Manifest>(
             "Manifest", u32("format", &Manifest::format), time_ms("created_at", &Manifest::created_at),
             text("app_version", &Manifest::app_version), integer("schema_version", &Manifest::schema_version),
             text("lab_name", &Manifest::lab_name), text("payload_sha256", &Manifest::payload_sha256),
             field<ByteCount>("payload_len", &Manifest::payload_len),
             field<ByteCount>("plain_len", &Manifest::plain_len), field<Record<crypto::Kdf>>("kdf", &Manifest::kdf),
             text("salt_pw", &Manifest::salt_pw), text("wrapped_pw", &Manifest::wrapped_pw),
             text("salt_rk", &Manifest::salt_rk), text("wrapped_rk", &Manifest::wrapped_rk))
      .accepting_array();
}

// The thirteen keys in their order, compact.
std::string manifest_to_json(const Manifest& m);

// "Dunmara-YYYYMMDD-HHMMSS.qmbak" in the computer's local time.
std::string backup_file_name(std::int64_t created_at_ms);

// ".qmbak-<12 hex>.tmp" in the folder.
std::filesystem::path temp_backup_path(const std::filesystem::path& folder);

// SHA-256 of the payload-key label followed by the data key.
crypto::Key256 derive_payload_key(const crypto::Key256& data_key);

// A file opened for reading, closed when its last holder lets it go. Every
// read of a backup's header and payload goes through one of these, so a file
// replaced under the same name meanwhile is never read half from each.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A checked header: the format, the manifest, where the payload starts, and
// the open file they were read from.
struct BackupFile {
  std::filesystem::path path;
  Manifest manifest;
  std::uint64_t payload_offset = 0;
  std::shared_ptr<const OpenFile> file;
};

// The header alone: opens the file, reads and checks the two header lines
// and the size of the rest. Whoever reads the payload checks its digest.
Result<BackupFile, BackupError> read_backup_header(const std::filesystem::path& path);
Result<BackupFile, BackupError> read_backup_header(std::shared_ptr<const OpenFile> file,
                                                   const std::filesystem::path& path);

// Opens the file, reads and checks the two header lines and the size of the
// rest, then hashes the payload in chunks against the manifest. Whoever
// decodes the payload reads it again from the same open file
// (restore_backup_payload hashes as it reads).
Result<BackupFile, BackupError> read_backup_file(const std::filesystem::path& path);
// The same on a file already open (a writer's own, read back); `path` only
// names it.
Result<BackupFile, BackupError> read_backup_file(std::shared_ptr<const OpenFile> file,
                                                 const std::filesystem::path& path);

// Reads the payload of a checked file again in chunks, handing each to the
// sink and hashing it; Damaged "checksum mismatch" when the length or the
// digest no longer matches the manifest (the sink has then seen bad data).
using PayloadSink = std::function<Result<void, BackupError>(std::span<const std::uint8_t>)>;
Result<void, BackupError> stream_payload(const BackupFile& file, const PayloadSink& sink);

}  // namespace dv::backup

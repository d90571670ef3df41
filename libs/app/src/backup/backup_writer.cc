#include "dv/app/backup/backup_writer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

#include "dv/app/backup/backup_image.h"
#include "dv/app/backup/parallel_deflate.h"
#include "dv/app/backup/sha256_stream.h"
#include "dv/app/crypto/aes_gcm.h"
#include "dv/core/random.h"
#include "dv/storage/bulk_write.h"
#include "dv/storage/durable_file.h"
#include "dv/storage/encrypted_copy.h"
#include "dv/storage/migrations.h"

#include "backup_rows.h"

namespace dv::backup {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::system_category()}; }

Result<void, StoreError> run(db::Connection& conn, std::string_view sql) {
  auto st = DV_TRY(conn.prepare(sql));
  DV_TRY(st.run());
  return {};
}

}  // namespace

std::optional<std::int64_t> parse_integer_text(std::string_view text) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

Result<std::int64_t, StoreError> pragma_int(db::Connection& conn, std::string_view sql) {
  auto st = DV_TRY(conn.prepare(sql));
  if (!DV_TRY(st.step())) return std::unexpected(StoreError::sqlite(std::string(sql) + " answered no row"));
  // SQLCipher answers its page size as text.
  auto n = parse_integer_text(st.column_text(0));
  if (!n) return std::unexpected(StoreError::sqlite(std::string(sql) + " answered no number"));
  return *n;
}

namespace {

// A file being written; opened for reading too, so that what was written is
// read back through the same open file whatever its name meanwhile.
class OutFile {
 public:
  explicit OutFile(const fs::path& p, int flags) {
    do {
      fd_ = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
  }
  ~OutFile() { close(); }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::shared_ptr<const OpenFile> take() { return std::make_shared<const OpenFile>(std::exchange(fd_, -1)); }
  Result<void, BackupError> write(std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(BackupError::io(last_error()));
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  int fd_ = -1;
};

// Reads a file in chunks; the sink sees each.
Result<void, BackupError> for_each_chunk(const fs::path& p, const std::function<Result<void, BackupError>(std::span<const std::uint8_t>)>& sink) {
  int fd;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(BackupError::io(last_error()));
  std::vector<std::uint8_t> buf(1 << 20);
  Result<void, BackupError> out;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out = std::unexpected(BackupError::io(last_error()));
      break;
    }
    if (n == 0) break;
    if (out = sink({buf.data(), static_cast<std::size_t>(n)}); !out) break;
  }
  ::close(fd);
  return out;
}

// Names tried for one backup before giving up: one a second.
constexpr int kNameTries = 5;

// A time in the second after `taken`'s, waited for: a backup whose name is
// taken is named, and stamped, a second later.
std::int64_t time_in_next_second(std::int64_t taken, const Clock& clock) {
  const std::int64_t next = (taken / 1000 + 1) * 1000;
  std::int64_t now = clock.now_ms();
  if (now < next) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(next - now, 1000)));
    now = clock.now_ms();
  }
  // A clock that stands still still moves the name on.
  return std::max(now, next);
}

bool name_taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Removes `path` only while it is still the file open as `file`: whatever
// took that name since is left alone.
void remove_if_same_file(const fs::path& path, const OpenFile& file) {
  struct stat ours{}, there{};
  if (::fstat(file.fd(), &ours) != 0 || ::lstat(path.c_str(), &there) != 0) return;
  if (ours.st_dev != there.st_dev || ours.st_ino != there.st_ino) return;
  std::error_code ignored;
  fs::remove(path, ignored);
}

Result<std::uint64_t, BackupError> size_of(const OpenFile& file) {
  struct stat st{};
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(BackupError::io(last_error()));
  return static_cast<std::uint64_t>(st.st_size);
}

// Writes `part` with `fill`, flushes it and gives it the final name unless
// that name is taken meanwhile: then nothing (and no part file) is left and
// the answer is no file. The part file goes on every failing path.
using Fill = std::function<Result<void, BackupError>(OutFile&)>;
Result<std::shared_ptr<const OpenFile>, BackupError> place_new_file(const fs::path& part, const fs::path& final_path,
                                                                    const Fill& fill) {
  auto placed = [&]() -> Result<std::shared_ptr<const OpenFile>, BackupError> {
    OutFile out(part, O_TRUNC);
    if (!out.ok()) return std::unexpected(BackupError::io(last_error()));
    DV_TRY(fill(out));
    auto ec = storage::sync_and_rename_without_replacing(part, final_path);
    if (ec == std::errc::file_exists) return std::shared_ptr<const OpenFile>();
    if (ec) return std::unexpected(BackupError::io(ec));
    return out.take();
  }();
  if (!placed || !*placed) {
    std::error_code ignored;
    fs::remove(part, ignored);
  }
  return placed;
}

fs::path part_path_of(const fs::path& final_path) {
  fs::path part = final_path;
  part.replace_extension(".qmbak.part");
  return part;
}

// The written file, read back through its own open file and decoded.
Result<void, BackupError> verify_open_file(std::shared_ptr<const OpenFile> file, const fs::path& path,
                                           const crypto::Key256& data_key, const DeflatePieces* pieces) {
  auto read = DV_TRY(read_backup_file(std::move(file), path));
  fs::path work = path.has_parent_path() ? path.parent_path() : fs::path(".");
  auto image = DV_TRY(restore_backup_payload(read, data_key, work, pieces));
  return check_restored_image(image);
}

// Inside the copy's read transaction: what the copy holds besides its rows,
// then the caller's step.
struct SnapshotFacts {
  std::int64_t schema_version = 0;
  std::int64_t audit_mark = 0;
};

Result<void, StoreError> read_snapshot_facts(db::Connection& conn, SnapshotFacts& facts,
                                            const std::function<void()>& during_copy) {
  facts.schema_version = DV_TRY(storage::current_schema_version(conn));
  auto st = DV_TRY(conn.prepare("SELECT COALESCE(MAX(rowid), 0) AS n FROM main.audit_log"));
  facts.audit_mark = DV_TRY(rows::read_number(st));
  if (during_copy) during_copy();
  return {};
}

// The in-memory image's database name: "qmimg", the process id, "x" and a
// process-wide count, so that no two images ever share one.
std::string next_image_name() {
  static std::atomic<std::uint64_t> taken{0};
  return "qmimg" + std::to_string(::getpid()) + "x" + std::to_string(taken.fetch_add(1));
}

struct TakenImage {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool owned = false;  // SQLite's copy, to be freed; else the attached database's own buffer
};

// The unencrypted copy of the whole database in an in-memory ("memdb")
// alias, whose one buffer SQLite hands out without a copy as long as the
// alias stays attached; where it cannot, the image is copied out and the
// alias detached. The alias is detached again on every failing path.
Result<TakenImage, BackupError> take_image(db::Connection& conn, std::uint64_t estimate, SnapshotFacts& facts,
                                           const std::function<void()>& during_copy) {
  auto taken = [&]() -> Result<TakenImage, StoreError> {
    DV_TRY(run(conn, "ATTACH DATABASE 'file:" + next_image_name() + "?vfs=memdb' AS qmimg KEY ''"));
    // The in-memory database stops at 1 GiB by default; the copy may come
    // near the estimate, which may be that size.
    sqlite3_int64 ceiling = static_cast<sqlite3_int64>(std::max<std::uint64_t>(2 * estimate, 64ull << 20));
    (void)sqlite3_file_control(conn.handle(), "qmimg", SQLITE_FCNTL_SIZE_LIMIT, &ceiling);
    DV_TRY(run(conn, "BEGIN"));
    DV_TRY(read_snapshot_facts(conn, facts, during_copy));
    DV_TRY(run(conn, "SELECT sqlcipher_export('qmimg')"));
    DV_TRY(run(conn, "COMMIT"));
    sqlite3_int64 size = 0;
    if (auto* data = sqlite3_serialize(conn.handle(), "qmimg", &size, SQLITE_SERIALIZE_NOCOPY)) {
      return TakenImage{data, static_cast<std::size_t>(size), false};
    }
    auto* copy = sqlite3_serialize(conn.handle(), "qmimg", &size, 0);
    if (!copy) return std::unexpected(StoreError::sqlite("out of memory"));
    return TakenImage{copy, static_cast<std::size_t>(size), true};
  }();
  if (conn.in_transaction()) (void)run(conn, "ROLLBACK");
  if (!taken || taken->owned) (void)run(conn, "DETACH DATABASE qmimg");
  if (!taken) return std::unexpected(BackupError(taken.error()));
  return *taken;
}

// Raw DEFLATE at level 1, on a few threads.
Result<Deflated, BackupError> deflate_image(std::span<const std::uint8_t> image) {
  auto out = parallel_deflate(image, deflate_threads());
  if (!out) return std::unexpected(BackupError(StoreError::backup_image(out.error())));
  return std::move(*out);
}

}  // namespace

ExportedPayload::ExportedPayload(ExportedPayload&& o) noexcept
    : holder_(std::exchange(o.holder_, std::nullopt)),
      image_(std::exchange(o.image_, nullptr)),
      image_size_(std::exchange(o.image_size_, 0)),
      image_owned_(o.image_owned_),
      file_(std::exchange(o.file_, std::nullopt)),
      schema_version_(o.schema_version_),
      audit_mark_(o.audit_mark_) {}

ExportedPayload::~ExportedPayload() {
  release_image();
  if (file_) storage::remove_db_files(*file_);
}

void ExportedPayload::release_image() {
  if (image_ && image_owned_) sqlite3_free(image_);
  image_ = nullptr;
  image_size_ = 0;
  holder_.reset();
}

Result<ExportedPayload, BackupError> export_backup_payload(db::Connection conn, const crypto::Key256& data_key,
                                                           const fs::path& folder, std::uint64_t image_limit,
                                                           const std::function<void()>& during_copy) {
  if (conn.in_transaction()) {
    return std::unexpected(BackupError(StoreError::sqlite("cannot copy the database inside an open transaction")));
  }
  auto pages = DV_TRY(pragma_int(conn, "PRAGMA page_count"));
  auto page_size = DV_TRY(pragma_int(conn, "PRAGMA page_size"));
  std::uint64_t estimate = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(BackupError::io(ec));

  ExportedPayload out;
  SnapshotFacts facts;
  if (estimate > image_limit) {
    auto temp = temp_backup_path(folder);
    auto step = [&](db::Connection& c) { return read_snapshot_facts(c, facts, during_copy); };
    if (auto r = storage::export_encrypted_copy(conn, temp, storage::DatabaseKey(data_key.bytes()), step); !r) {
      storage::remove_db_files(temp);
      return std::unexpected(BackupError(r.error()));
    }
    out.file_ = temp;
  } else {
    TakenImage image = DV_TRY(take_image(conn, estimate, facts, during_copy));
    out.image_ = image.data;
    out.image_size_ = image.size;
    out.image_owned_ = image.owned;
  }
  out.schema_version_ = facts.schema_version;
  out.audit_mark_ = facts.audit_mark;
  // The live connection could not fold the log back past the copy's
  // snapshot while it read: done here, beside the writers, so the log does
  // not keep growing and no command pays for it under the lock.
  storage::fold_wal_beside_writers(conn);
  // An image lent by its in-memory database lives as long as the connection.
  if (out.image_ && !out.image_owned_) out.holder_ = std::move(conn);
  return out;
}

Result<BackupOutcome, BackupError> write_backup_file(ExportedPayload&& payload, const BackupKeys& keys,
                                                     const fs::path& folder, const BackupHeaderFields& fields) {
  crypto::Key256 data_key = DV_TRY(parse_data_key(keys.bmk));
  Manifest m;
  m.format = payload.format();
  m.created_at = fields.created_at;
  m.app_version = fields.app_version;
  m.schema_version = fields.schema_version;
  m.lab_name = fields.lab_name;
  m.kdf = keys.kdf;
  m.salt_pw = keys.salt_pw;
  m.wrapped_pw = keys.wrapped_pw;
  m.salt_rk = keys.salt_rk;
  m.wrapped_rk = keys.wrapped_rk;

  // Format 2: nonce ‖ sealed compressed image, in memory. Format 1: the
  // encrypted copy as it is, hashed here and streamed into the file below.
  Bytes nonce, sealed;
  // Where the compressed pieces end, so the read-back can inflate them side
  // by side as well (a restore reads the stream as one).
  std::optional<DeflatePieces> pieces;
  if (payload.format() == 2) {
    m.plain_len = payload.image().size();
    Deflated compressed = DV_TRY(deflate_image(payload.image()));
    // Done with the image: the read-back below builds its own.
    payload.release_image();
    pieces = std::move(compressed.pieces);
    nonce = random_bytes(crypto::kGcmNonceSize);
    crypto::Key256 payload_key = derive_payload_key(data_key);
    auto s = crypto::gcm_seal(payload_key, crypto::GcmNonce(nonce.data(), crypto::kGcmNonceSize),
                              as_bytes(kPayloadLabel), compressed.data);
    if (!s) return std::unexpected(BackupError(StoreError::backup_image(display(s.error()))));
    sealed = std::move(*s);
    Bytes().swap(compressed.data);
    Sha256Stream sha;
    sha.update(nonce);
    sha.update(sealed);
    m.payload_sha256 = sha.hex();
    m.payload_len = nonce.size() + sealed.size();
  } else {
    Sha256Stream sha;
    std::uint64_t len = 0;
    DV_TRY(for_each_chunk(*payload.file(), [&](std::span<const std::uint8_t> piece) -> Result<void, BackupError> {
      sha.update(piece);
      len += piece.size();
      return {};
    }));
    m.payload_sha256 = sha.hex();
    m.payload_len = len;
  }

  const std::string magic = m.format == 2 ? "QMBAK2\n" : "QMBAK1\n";
  auto fill = [&](OutFile& out) -> Result<void, BackupError> {
    DV_TRY(out.write(as_bytes(magic + manifest_to_json(m) + "\n")));
    if (m.format == 2) {
      DV_TRY(out.write(nonce));
      return out.write(sealed);
    }
    return for_each_chunk(*payload.file(), [&](std::span<const std::uint8_t> piece) { return out.write(piece); });
  };
  const Clock& clock = fields.clock ? *fields.clock : system_clock();
  fs::path final_path;
  std::shared_ptr<const OpenFile> written;
  for (int tries = 1;; ++tries) {
    final_path = folder / backup_file_name(m.created_at);
    if (!name_taken(final_path)) written = DV_TRY(place_new_file(part_path_of(final_path), final_path, fill));
    if (written) break;
    if (tries == kNameTries) return std::unexpected(BackupError::io(std::make_error_code(std::errc::file_exists)));
    m.created_at = time_in_next_second(m.created_at, clock);
  }
  Bytes().swap(sealed);
  if (fields.before_read_back) fields.before_read_back(final_path);
  if (auto ok = verify_open_file(written, final_path, data_key, pieces ? &*pieces : nullptr); !ok) {
    remove_if_same_file(final_path, *written);
    return std::unexpected(ok.error());
  }
  auto size = DV_TRY(size_of(*written));
  return BackupOutcome{final_path.string(), size, true, m.created_at};
}

Result<void, BackupError> verify_backup_file(const fs::path& path, const crypto::Key256& data_key,
                                             const DeflatePieces* pieces) {
  auto file = DV_TRY(read_backup_file(path));
  return verify_open_file(file.file, path, data_key, pieces);
}

namespace {

// A file of the copy's name already in the folder: the copy when it holds
// the same payload and verifies; never replaced.
Result<BackupOutcome, BackupError> existing_copy(const fs::path& dest, const Manifest& source,
                                                 const crypto::Key256& data_key) {
  auto there = read_backup_file(dest);
  if (!there || there->manifest.payload_sha256 != source.payload_sha256) {
    return std::unexpected(BackupError::io_text("another file named " + dest.filename().string() + " is already in " +
                                                dest.parent_path().string()));
  }
  DV_TRY(verify_open_file(there->file, dest, data_key, nullptr));
  auto size = DV_TRY(size_of(*there->file));
  return BackupOutcome{dest.string(), size, true, there->manifest.created_at};
}

}  // namespace

Result<BackupOutcome, BackupError> copy_backup_file(const fs::path& source, const fs::path& folder,
                                                    std::string_view bmk) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(BackupError::io(ec));
  if (!source.has_filename()) return std::unexpected(BackupError::not_a_backup());
  // The copy is made from the file whose digest was just checked, through
  // the same open file.
  auto from = DV_TRY(read_backup_file(source));
  crypto::Key256 data_key = DV_TRY(parse_data_key(bmk));
  fs::path dest = folder / source.filename();
  if (name_taken(dest)) return existing_copy(dest, from.manifest, data_key);
  const std::uint64_t length = from.payload_offset + from.manifest.payload_len;
  auto fill = [&](OutFile& out) -> Result<void, BackupError> {
    std::vector<std::uint8_t> buf(1 << 20);
    for (std::uint64_t at = 0; at < length;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - at));
      ssize_t n = ::pread(from.file->fd(), buf.data(), want, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(BackupError::io(last_error()));
      if (n == 0) return std::unexpected(BackupError::damaged("checksum mismatch"));
      DV_TRY(out.write({buf.data(), static_cast<std::size_t>(n)}));
      at += static_cast<std::uint64_t>(n);
    }
    return {};
  };
  // A full or failing drive leaves no half copy behind.
  auto written = DV_TRY(place_new_file(part_path_of(dest), dest, fill));
  if (!written) return existing_copy(dest, from.manifest, data_key);
  if (auto ok = verify_open_file(written, dest, data_key, nullptr); !ok) {
    remove_if_same_file(dest, *written);
    return std::unexpected(ok.error());
  }
  auto size = DV_TRY(size_of(*written));
  return BackupOutcome{dest.string(), size, true, from.manifest.created_at};
}

}  // namespace dv::backup

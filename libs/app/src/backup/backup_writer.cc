#include "dv/app/backup/backup_writer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "dv/app/backup/backup_image.h"
#include "dv/app/backup/sha256_stream.h"
#include "dv/app/crypto/aes_gcm.h"
#include "dv/core/random.h"
#include "dv/storage/bulk_write.h"
#include "dv/storage/durable_file.h"
#include "dv/storage/encrypted_copy.h"
#include "dv/storage/migrations.h"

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

class OutFile {
 public:
  explicit OutFile(const fs::path& p, int flags) {
    do {
      fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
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

// Inside the copy's read transaction: what the copy holds besides its rows,
// then the caller's step.
struct SnapshotFacts {
  std::int64_t schema_version = 0;
  std::int64_t audit_mark = 0;
};

Result<void, StoreError> read_snapshot_facts(db::Connection& conn, SnapshotFacts& facts,
                                            const std::function<void()>& during_copy) {
  facts.schema_version = DV_TRY(storage::current_schema_version(conn));
  auto st = DV_TRY(conn.prepare("SELECT COALESCE(MAX(rowid), 0) FROM main.audit_log"));
  DV_TRY(st.step());
  facts.audit_mark = DV_TRY(st.get_int(0));
  if (during_copy) during_copy();
  return {};
}

// The unencrypted copy of the whole database in an in-memory alias, copied
// out as one image; the alias is detached again whatever failed.
Result<std::pair<std::uint8_t*, std::size_t>, BackupError> take_image(db::Connection& conn, SnapshotFacts& facts,
                                                                      const std::function<void()>& during_copy) {
  auto taken = [&]() -> Result<std::pair<std::uint8_t*, std::size_t>, StoreError> {
    DV_TRY(run(conn, "ATTACH DATABASE ':memory:' AS qmimg KEY ''"));
    DV_TRY(run(conn, "BEGIN"));
    DV_TRY(read_snapshot_facts(conn, facts, during_copy));
    DV_TRY(run(conn, "SELECT sqlcipher_export('qmimg')"));
    DV_TRY(run(conn, "COMMIT"));
    // Before the image is copied out: the first to fold the log does the
    // work, and this way it is not a command's commit under the lock.
    (void)run(conn, "PRAGMA main.wal_checkpoint(PASSIVE)");
    sqlite3_int64 size = 0;
    auto* data = sqlite3_serialize(conn.handle(), "qmimg", &size, 0);
    if (!data) return std::unexpected(StoreError::sqlite("out of memory"));
    return std::pair{data, static_cast<std::size_t>(size)};
  }();
  if (conn.in_transaction()) (void)run(conn, "ROLLBACK");
  (void)run(conn, "DETACH DATABASE qmimg");
  if (!taken) return std::unexpected(BackupError(taken.error()));
  return *taken;
}

// Raw DEFLATE at level 1 into a buffer that starts at a third of the input.
Result<Bytes, BackupError> deflate_image(std::span<const std::uint8_t> image) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected(BackupError(StoreError::backup_image("deflate could not start")));
  }
  Bytes out(std::max<std::size_t>(image.size() / 3, 4096));
  std::size_t fed = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && fed < image.size()) {
      std::size_t step = std::min<std::size_t>(image.size() - fed, 1u << 30);
      z.next_in = const_cast<Bytef*>(image.data() + fed);
      z.avail_in = static_cast<uInt>(step);
      fed += step;
    }
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - z.total_out, 1u << 30));
    rc = deflate(&z, fed == image.size() && z.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) {
      deflateEnd(&z);
      return std::unexpected(BackupError(StoreError::backup_image("deflate failed")));
    }
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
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
    auto [data, size] = DV_TRY(take_image(conn, facts, during_copy));
    out.image_ = data;
    out.image_size_ = size;
    out.image_owned_ = true;
  }
  out.schema_version_ = facts.schema_version;
  out.audit_mark_ = facts.audit_mark;
  // The live connection could not fold the log back past the copy's
  // snapshot while it read: done here, beside the writers, so the log does
  // not keep growing and no command pays for it under the lock.
  storage::fold_wal_beside_writers(conn);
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
  if (payload.format() == 2) {
    m.plain_len = payload.image().size();
    Bytes compressed = DV_TRY(deflate_image(payload.image()));
    nonce = random_bytes(crypto::kGcmNonceSize);
    crypto::Key256 payload_key = derive_payload_key(data_key);
    auto s = crypto::gcm_seal(payload_key, crypto::GcmNonce(nonce.data(), crypto::kGcmNonceSize),
                              as_bytes(kPayloadLabel), compressed);
    if (!s) return std::unexpected(BackupError(StoreError::backup_image(display(s.error()))));
    sealed = std::move(*s);
    Bytes().swap(compressed);
    payload.release_image();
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

  fs::path final_path = folder / backup_file_name(fields.created_at);
  fs::path part = final_path;
  part.replace_extension(".qmbak.part");
  auto written = [&]() -> Result<void, BackupError> {
    OutFile out(part, O_TRUNC);
    if (!out.ok()) return std::unexpected(BackupError::io(last_error()));
    std::string head = (m.format == 2 ? "QMBAK2\n" : "QMBAK1\n") + manifest_to_json(m) + "\n";
    DV_TRY(out.write(as_bytes(head)));
    if (m.format == 2) {
      DV_TRY(out.write(nonce));
      DV_TRY(out.write(sealed));
    } else {
      DV_TRY(for_each_chunk(*payload.file(), [&](std::span<const std::uint8_t> piece) { return out.write(piece); }));
    }
    out.close();
    if (auto ec = storage::sync_and_rename(part, final_path)) return std::unexpected(BackupError::io(ec));
    return {};
  }();
  if (!written) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(written.error());
  }
  Bytes().swap(sealed);
  if (auto ok = verify_backup_file(final_path, data_key); !ok) {
    std::error_code ignored;
    fs::remove(final_path, ignored);
    return std::unexpected(ok.error());
  }
  std::error_code ec;
  auto size = fs::file_size(final_path, ec);
  if (ec) return std::unexpected(BackupError::io(ec));
  return BackupOutcome{final_path.string(), size, true};
}

Result<void, BackupError> verify_backup_file(const fs::path& path, const crypto::Key256& data_key) {
  auto file = DV_TRY(read_backup_file(path));
  fs::path work = path.has_parent_path() ? path.parent_path() : fs::path(".");
  auto image = DV_TRY(restore_backup_payload(file, data_key, work));
  return check_restored_image(image);
}

Result<BackupOutcome, BackupError> copy_backup_file(const fs::path& source, const fs::path& folder,
                                                    std::string_view bmk) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(BackupError::io(ec));
  if (!source.has_filename()) return std::unexpected(BackupError::not_a_backup());
  fs::path dest = folder / source.filename();
  fs::path part = dest;
  part.replace_extension(".qmbak.part");
  auto copied = [&]() -> Result<void, BackupError> {
    OutFile out(part, O_TRUNC);
    if (!out.ok()) return std::unexpected(BackupError::io(last_error()));
    DV_TRY(for_each_chunk(source, [&](std::span<const std::uint8_t> piece) { return out.write(piece); }));
    out.close();
    if (auto e = storage::sync_and_rename(part, dest)) return std::unexpected(BackupError::io(e));
    return {};
  }();
  if (!copied) {
    // A full or failing drive: no half copy stays behind.
    fs::remove(part, ec);
    return std::unexpected(copied.error());
  }
  crypto::Key256 data_key = DV_TRY(parse_data_key(bmk));
  if (auto ok = verify_backup_file(dest, data_key); !ok) {
    fs::remove(dest, ec);
    return std::unexpected(ok.error());
  }
  auto size = fs::file_size(dest, ec);
  if (ec) return std::unexpected(BackupError::io(ec));
  return BackupOutcome{dest.string(), size, true};
}

}  // namespace dv::backup

#include "dv/app/backup/backup_writer.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

#include "dv/app/backup/backup_image.h"
#include "dv/app/backup/format3.h"
#include "dv/app/backup/ordered_work.h"
#include "dv/app/backup/parallel_deflate.h"
#include "dv/app/backup/sha256_stream.h"
#include "dv/app/crypto/aes_gcm.h"
#include "dv/core/random.h"
#include "dv/storage/bulk_write.h"
#include "dv/storage/checkpoint_lock.h"
#include "dv/storage/cipher_pages.h"
#include "dv/storage/durable_file.h"
#include "dv/storage/kept_descriptor.h"
#include "dv/storage/migrations.h"
#include "dv/storage/write_behind.h"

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
    behind_ = storage::WriteBehind(fd_);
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
  int fd() const { return fd_; }
  // Over bytes written before, at `offset`.
  Result<void, BackupError> write_at(std::uint64_t offset, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(BackupError::io(last_error()));
      done += static_cast<std::size_t>(n);
    }
    return {};
  }
  Result<void, BackupError> write(std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(BackupError::io(last_error()));
      done += static_cast<std::size_t>(n);
    }
    written_ += data.size();
    behind_.wrote_up_to(written_);
    return {};
  }

 private:
  int fd_ = -1;
  std::uint64_t written_ = 0;  // by write(), from the start
  storage::WriteBehind behind_{-1};
};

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

// What a format-3 file's pages must be: the snapshot's count and page 1's
// header, as it was read.
struct SnapshotPages {
  std::uint64_t count = 0;
  std::array<std::uint8_t, format3::kDatabaseHeaderSize> head{};
};

bool is_database_head(std::span<const std::uint8_t> head) {
  static constexpr std::string_view kMagic{"SQLite format 3\0", 16};
  return head.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), head.begin());
}

// Format 3 read back without rebuilding the database: every chunk
// authenticates and inflates, the digest is the manifest's, and the pages
// are as many as the payload says (the snapshot's, when known), page 1
// starting with a database header (the snapshot's, when known).
Result<void, BackupError> verify_pages(const BackupFile& file, const crypto::Key256& data_key,
                                       const SnapshotPages* snapshot) {
  std::uint64_t seen = 0;
  std::array<std::uint8_t, format3::kDatabaseHeaderSize> head{};
  format3::PageHandlers h;
  h.in_order = [&](std::uint64_t first, std::span<const std::uint8_t> pages) -> Result<void, BackupError> {
    if (first == 1 && pages.size() >= head.size()) std::copy_n(pages.begin(), head.size(), head.begin());
    seen += pages.size();
    return {};
  };
  auto header = DV_TRY(format3::decode_pages(file, data_key, h));
  const bool whole = seen == header.image_bytes() && is_database_head(head) &&
                     (!snapshot || (header.page_count == snapshot->count && head == snapshot->head));
  if (!whole) return std::unexpected(BackupError::damaged("the pages are not the database's"));
  return {};
}

// The written file, read back through its own open file and decoded.
Result<void, BackupError> verify_open_file(std::shared_ptr<const OpenFile> file, const fs::path& path,
                                           const crypto::Key256& data_key, const DeflatePieces* pieces,
                                           const SnapshotPages* snapshot = nullptr) {
  auto header = DV_TRY(read_backup_header(file, path));
  if (header.manifest.format == 3) return verify_pages(header, data_key, snapshot);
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
    : format_(o.format_),
      holder_(std::exchange(o.holder_, std::nullopt)),
      image_(std::exchange(o.image_, nullptr)),
      image_size_(std::exchange(o.image_size_, 0)),
      image_owned_(o.image_owned_),
      page_count_(o.page_count_),
      page_size_(o.page_size_),
      file_(std::move(o.file_)),
      key_(o.key_),
      schema_version_(o.schema_version_),
      audit_mark_(o.audit_mark_) {}

ExportedPayload::~ExportedPayload() { release_image(); }

void ExportedPayload::release_image() {
  if (image_ && image_owned_) sqlite3_free(image_);
  image_ = nullptr;
  image_size_ = 0;
  if (format_ == 3 && holder_) {
    if (holder_->in_transaction()) (void)run(*holder_, "ROLLBACK");
    // The live connection could not fold the log back past the copy's
    // snapshot while it read: done here, beside the writers, so the log
    // does not keep growing and no command pays for it under the lock.
    storage::fold_wal_beside_writers(*holder_);
  }
  holder_.reset();
  key_.wipe();
}

namespace {

// The snapshot's pages as they lie in the file, a chunk at a time. Read
// through the descriptor the process keeps for the live file: closing one of
// its own would drop the engine's locks on it (kept_descriptor.h).
class StoredPages {
 public:
  StoredPages(const fs::path& file) : fd_(storage::kept_descriptor(file)) {}
  bool ok() const { return fd_ >= 0; }

  // Exactly n bytes at `offset`.
  Result<Bytes, BackupError> read(std::uint64_t offset, std::size_t n) const {
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return std::unexpected(BackupError::io(last_error()));
      if (r == 0) return std::unexpected(BackupError(StoreError::sqlite("the database file ends before its last page")));
      got += static_cast<std::size_t>(r);
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// How long a large backup keeps asking for a moment when no reader holds an
// older snapshot (a long report may), and how long it waits between asks.
constexpr auto kQuietMomentPatience = std::chrono::minutes(3);
constexpr auto kQuietMomentRetry = std::chrono::milliseconds(250);

// "PRAGMA wal_checkpoint(TRUNCATE)" answered its busy flag.
Result<bool, StoreError> log_folded_away(db::Connection& conn) {
  auto st = DV_TRY(conn.prepare("PRAGMA main.wal_checkpoint(TRUNCATE)"));
  if (!DV_TRY(st.step())) return false;
  return st.column_int(0) == 0;
}

// The snapshot of the large format: one that reads the database file alone.
// Beside the writers the log is folded back as far as it goes; then, with
// the writers held for a moment, the rest is folded back and the log cut to
// nothing, and the copy's read transaction begins on the file alone. No
// checkpoint can write into the file while that transaction lasts (it holds
// the reader slot that reads the file only), so the file as it lies on disk
// is the snapshot until it ends.
Result<void, BackupError> begin_file_snapshot(db::Connection& conn, const HoldWriters& hold_writers) {
  {
    auto folding = storage::hold_checkpoints(conn);
    (void)run(conn, "PRAGMA main.wal_checkpoint(PASSIVE)");
  }
  // Nobody waits on anybody under the lock: a reader in the way, or a
  // checkpoint running beside, is asked again in a moment.
  sqlite3_busy_timeout(conn.handle(), 0);
  const auto give_up = std::chrono::steady_clock::now() + kQuietMomentPatience;
  for (;;) {
    bool begun = false;
    DV_TRY(hold_writers([&]() -> Result<void, BackupError> {
      auto folding = storage::try_hold_checkpoints(conn);
      if (!folding || !DV_TRY(log_folded_away(conn))) return {};
      DV_TRY(run(conn, "BEGIN"));
      // The first read fixes the snapshot.
      if (auto r = storage::current_schema_version(conn); !r) {
        (void)run(conn, "ROLLBACK");
        return std::unexpected(BackupError(r.error()));
      }
      begun = true;
      return {};
    }));
    if (begun) return {};
    if (std::chrono::steady_clock::now() > give_up) {
      return std::unexpected(BackupError(StoreError::sqlite("database is locked: a long read kept the log in use")));
    }
    std::this_thread::sleep_for(kQuietMomentRetry);
  }
}

// Pages decrypted per task when an image is made from the file.
constexpr std::size_t kImageTaskPages = 1024;

// Format 2 from the file as it lies on disk (see begin_file_snapshot): its
// pages decrypted on a few threads straight into the image's one buffer, far
// quicker than the engine exporting row by row. The image keeps the pages'
// reserved tails (zeroed) and says rollback journal, since an image in
// memory cannot be in WAL mode.
Result<TakenImage, BackupError> image_from_file(db::Connection& conn, const LiveFile& live, const fs::path& file,
                                                SnapshotFacts& facts, const std::function<void()>& during_copy) {
  DV_TRY(begin_file_snapshot(conn, live.hold_writers));
  auto taken = [&]() -> Result<TakenImage, BackupError> {
    DV_TRY(read_snapshot_facts(conn, facts, during_copy));
    const auto count = static_cast<std::uint64_t>(DV_TRY(pragma_int(conn, "PRAGMA main.page_count")));
    const auto page = static_cast<std::uint32_t>(DV_TRY(pragma_int(conn, "PRAGMA main.page_size")));
    StoredPages stored(file);
    if (!stored.ok()) return std::unexpected(BackupError::io(last_error()));
    const Bytes first = DV_TRY(stored.read(0, page));
    const storage::CipherSalt salt = storage::cipher_salt_of(first);
    const std::uint64_t size = count * page;
    auto* image = static_cast<std::uint8_t*>(sqlite3_malloc64(size));
    if (!image) return std::unexpected(BackupError(StoreError::sqlite("out of memory")));
    std::mutex failed_mutex;
    std::optional<BackupError> failed;
    std::atomic<std::uint64_t> next{0};
    const std::uint64_t tasks = (count + kImageTaskPages - 1) / kImageTaskPages;
    auto work = [&] {
      auto cipher = storage::CipherPages::make(live.key.bytes(), salt, page);
      for (std::uint64_t t; (t = next.fetch_add(1)) < tasks;) {
        const std::uint64_t from = t * kImageTaskPages, n = std::min<std::uint64_t>(kImageTaskPages, count - from);
        auto done = [&]() -> Result<void, BackupError> {
          if (!cipher) return std::unexpected(BackupError(cipher.error()));
          const Bytes raw = DV_TRY(stored.read(from * page, static_cast<std::size_t>(n * page)));
          for (std::uint64_t i = 0; i < n; ++i) {
            DV_TRY(cipher->decrypt(static_cast<std::uint32_t>(from + i + 1), std::span(raw).subspan(i * page, page),
                                   std::span(image + (from + i) * page, page)));
          }
          return {};
        }();
        if (!done) {
          std::lock_guard lock(failed_mutex);
          if (!failed) failed = done.error();
          next = tasks;
        }
      }
    };
    {
      std::vector<std::jthread> helpers;
      for (unsigned i = 1; i < deflate_threads(); ++i) helpers.emplace_back(work);
      work();
    }
    if (failed) {
      sqlite3_free(image);
      return std::unexpected(*failed);
    }
    image[18] = image[19] = 1;
    return TakenImage{image, static_cast<std::size_t>(size), true};
  }();
  (void)run(conn, "ROLLBACK");
  return taken;
}

Result<std::string, StoreError> main_file_of(db::Connection& conn) {
  auto st = DV_TRY(conn.prepare("SELECT file FROM pragma_database_list WHERE name = 'main'"));
  if (!DV_TRY(st.step())) return std::unexpected(StoreError::sqlite("the database has no file"));
  return st.column_text(0);
}

}  // namespace

Result<ExportedPayload, BackupError> export_backup_payload(db::Connection conn, std::uint64_t image_limit,
                                                           const std::function<void()>& during_copy,
                                                           const LiveFile* live) {
  if (conn.in_transaction()) {
    return std::unexpected(BackupError(StoreError::sqlite("cannot copy the database inside an open transaction")));
  }
  auto pages = DV_TRY(pragma_int(conn, "PRAGMA page_count"));
  auto page_size = DV_TRY(pragma_int(conn, "PRAGMA page_size"));
  std::uint64_t estimate = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);

  ExportedPayload out;
  SnapshotFacts facts;
  if (estimate > image_limit) {
    if (!live) return std::unexpected(BackupError(StoreError::sqlite("the large format needs the database's file")));
    out.file_ = DV_TRY(main_file_of(conn));
    DV_TRY(begin_file_snapshot(conn, live->hold_writers));
    auto opened = [&]() -> Result<void, StoreError> {
      DV_TRY(read_snapshot_facts(conn, facts, during_copy));
      // The snapshot's own count, which may differ from the estimate's.
      out.page_count_ = static_cast<std::uint64_t>(DV_TRY(pragma_int(conn, "PRAGMA main.page_count")));
      out.page_size_ = static_cast<std::uint32_t>(DV_TRY(pragma_int(conn, "PRAGMA main.page_size")));
      return {};
    }();
    if (!opened) {
      if (conn.in_transaction()) (void)run(conn, "ROLLBACK");
      return std::unexpected(BackupError(opened.error()));
    }
    out.format_ = 3;
    out.key_ = live->key;
    out.holder_ = std::move(conn);
  } else {
    TakenImage image = live ? DV_TRY(image_from_file(conn, *live, DV_TRY(main_file_of(conn)), facts, during_copy))
                            : DV_TRY(take_image(conn, estimate, facts, during_copy));
    out.image_ = image.data;
    out.image_size_ = image.size;
    out.image_owned_ = image.owned;
    // See release_image.
    storage::fold_wal_beside_writers(conn);
    // An image lent by its in-memory database lives as long as the connection.
    if (out.image_ && !out.image_owned_) out.holder_ = std::move(conn);
  }
  out.schema_version_ = facts.schema_version;
  out.audit_mark_ = facts.audit_mark;
  return out;
}

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Adds the time since the last mark to a phase, when phases are kept.
class PhaseClock {
 public:
  explicit PhaseClock(BackupPhases* phases) : phases_(phases) {}
  void add(double BackupPhases::*phase) {
    if (phases_) phases_->*phase += ms_since(mark_);
    mark_ = std::chrono::steady_clock::now();
  }

 private:
  BackupPhases* phases_;
  std::chrono::steady_clock::time_point mark_ = std::chrono::steady_clock::now();
};

Manifest manifest_for(const BackupKeys& keys, const BackupHeaderFields& fields, std::uint32_t format) {
  Manifest m;
  m.format = format;
  m.created_at = fields.created_at;
  m.app_version = fields.app_version;
  m.schema_version = fields.schema_version;
  m.lab_name = fields.lab_name;
  m.kdf = keys.kdf;
  m.salt_pw = keys.salt_pw;
  m.wrapped_pw = keys.wrapped_pw;
  m.salt_rk = keys.salt_rk;
  m.wrapped_rk = keys.wrapped_rk;
  return m;
}

// A placed file, read back through its own open file; removed (it alone)
// when it does not verify.
Result<BackupOutcome, BackupError> read_back(std::shared_ptr<const OpenFile> written, const fs::path& final_path,
                                             const Manifest& m, const crypto::Key256& data_key,
                                             const BackupHeaderFields& fields, const DeflatePieces* pieces,
                                             const SnapshotPages* snapshot) {
  if (fields.before_read_back) fields.before_read_back(final_path);
  PhaseClock clock(fields.phases);
  auto ok = verify_open_file(written, final_path, data_key, pieces, snapshot);
  clock.add(&BackupPhases::read_back);
  if (!ok) {
    remove_if_same_file(final_path, *written);
    return std::unexpected(ok.error());
  }
  auto size = DV_TRY(size_of(*written));
  return BackupOutcome{final_path.string(), size, true, m.created_at};
}

// Format 2: nonce ‖ sealed compressed image, made in memory, then written.
Result<BackupOutcome, BackupError> write_image_file(ExportedPayload& payload, Manifest m,
                                                    const crypto::Key256& data_key, const fs::path& folder,
                                                    const BackupHeaderFields& fields) {
  PhaseClock phase(fields.phases);
  m.plain_len = payload.image().size();
  Deflated compressed = DV_TRY(deflate_image(payload.image()));
  phase.add(&BackupPhases::compress);
  // Done with the image: the read-back below builds its own.
  payload.release_image();
  // Where the compressed pieces end, so the read-back can inflate them side
  // by side as well (a restore reads the stream as one).
  DeflatePieces pieces = std::move(compressed.pieces);
  Bytes nonce = random_bytes(crypto::kGcmNonceSize);
  crypto::Key256 payload_key = derive_payload_key(data_key);
  auto sealed = crypto::gcm_seal(payload_key, crypto::GcmNonce(nonce.data(), crypto::kGcmNonceSize),
                                 as_bytes(kPayloadLabel), compressed.data);
  if (!sealed) return std::unexpected(BackupError(StoreError::backup_image(display(sealed.error()))));
  Bytes().swap(compressed.data);
  Sha256Stream sha;
  sha.update(nonce);
  sha.update(*sealed);
  m.payload_sha256 = sha.hex();
  m.payload_len = nonce.size() + sealed->size();
  phase.add(&BackupPhases::seal);

  auto fill = [&](OutFile& out) -> Result<void, BackupError> {
    DV_TRY(out.write(as_bytes("QMBAK2\n" + manifest_to_json(m) + "\n")));
    DV_TRY(out.write(nonce));
    return out.write(*sealed);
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
  Bytes().swap(*sealed);
  phase.add(&BackupPhases::write);
  return read_back(written, final_path, m, data_key, fields, &pieces, nullptr);
}

// Room left after the manifest on its line, for the digest and length that
// replace their placeholders once known (and a later time).
constexpr std::size_t kManifestSlack = 32;

// "QMBAK3", then the manifest padded with spaces to `width`.
std::string pages_file_head(const Manifest& m, std::size_t width) {
  std::string json = manifest_to_json(m);
  if (json.size() < width) json.append(width - json.size(), ' ');
  return "QMBAK3\n" + json + "\n";
}

// Format 3: the snapshot's pages streamed through compression and sealing on
// a few threads into the ".qmbak.part" file; the manifest, written with
// placeholders and room to spare, is rewritten in place once the payload's
// digest and length are known; then the file gets its name.
Result<BackupOutcome, BackupError> write_pages_file(ExportedPayload& payload, Manifest m,
                                                    const crypto::Key256& data_key, const fs::path& folder,
                                                    const BackupHeaderFields& fields) {
  const Clock& clock = fields.clock ? *fields.clock : system_clock();
  fs::path final_path = folder / backup_file_name(m.created_at);
  for (int tries = 1; name_taken(final_path); ++tries) {
    if (tries == kNameTries) return std::unexpected(BackupError::io(std::make_error_code(std::errc::file_exists)));
    m.created_at = time_in_next_second(m.created_at, clock);
    final_path = folder / backup_file_name(m.created_at);
  }
  const fs::path part = part_path_of(final_path);
  SnapshotPages snapshot;
  PhaseClock phase(fields.phases);
  auto placed = [&]() -> Result<std::shared_ptr<const OpenFile>, BackupError> {
    OutFile out(part, O_TRUNC);
    if (!out.ok()) return std::unexpected(BackupError::io(last_error()));
    m.payload_sha256.assign(64, '0');
    m.payload_len = std::numeric_limits<std::uint64_t>::max();
    const std::size_t width = manifest_to_json(m).size() + kManifestSlack;
    DV_TRY(out.write(as_bytes(pages_file_head(m, width))));

    format3::PayloadHeader header;
    const Bytes salt = random_bytes(format3::kSaltSize);
    std::copy(salt.begin(), salt.end(), header.salt.begin());
    header.page_size = payload.page_size();
    header.page_count = payload.page_count();
    const format3::HeaderBytes header_bytes = format3::encode_header(header);
    const crypto::Key256 chunk_key = DV_TRY(format3::derive_chunk_key(data_key, header.salt));
    Sha256Stream sha;
    sha.update(header_bytes);
    DV_TRY(out.write(header_bytes));
    std::uint64_t length = header_bytes.size();
    const std::uint64_t count = header.chunk_count();
    const std::uint32_t page = header.page_size;
    StoredPages stored(payload.file());
    if (!stored.ok()) return std::unexpected(BackupError::io(last_error()));
    const Bytes first_page = DV_TRY(stored.read(0, page));
    const storage::CipherSalt file_salt = storage::cipher_salt_of(first_page);
    const unsigned threads = deflate_threads();
    {
      // Each chunk decrypted page by page, its pages' reserved tails set to
      // zero, then compressed and sealed, beside the others.
      OrderedWork work(
          threads, 2 * threads,
          [&](std::uint64_t i, Bytes pages) -> Result<Bytes, BackupError> {
            auto cipher = DV_TRY(storage::CipherPages::make(payload.key().bytes(), file_salt, page));
            Bytes plain(pages.size());
            const std::uint64_t first = i * (header.chunk_bytes / page) + 1;
            for (std::size_t at = 0; at < pages.size(); at += page) {
              DV_TRY(cipher.decrypt(static_cast<std::uint32_t>(first + at / page), std::span(pages).subspan(at, page),
                                    std::span(plain).subspan(at, page)));
            }
            if (i == 0) std::copy_n(plain.begin(), snapshot.head.size(), snapshot.head.begin());
            auto sealed = format3::seal_chunk(chunk_key, header_bytes, i, i + 1 == count, plain);
            OPENSSL_cleanse(plain.data(), plain.size());
            return sealed;
          },
          [&](std::uint64_t, Bytes sealed) -> Result<void, BackupError> {
            const auto n = static_cast<std::uint32_t>(sealed.size());
            const std::uint8_t le[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                        static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
            sha.update(le);
            sha.update(sealed);
            DV_TRY(out.write(le));
            DV_TRY(out.write(sealed));
            length += sizeof le + sealed.size();
            return {};
          });
      for (std::uint64_t i = 0; i < count; ++i) {
        DV_TRY(work.push(DV_TRY(stored.read(i * header.chunk_bytes, header.chunk_plain_bytes(i)))));
      }
      DV_TRY(work.finish());
    }
    snapshot.count = header.page_count;
    phase.add(&BackupPhases::compress);
    // Every page is read: the snapshot ends here, before the file is read back.
    payload.release_image();
    m.payload_sha256 = sha.hex();
    m.payload_len = length;
    for (int tries = 1;; ++tries) {
      DV_TRY(out.write_at(0, as_bytes(pages_file_head(m, width))));
      auto ec = storage::sync_and_rename_without_replacing(part, final_path);
      if (!ec) break;
      if (ec != std::errc::file_exists) return std::unexpected(BackupError::io(ec));
      if (tries == kNameTries) return std::unexpected(BackupError::io(ec));
      // Someone took the name meanwhile: the next second's, in the header too.
      m.created_at = time_in_next_second(m.created_at, clock);
      final_path = folder / backup_file_name(m.created_at);
    }
    // The read-back reads the disk, not what the system still holds of it.
    (void)::posix_fadvise(out.fd(), 0, 0, POSIX_FADV_DONTNEED);
    phase.add(&BackupPhases::write);
    return out.take();
  }();
  if (!placed) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(placed.error());
  }
  return read_back(*placed, final_path, m, data_key, fields, nullptr, &snapshot);
}

}  // namespace

Result<BackupOutcome, BackupError> write_backup_file(ExportedPayload&& payload, const BackupKeys& keys,
                                                     const fs::path& folder, const BackupHeaderFields& fields) {
  crypto::Key256 data_key = DV_TRY(parse_data_key(keys.bmk));
  Manifest m = manifest_for(keys, fields, payload.format());
  if (payload.format() == 3) return write_pages_file(payload, std::move(m), data_key, folder, fields);
  return write_image_file(payload, std::move(m), data_key, folder, fields);
}

Result<void, BackupError> verify_backup_file(const fs::path& path, const crypto::Key256& data_key,
                                             const DeflatePieces* pieces) {
  auto file = DV_TRY(read_backup_header(path));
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

/*
 * Turns the payload of a backup file into an open database, held by a RestoredImage.
 * restore_backup_payload picks the route by format: format 2 is decrypted and inflated into an
 * in-memory database, format 3 is decoded page by page into a newly encrypted file, and the
 * remaining format is written out as it stands and opened with the data key. The result can then
 * be checked, and either published, which renames its file into place, or exported under another
 * key. Until publish succeeds, the destructor deletes the file.
 */
#include "dv/app/backup/backup_image.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "dv/app/backup/format3.h"
#include "dv/app/backup/parallel_deflate.h"
#include "dv/app/crypto/aes_gcm.h"
#include "dv/core/random.h"
#include "dv/storage/cipher_pages.h"
#include "dv/storage/durable_file.h"
#include "dv/storage/encrypted_copy.h"
#include "dv/storage/kept_descriptor.h"
#include "dv/storage/write_behind.h"

namespace dv::backup {
namespace {

constexpr std::size_t kInflateStep = 32 * 1024;

BackupError image_failure(std::string what) { return BackupError::damaged("database: " + std::move(what)); }

// Inflates raw DEFLATE into exactly out.size() bytes; the stream must end
// exactly there.
Result<void, BackupError> inflate_exact(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  // Negative window bits select raw DEFLATE, which has no zlib header and no checksum of its own.
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::unexpected(image_failure("out of memory"));
  std::size_t fed = 0, produced = 0;
  auto fail = [&](const char* why) -> Result<void, BackupError> {
    inflateEnd(&z);
    return std::unexpected(image_failure(why));
  };
  for (;;) {
    if (z.avail_in == 0 && fed < in.size()) {
      std::size_t step = std::min(kInflateStep, in.size() - fed);
      z.next_in = const_cast<Bytef*>(in.data() + fed);
      z.avail_in = static_cast<uInt>(step);
      fed += step;
    }
    bool full = produced == out.size();
    // Once the buffer is full only the end of the stream may follow.
    std::uint8_t probe = 0;
    // zlib counts output in 32 bits, so a large image is offered in pieces of at most 1 GiB. A
    // full buffer gets the one-byte probe instead, and a byte landing there proves the stream
    // longer than stated.
    std::size_t room = full ? 1 : std::min<std::size_t>(out.size() - produced, 1u << 30);
    z.next_out = full ? &probe : out.data() + produced;
    z.avail_out = static_cast<uInt>(room);
    int rc = inflate(&z, Z_NO_FLUSH);
    std::size_t made = room - z.avail_out;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) return fail("corrupt deflate stream");
    if (rc == Z_MEM_ERROR) return fail("out of memory");
    if (full && made > 0) return fail("image is longer than stated");
    produced += full ? 0 : made;
    if (rc == Z_STREAM_END) break;
    // Lack of progress is fatal only once the last input has been fed; otherwise the next round
    // supplies more.
    bool stuck = rc == Z_BUF_ERROR || (made == 0 && z.avail_in == 0);
    if (stuck && z.avail_in == 0 && fed == in.size()) return fail("incomplete deflate stream");
  }
  inflateEnd(&z);
  if (produced != out.size()) return std::unexpected(image_failure("failed to fill whole buffer"));
  return {};
}

// Handles format 2. The payload starts with the nonce and is gathered whole, because GCM vouches
// for the plaintext only after all of it has been checked. With pieces given the inflating runs in
// parallel, otherwise in one pass.
Result<RestoredImage, BackupError> restore_image(const BackupFile& file, const crypto::Key256& data_key,
                                                 const DeflatePieces* pieces) {
  Bytes payload;
  payload.reserve(static_cast<std::size_t>(file.manifest.payload_len));
  DV_TRY(stream_payload(file, [&](std::span<const std::uint8_t> piece) -> Result<void, BackupError> {
    payload.insert(payload.end(), piece.begin(), piece.end());
    return {};
  }));
  if (payload.size() < crypto::kGcmNonceSize + crypto::kGcmTagSize) {
    return std::unexpected(BackupError::damaged("payload does not decrypt"));
  }
  std::optional<Bytes> compressed;
  {
    crypto::Key256 payload_key = derive_payload_key(data_key);
    crypto::GcmNonce nonce(payload.data(), crypto::kGcmNonceSize);
    compressed = DV_TRY(crypto::gcm_open(payload_key, nonce, as_bytes(kPayloadLabel),
                                         std::span(payload).subspan(crypto::kGcmNonceSize)));
  }
  // An empty result, unlike an error, means that the payload did not open under this key.
  if (!compressed) return std::unexpected(BackupError::damaged("payload does not decrypt"));
  // The swap gives up the payload's memory before the image buffer is allocated; clear would keep
  // the capacity.
  Bytes().swap(payload);

  auto conn = db::Connection::open(":memory:");
  if (!conn) return std::unexpected(image_failure(conn.error().message));
  const std::uint64_t plain_len = file.manifest.plain_len;
  // SQLite will free and may resize this buffer, so it has to come from SQLite's own allocator.
  auto* buf = static_cast<std::uint8_t*>(sqlite3_malloc64(plain_len));
  if (!buf) return std::unexpected(image_failure("out of memory"));
  const std::span<std::uint8_t> image(buf, static_cast<std::size_t>(plain_len));
  auto inflated = pieces ? [&]() -> Result<void, BackupError> {
    if (auto r = parallel_inflate(*compressed, *pieces, image, deflate_threads()); !r) {
      return std::unexpected(image_failure(r.error()));
    }
    return {};
  }()
                         : inflate_exact(*compressed, image);
  if (!inflated) {
    // SQLite does not own the buffer yet, so this path must free it.
    sqlite3_free(buf);
    return std::unexpected(inflated.error());
  }
  // The database owns the buffer from here on, also when this fails.
  int rc = sqlite3_deserialize(conn->handle(), "main", buf, static_cast<sqlite3_int64>(plain_len),
                               static_cast<sqlite3_int64>(plain_len),
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) return std::unexpected(image_failure(conn->last_error().message));
  return RestoredImage(std::move(*conn), std::nullopt);
}

// Copies the payload byte for byte into a temporary file, since here the payload is itself a
// database encrypted with the data key.
Result<RestoredImage, BackupError> restore_file(const BackupFile& file, const crypto::Key256& data_key,
                                                const std::filesystem::path& work_folder) {
  auto path = temp_backup_path(work_folder);
  int fd;
  do {
    // O_EXCL refuses a name that already exists, and mode 0600 keeps the file to its owner.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(BackupError::io({errno, std::system_category()}));
  auto written = stream_payload(file, [fd](std::span<const std::uint8_t> piece) -> Result<void, BackupError> {
    std::size_t done = 0;
    while (done < piece.size()) {
      ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(BackupError::io({errno, std::system_category()}));
      done += static_cast<std::size_t>(n);
    }
    return {};
  });
  ::close(fd);
  // stream_payload compares the digest only after the last piece, so even a completely written
  // file can be refused here and must go.
  if (!written) {
    storage::remove_db_files(path);
    return std::unexpected(written.error());
  }
  auto conn = storage::open_database(path, storage::DatabaseKey(data_key.bytes()));
  if (!conn) {
    storage::remove_db_files(path);
    return std::unexpected(BackupError(conn.error()));
  }
  return RestoredImage(std::move(*conn), path);
}

// The plain page 1 must be of a database this build's cipher writes: the
// payload's page size and the cipher's reserved tail.
Result<void, BackupError> check_first_page(std::span<const std::uint8_t> page, std::uint32_t page_size) {
  // SQLite keeps the page size big-endian in bytes 16 and 17, so 0x10 0x00 is 4096, and writes
  // 65536 as 1 because it does not fit. Byte 20 is the reserved space per page. A span under 21
  // bytes states 0, which differs from a nonzero page_size before page[20] is read.
  const std::uint32_t stated = page.size() >= 21 ? (static_cast<std::uint32_t>(page[16]) << 8 | page[17]) : 0;
  const std::uint32_t size = stated == 1 ? 65536 : stated;
  if (size != page_size || page[20] != storage::kCipherReserve) {
    return std::unexpected(BackupError::damaged("the pages are not of a database this program reads"));
  }
  return {};
}

}  // namespace

// Builds the format 3 database at target, which must not exist yet, encrypted under file_key.
// decode_pages drives the handlers: on_header notes the page size the other two need, on_worker
// encrypts a chunk's pages in memory, and in_order writes them to the file. A failure after the
// file is created deletes it.
Result<RestoredImage, BackupError> rebuild_database(const BackupFile& file, const crypto::Key256& data_key,
                                                    const std::filesystem::path& target,
                                                    storage::DatabaseKey file_key) {
  int fd;
  do {
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  // Nothing is deleted here, because a file already at target is not this call's.
  if (fd < 0) return std::unexpected(BackupError::io({errno, std::system_category()}));
  storage::CipherSalt salt;
  const Bytes drawn = random_bytes(salt.size());
  // One salt serves the whole file and is shared by the writers that the chunks make for
  // themselves.
  std::copy(drawn.begin(), drawn.end(), salt.begin());
  std::uint32_t page_size = 0;
  format3::PageHandlers h;
  h.on_header = [&](const format3::PayloadHeader& header) -> Result<void, BackupError> {
    page_size = header.page_size;
    return {};
  };
  // Each chunk's pages encrypted in place beside the others, then written
  // where they belong.
  h.on_worker = [&](std::uint64_t first, std::span<std::uint8_t> pages) -> Result<void, BackupError> {
    // Page 1 comes only in the chunk that starts at 1, and its header must be read before
    // encryption hides it.
    if (first == 1) DV_TRY(check_first_page(pages, page_size));
    auto writer = DV_TRY(storage::CipherPages::make(file_key, salt, page_size));
    Bytes sealed(page_size);
    for (std::size_t at = 0; at < pages.size(); at += page_size) {
      auto page = pages.subspan(at, page_size);
      // Each page is encrypted under its own number: the third page of a chunk with first 257 is
      // 257 + 2 = 259.
      DV_TRY(writer.encrypt(static_cast<std::uint32_t>(first + at / page_size), page, sealed));
      std::copy(sealed.begin(), sealed.end(), page.begin());
    }
    return {};
  };
  storage::WriteBehind behind(fd);
  h.in_order = [&](std::uint64_t first, std::span<const std::uint8_t> pages) -> Result<void, BackupError> {
    // Pages count from 1, so with 4096-byte pages first 257 lands at 256 * 4096 = 1048576.
    const auto offset = static_cast<off_t>((first - 1) * page_size);
    std::size_t done = 0;
    while (done < pages.size()) {
      ssize_t n = ::pwrite(fd, pages.data() + done, pages.size() - done, offset + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(BackupError::io({errno, std::system_category()}));
      done += static_cast<std::size_t>(n);
    }
    behind.wrote_up_to(static_cast<std::uint64_t>(offset) + pages.size());
    return {};
  };
  auto written = [&]() -> Result<void, BackupError> {
    DV_TRY(format3::decode_pages(file, data_key, h));
    // Brings out late write errors while the file can still be discarded.
    if (::fsync(fd) != 0) return std::unexpected(BackupError::io({errno, std::system_category()}));
    return {};
  }();
  const int closed = ::close(fd);
  if (written && closed != 0) written = std::unexpected(BackupError::io({errno, std::system_category()}));
  if (!written) {
    storage::remove_db_files(target);
    return std::unexpected(written.error());
  }
  auto conn = storage::open_database(target, file_key);
  if (!conn) {
    storage::remove_db_files(target);
    return std::unexpected(BackupError(conn.error()));
  }
  return RestoredImage(std::move(*conn), target);
}

// Moves the finished file to target. The connection is closed first and stays closed whatever the
// outcome. Only success clears path_, so after a failed rename the destructor still deletes the
// file, and a second publish after success is refused.
Result<void, BackupError> RestoredImage::publish(const std::filesystem::path& target) {
  if (!path_) return std::unexpected(BackupError::io_text("no file to publish"));
  conn_ = db::Connection();
  // The page check's descriptor would otherwise stay open on the file, and
  // hold its space once a later staging replaces it.
  storage::let_go_of_kept_descriptor(*path_);
  if (auto ec = storage::sync_and_rename(*path_, target)) return std::unexpected(BackupError::io(ec));
  path_.reset();
  return {};
}

RestoredImage::~RestoredImage() {
  // Close first: the connection must not outlive its file.
  conn_ = db::Connection();
  if (path_) storage::remove_db_files(*path_);
}

Result<RestoredImage, BackupError> restore_backup_payload(const BackupFile& file, const crypto::Key256& data_key,
                                                          const std::filesystem::path& work_folder,
                                                          const DeflatePieces* pieces) {
  if (file.manifest.format == 2) return restore_image(file, data_key, pieces);
  if (file.manifest.format == 3) {
    // A key of its own, held by nobody once the image goes.
    Bytes drawn = random_bytes(crypto::Key256::kSize);
    const crypto::Key256 key(std::span<const std::uint8_t, crypto::Key256::kSize>(drawn.data(), crypto::Key256::kSize));
    OPENSSL_cleanse(drawn.data(), drawn.size());
    return rebuild_database(file, data_key, temp_backup_path(work_folder), key.bytes());
  }
  // read_backup_header admits formats 1 to 3 only, so a file read through it is format 1 here.
  return restore_file(file, data_key, work_folder);
}

// A database on disk goes through storage::check_integrity, an in-memory one through SQLite's
// quick_check, which does not compare indexes with their tables. A check that cannot run is also
// reported as damage.
Result<void, BackupError> check_restored_image(RestoredImage& image) {
  if (!image.in_memory()) {
    if (auto ok = storage::check_integrity(image.conn()); !ok) {
      return std::unexpected(BackupError::damaged(display(ok.error())));
    }
    return {};
  }
  auto st = image.conn().prepare("PRAGMA quick_check");
  if (!st) return std::unexpected(BackupError::damaged(display(StoreError(st.error()))));
  auto row = st->step();
  if (!row) return std::unexpected(BackupError::damaged(display(StoreError(row.error()))));
  if (!*row) return std::unexpected(BackupError::damaged(display(StoreError::sqlite("quick_check answered no row"))));
  // quick_check answers a single ok for a sound database and otherwise describes problems, of
  // which the first is reported.
  std::string first = st->column_text(0);
  if (first != "ok") return std::unexpected(BackupError::damaged(display(StoreError::integrity(first))));
  return {};
}

// Exports a copy encrypted under db_key to staged; it does not change the key of image itself.
Result<void, BackupError> rekey_restored_image(const std::filesystem::path& staged, RestoredImage& image,
                                               storage::DatabaseKey db_key) {
  DV_TRY(storage::export_encrypted_copy(image.conn(), staged, db_key));
  return {};
}

}  // namespace dv::backup

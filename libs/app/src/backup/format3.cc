/*
 * Seals and opens a payload made of a fixed header and a row of chunks, each holding whole
 * database pages packed with zstd and then encrypted with AES-GCM. A chunk's nonce carries its
 * index, and its additional data carries the header and a last-chunk flag, so chunks that are
 * moved, cut off or put under another header do not open. For reading, PayloadReader hashes the
 * bytes in file order while workers open the chunks and the handlers receive the pages. When
 * opening fails, the payload's digest decides whether the file counts as changed or the first
 * error stands.
 */
#include "dv/app/backup/format3.h"

#include <openssl/crypto.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>

#include <memory>

#include "dv/app/backup/backup_format.h"
#include "dv/app/backup/ordered_work.h"
#include "dv/app/backup/parallel_deflate.h"
#include "dv/app/backup/sha256_stream.h"
#include "dv/app/crypto/aes_gcm.h"
#include "dv/app/crypto/hkdf.h"

namespace dv::backup::format3 {
namespace {

// Pages SQLite allows, and a chunk of whole pages no larger than 64 MiB.
constexpr std::uint32_t kMinPage = 512, kMaxPage = 65536;
// 67,108,864 bytes, which is 16,384 pages of 4096 bytes.
constexpr std::uint32_t kMaxChunk = 64u << 20;
// More pages than SQLite can address is no database of ours.
constexpr std::uint64_t kMaxPages = 0xfffffffeull;

// Level 1: the fastest; see the backup benchmark for its ratio and speed.
constexpr int kLevel = 1;

// Lowest byte first, whatever the machine's own order: 0x1000 in 4 bytes is stored as 00 10 00 00.
void put_le(std::uint8_t* at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Goes from the highest byte down, each shift making room for the next: 00 10 00 00 gives 0x10,
// then 0x1000. More than 8 bytes would not fit the result.
std::uint64_t get_le(const std::uint8_t* at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// 4 zero bytes, then the index as 8 bytes big-endian.
std::array<std::uint8_t, crypto::kGcmNonceSize> chunk_nonce(std::uint64_t index) {
  std::array<std::uint8_t, crypto::kGcmNonceSize> n{};
  // Index 258 puts 2 in n[11] and 1 in n[10]. GCM must not meet one nonce twice under the same
  // key: the index differs within a payload, and two payloads need different salts.
  for (int i = 0; i < 8; ++i) n[11 - i] = static_cast<std::uint8_t>(index >> (8 * i));
  return n;
}

// The header, then 1 for the last chunk or 0.
std::array<std::uint8_t, kHeaderSize + 1> chunk_aad(const HeaderBytes& header, bool last) {
  std::array<std::uint8_t, kHeaderSize + 1> aad{};
  std::copy(header.begin(), header.end(), aad.begin());
  // The flag makes a payload cut at a chunk border fail, since a chunk sealed with 0 does not open
  // with 1.
  aad[kHeaderSize] = last ? 1 : 0;
  return aad;
}

// Lets the unique_ptr free a thread's context through zstd when the thread ends.
struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

// One context per thread, kept: a chunk's compression allocates nothing.
ZSTD_CCtx* compressor() {
  // Null when zstd cannot allocate a context, so callers must test it.
  thread_local std::unique_ptr<ZSTD_CCtx, CCtxFree> ctx(ZSTD_createCCtx());
  return ctx.get();
}
ZSTD_DCtx* decompressor() {
  thread_local std::unique_ptr<ZSTD_DCtx, DCtxFree> ctx(ZSTD_createDCtx());
  return ctx.get();
}

}  // namespace

// The last chunk may be short: an image of 40,960 bytes in chunks of 16,384 gives 16,384 twice,
// then 8,192 from offset 32,768. i must be below the chunk count, or the subtraction can wrap
// around.
std::size_t PayloadHeader::chunk_plain_bytes(std::uint64_t i) const {
  const std::uint64_t from = i * chunk_bytes;
  return static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes, image_bytes() - from));
}

// The salt lies at 8 to 39, chunk size at 40, compression at 44, page size at 48 and page count at
// 52 to 59. These bytes are also part of each chunk's additional data, so a change of layout makes
// payloads already written unreadable.
HeaderBytes encode_header(const PayloadHeader& h) {
  HeaderBytes b{};
  std::copy(kHeaderMagic.begin(), kHeaderMagic.end(), b.begin());
  std::copy(h.salt.begin(), h.salt.end(), b.begin() + 8);
  put_le(b.data() + 40, h.chunk_bytes, 4);
  b[44] = h.compression;
  put_le(b.data() + 48, h.page_size, 4);
  put_le(b.data() + 52, h.page_count, 8);
  return b;
}

// Runs before anything is authenticated, so its limits are what bounds later allocations and keeps
// a zero page size out of the divisions. Input longer than the header is accepted.
Result<PayloadHeader, std::string> decode_header(std::span<const std::uint8_t> b) {
  if (b.size() < kHeaderSize || !std::equal(kHeaderMagic.begin(), kHeaderMagic.end(), b.begin())) {
    return std::unexpected("not a format-3 payload");
  }
  PayloadHeader h;
  std::copy(b.begin() + 8, b.begin() + 40, h.salt.begin());
  h.chunk_bytes = static_cast<std::uint32_t>(get_le(b.data() + 40, 4));
  h.compression = b[44];
  h.page_size = static_cast<std::uint32_t>(get_le(b.data() + 48, 4));
  h.page_count = get_le(b.data() + 52, 8);
  // encode_header leaves these three bytes zero; another value is refused, not ignored.
  if (b[45] != 0 || b[46] != 0 || b[47] != 0) return std::unexpected("unknown payload settings");
  if (h.compression != kZstd) return std::unexpected("unknown compression");
  // A power of two has a single bit set: 4096 & 4095 is 0, while 6144 & 6143 is 4096 and is
  // refused.
  if (h.page_size < kMinPage || h.page_size > kMaxPage || (h.page_size & (h.page_size - 1)) != 0) {
    return std::unexpected("page size out of range");
  }
  // A chunk must hold whole pages, because read_chunks works out page numbers from this quotient.
  if (h.chunk_bytes == 0 || h.chunk_bytes > kMaxChunk || h.chunk_bytes % h.page_size != 0) {
    return std::unexpected("chunk size out of range");
  }
  // With the page size limit above, the image stays below 2^48 bytes, so sizes and offsets fit 64
  // bits.
  if (h.page_count == 0 || h.page_count > kMaxPages) return std::unexpected("page count out of range");
  return h;
}

// Two steps: the payload key comes from the data key, then the chunk key from that and the salt.
// One chunk key serves the whole payload.
Result<crypto::Key256, BackupError> derive_chunk_key(const crypto::Key256& data_key,
                                                     std::span<const std::uint8_t, kSaltSize> salt) {
  crypto::Key256 payload_key = derive_payload_key(data_key);
  return DV_TRY(crypto::hkdf_sha256(payload_key.bytes(), salt, kChunkKeyLabel));
}

// Worked out for a full chunk, which covers a shorter last one too. GCM output is as long as its
// input plus the tag.
std::size_t max_sealed_bytes(const PayloadHeader& h) {
  return ZSTD_compressBound(h.chunk_bytes) + crypto::kGcmTagSize;
}

Result<Bytes, BackupError> seal_chunk(const crypto::Key256& chunk_key, const HeaderBytes& header, std::uint64_t index,
                                      bool last, std::span<const std::uint8_t> plain) {
  // At this bound zstd cannot run out of room, however badly the pages compress.
  Bytes packed(ZSTD_compressBound(plain.size()));
  ZSTD_CCtx* cctx = compressor();
  // Without a context n is 0, which zstd does not count as an error, so the null test has to stand
  // beside ZSTD_isError.
  const std::size_t n =
      cctx ? ZSTD_compressCCtx(cctx, packed.data(), packed.size(), plain.data(), plain.size(), kLevel) : 0;
  if (!cctx || ZSTD_isError(n)) {
    return std::unexpected(BackupError(StoreError::backup_image(cctx ? ZSTD_getErrorName(n) : "out of memory")));
  }
  // Cut to the real length before sealing, or the unused rest of the buffer would be encrypted and
  // stored as well.
  packed.resize(n);
  const auto nonce = chunk_nonce(index);
  const auto aad = chunk_aad(header, last);
  auto sealed = crypto::gcm_seal(chunk_key, nonce, aad, packed);
  if (!sealed) return std::unexpected(BackupError(StoreError::backup_image(display(sealed.error()))));
  return std::move(*sealed);
}

// out must have exactly the chunk's plain size; both the room given to zstd and the final length
// check rest on it.
Result<void, BackupError> open_chunk(const crypto::Key256& chunk_key, const HeaderBytes& header, std::uint64_t index,
                                     bool last, std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out) {
  const auto nonce = chunk_nonce(index);
  const auto aad = chunk_aad(header, last);
  auto packed = DV_TRY(crypto::gcm_open(chunk_key, nonce, aad, sealed));
  // DV_TRY passes on an error of the call itself; an empty result is answered as a payload that
  // does not decrypt.
  if (!packed) return std::unexpected(BackupError::damaged("payload does not decrypt"));
  ZSTD_DCtx* dctx = decompressor();
  if (!dctx) return std::unexpected(BackupError::damaged("database: out of memory"));
  const std::size_t n = ZSTD_decompressDCtx(dctx, out.data(), out.size(), packed->data(), packed->size());
  // The buffer holds decrypted content, so it is wiped before the tests below can return. Unlike a
  // plain memset, this call is not optimized away.
  OPENSSL_cleanse(packed->data(), packed->size());
  if (ZSTD_isError(n)) return std::unexpected(BackupError::damaged(std::string("database: ") + ZSTD_getErrorName(n)));
  // Catches a chunk that unpacks too short; one too long has already failed for lack of room.
  if (n != out.size()) return std::unexpected(BackupError::damaged("database: failed to fill whole buffer"));
  return {};
}

namespace {

// The payload read in order from the open file, hashed as it goes.
class PayloadReader {
 public:
  // Takes only the descriptor's number, so the backup file must stay open while the reader is in
  // use.
  explicit PayloadReader(const BackupFile& file)
      : fd_(file.file->fd()), at_(file.payload_offset), end_(file.payload_offset + file.manifest.payload_len) {}

  std::uint64_t left() const { return end_ - at_; }

  // Exactly n bytes; a payload that ends first does not decrypt (its
  // digest, checked afterwards, says whether the file was cut).
  Result<Bytes, BackupError> take(std::size_t n) {
    // Tested before the buffer is made, so a wrong length cannot ask for more memory than the
    // payload has bytes.
    if (n > left()) return std::unexpected(BackupError::damaged("payload does not decrypt"));
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
      // pread may return fewer bytes than asked, hence the loop, and it leaves the descriptor's
      // own offset alone.
      ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(at_ + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return std::unexpected(BackupError::io({errno, std::system_category()}));
      if (r == 0) return std::unexpected(BackupError::damaged("checksum mismatch"));
      got += static_cast<std::size_t>(r);
    }
    // Only a complete read moves the position and enters the hash. After a failed one,
    // finish_digest starts again from the same place and no byte is hashed twice.
    at_ += n;
    sha_.update(out);
    return out;
  }

  // The rest of the payload into the digest; its hex.
  Result<std::string, BackupError> finish_digest() {
    while (left() > 0) DV_TRY(take(static_cast<std::size_t>(std::min<std::uint64_t>(left(), 1u << 20))));
    // Bytes beyond the stated length: not the file that was written.
    std::uint8_t extra;
    ssize_t r;
    do {
      r = ::pread(fd_, &extra, 1, static_cast<off_t>(at_));
    } while (r < 0 && errno == EINTR);
    if (r != 0) return std::string();
    return sha_.hex();
  }

 private:
  int fd_;
  std::uint64_t at_, end_;
  Sha256Stream sha_;
};

// The payload's header as stored, checked for its bounds only.
Result<std::pair<PayloadHeader, HeaderBytes>, BackupError> read_header(PayloadReader& in) {
  const Bytes head = DV_TRY(in.take(kHeaderSize));
  auto header = decode_header(head);
  if (!header) return std::unexpected(BackupError::damaged(header.error()));
  HeaderBytes header_bytes;
  std::copy(head.begin(), head.end(), header_bytes.begin());
  // The stored bytes go along with the parsed values because the chunks' additional data is built
  // from them.
  return std::pair{*header, header_bytes};
}

// The next sealed chunk: its length, then its bytes.
Result<Bytes, BackupError> read_sealed(PayloadReader& in, const PayloadHeader& header) {
  const Bytes length = DV_TRY(in.take(kLengthSize));
  // Little-endian: 2c 01 00 00 is 44 + 256 = 300.
  const std::size_t n = static_cast<std::size_t>(length[0]) | static_cast<std::size_t>(length[1]) << 8 |
                        static_cast<std::size_t>(length[2]) << 16 | static_cast<std::size_t>(length[3]) << 24;
  // A sealed chunk has at least its tag and at most the bound for a full chunk. Anything else is
  // refused before a buffer of that size is made.
  if (n < crypto::kGcmTagSize || n > max_sealed_bytes(header)) {
    return std::unexpected(BackupError::damaged("payload does not decrypt"));
  }
  return in.take(n);
}

// The chunks in order, handed to `work` as they are read.
Result<PayloadHeader, BackupError> read_chunks(PayloadReader& in, const crypto::Key256& data_key,
                                               const PageHandlers& handlers) {
  const auto read = DV_TRY(read_header(in));
  // These references point into read and are used by the workers, so read must be declared before
  // work and outlive it.
  const PayloadHeader& header = read.first;
  const HeaderBytes& header_bytes = read.second;
  // No chunk has been opened yet: the handler gets values that are within bounds but not
  // authenticated.
  if (handlers.on_header) DV_TRY(handlers.on_header(header));
  const crypto::Key256 chunk_key = DV_TRY(derive_chunk_key(data_key, header.salt));
  const std::uint64_t count = header.chunk_count();
  const std::uint64_t pages_per_chunk = header.chunk_bytes / header.page_size;
  const unsigned threads = deflate_threads();
  OrderedWork work(
      threads, threads + 2,
      [&](std::uint64_t i, Bytes sealed) -> Result<Bytes, BackupError> {
        Bytes pages(header.chunk_plain_bytes(i));
        // The flag is worked out from the header's page count, not read from the file: of 3
        // chunks, only i = 2 must open as the last.
        DV_TRY(open_chunk(chunk_key, header_bytes, i, i + 1 == count, sealed, pages));
        // Page numbers start at 1, as in SQLite: with 4 pages per chunk, chunk 2 begins at page 9.
        // Several workers may be in this handler at once.
        if (handlers.on_worker) DV_TRY(handlers.on_worker(i * pages_per_chunk + 1, pages));
        return pages;
      },
      [&](std::uint64_t i, Bytes pages) -> Result<void, BackupError> {
        if (handlers.in_order) return handlers.in_order(i * pages_per_chunk + 1, pages);
        return {};
      });
  // Reading stays on this thread, since each length leads to the next chunk and the digest needs
  // the bytes in file order.
  for (std::uint64_t i = 0; i < count; ++i) DV_TRY(work.push(DV_TRY(read_sealed(in, header))));
  // Chunks may still be in work after the last push, so success is not known before this.
  DV_TRY(work.finish());
  // Nothing may follow the last chunk.
  if (in.left() != 0) return std::unexpected(BackupError::damaged("payload does not decrypt"));
  return header;
}

}  // namespace

// Opens the first chunk alone: it is sealed together with the header, so success proves both the
// header and the key without reading the whole payload. The later chunks stay unchecked.
Result<PayloadHeader, BackupError> authenticated_header(const BackupFile& file, const crypto::Key256& data_key) {
  PayloadReader in(file);
  auto opened = [&]() -> Result<PayloadHeader, BackupError> {
    const auto [header, header_bytes] = DV_TRY(read_header(in));
    const crypto::Key256 chunk_key = DV_TRY(derive_chunk_key(data_key, header.salt));
    const Bytes sealed = DV_TRY(read_sealed(in, header));
    Bytes pages(header.chunk_plain_bytes(0));
    DV_TRY(open_chunk(chunk_key, header_bytes, 0, header.chunk_count() == 1, sealed, pages));
    // The pages served only as proof and are wiped, being plain database content.
    OPENSSL_cleanse(pages.data(), pages.size());
    return header;
  }();
  if (opened) return opened;
  // As for the whole payload: a digest other than the manifest's says the
  // file was changed, whichever part of it showed it.
  auto digest = in.finish_digest();
  if (!digest) return std::unexpected(digest.error());
  if (*digest != file.manifest.payload_sha256) return std::unexpected(BackupError::damaged("checksum mismatch"));
  // The digest matches, so the bytes are those the manifest describes and the first error stands,
  // as with a wrong key.
  return opened;
}

// The handlers run before the digest is known, so whatever they stored counts only once this
// function answers with success.
Result<PayloadHeader, BackupError> decode_pages(const BackupFile& file, const crypto::Key256& data_key,
                                                const PageHandlers& handlers) {
  PayloadReader in(file);
  auto decoded = read_chunks(in, data_key, handlers);
  // Whatever happened, the digest decides first: a changed file is damaged
  // as a whole, whichever of its chunks showed it.
  auto digest = in.finish_digest();
  if (!digest) return std::unexpected(digest.error());
  if (*digest != file.manifest.payload_sha256) return std::unexpected(BackupError::damaged("checksum mismatch"));
  // With a matching digest the answer of read_chunks stands, be it the header or an error, a
  // handler's included.
  return decoded;
}

}  // namespace dv::backup::format3

#pragma once
// The payload of format 3 (every backup made now): a clear header of its
// own, then the database's pages in chunks, each compressed and sealed on its
// own (AES-256-GCM under a key drawn for the file with HKDF, the chunk's
// index as its nonce, the last chunk marked), so that it is written and read
// as a stream. docs/file-formats.md describes it byte by byte.
#include <array>
#include <functional>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dv/app/backup/backup_error.h"
#include "dv/app/backup/backup_format.h"
#include "dv/app/crypto/key256.h"
#include "dv/core/codec.h"
#include "dv/core/result.h"

namespace dv::backup::format3 {

// Fixed labels: files carry data made with them, so they never change.
inline constexpr std::string_view kHeaderMagic = "DVQMB3P1";
inline constexpr std::string_view kChunkKeyLabel = "DV-QMBAK3-CHUNKKEY";
static_assert(kHeaderMagic.size() == 8);

inline constexpr std::size_t kHeaderSize = 60;
inline constexpr std::size_t kSaltSize = 32;
inline constexpr std::size_t kLengthSize = 4;  // before each sealed chunk
// Plain bytes of every chunk but the last.
inline constexpr std::uint32_t kChunkBytes = 4u << 20;
// The only compression this build writes and reads.
inline constexpr std::uint8_t kZstd = 1;

struct PayloadHeader {
  std::array<std::uint8_t, kSaltSize> salt{};
  std::uint32_t chunk_bytes = kChunkBytes;
  std::uint8_t compression = kZstd;
  std::uint32_t page_size = 0;
  std::uint64_t page_count = 0;

  std::uint64_t image_bytes() const { return static_cast<std::uint64_t>(page_size) * page_count; }
  std::uint64_t chunk_count() const { return (image_bytes() + chunk_bytes - 1) / chunk_bytes; }
  // Plain bytes of chunk i.
  std::size_t chunk_plain_bytes(std::uint64_t i) const;
};

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

HeaderBytes encode_header(const PayloadHeader& h);
// The header, or why it is refused: every number in it is bounded before
// anything is allocated by it.
Result<PayloadHeader, std::string> decode_header(std::span<const std::uint8_t> bytes);

// HKDF-SHA256 of the payload key (derive_payload_key) with the file's salt
// and kChunkKeyLabel.
Result<crypto::Key256, BackupError> derive_chunk_key(const crypto::Key256& data_key,
                                                     std::span<const std::uint8_t, kSaltSize> salt);

// The largest sealed chunk a header allows: what any reader may allocate.
std::size_t max_sealed_bytes(const PayloadHeader& h);

// Compresses and seals chunk `index` (its plain pages); `last` marks the
// payload's last chunk.
Result<Bytes, BackupError> seal_chunk(const crypto::Key256& chunk_key, const HeaderBytes& header, std::uint64_t index,
                                      bool last, std::span<const std::uint8_t> plain);

// Opens chunk `index` and inflates it into exactly out.size() bytes. The
// failure's text: "payload does not decrypt" when the tag does not match,
// else what is wrong with the inflated data.
Result<void, BackupError> open_chunk(const crypto::Key256& chunk_key, const HeaderBytes& header, std::uint64_t index,
                                     bool last, std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out);

// The payload's header once the first chunk has opened under the data key
// (the header is in every chunk's associated data): what a reader may size
// its work by. A header or chunk that does not open is Damaged ("checksum
// mismatch" when the payload's digest is not the manifest's).
Result<PayloadHeader, BackupError> authenticated_header(const BackupFile& file, const crypto::Key256& data_key);

// What becomes of each chunk's pages as a payload is read: `on_worker` runs
// beside the other chunks' (the chunk's first page number, its pages, to be
// changed in place), then `in_order` on the reading thread, chunk after
// chunk. Either may be empty.
struct PageHandlers {
  // Before the first chunk, once the payload's header is read.
  std::function<Result<void, BackupError>(const PayloadHeader&)> on_header;
  std::function<Result<void, BackupError>(std::uint64_t first_page, std::span<std::uint8_t> pages)> on_worker;
  std::function<Result<void, BackupError>(std::uint64_t first_page, std::span<const std::uint8_t> pages)> in_order;
};

// Reads the payload of a format-3 file once, from its open file, opening and
// inflating every chunk on a few threads and handing on its pages; the
// payload's digest is taken on the way. When something fails the rest is
// still read for the digest: a digest other than the manifest's answers
// "checksum mismatch", otherwise the failure stands (a chunk whose tag does
// not match: "payload does not decrypt"). Answers the payload's header.
Result<PayloadHeader, BackupError> decode_pages(const BackupFile& file, const crypto::Key256& data_key,
                                                const PageHandlers& handlers);

// The first 100 bytes of a database's page 1: its header.
inline constexpr std::size_t kDatabaseHeaderSize = 100;

}  // namespace dv::backup::format3

/*
 * Compresses a byte stream to gzip, encrypts the result with AES-256-GCM and appends it to a file,
 * piece by piece. start writes the nonce, write passes data through deflate_some and
 * seal_and_write, and finish drains the compressor and adds the tag. Calls have to come in that
 * order, with finish once at the end; without it the file lacks its tag and cannot be verified.
 * The writer only points at the file, which must outlive it.
 */
#include "dv/app/exports/sealed_gzip_writer.h"

#include <utility>

#include "dv/core/api_error.h"

namespace dv::exports {
namespace {

constexpr std::size_t kChunk = 32 * 1024;

SealError gzip_error(const z_stream& zs, int rc) {
  return {SealError::Kind::Gzip, zs.msg ? zs.msg : "zlib error " + std::to_string(rc)};
}

SealError cipher_error() { return {SealError::Kind::Cipher, "invalid key material"}; }

}  // namespace

// Hands over the duty to call deflateEnd with z_open_, so just one of the two objects frees the
// zlib state. The z_stream lives on the heap because zlib's state points back to it, and its
// address must not change in a move.
SealedGzipWriter::SealedGzipWriter(SealedGzipWriter&& o) noexcept
    : file_(o.file_),
      zs_(std::move(o.zs_)),
      header_(std::move(o.header_)),
      z_open_(std::exchange(o.z_open_, false)),
      cipher_(std::move(o.cipher_)),
      out_(std::move(o.out_)),
      sealed_(std::move(o.sealed_)) {}

SealedGzipWriter::~SealedGzipWriter() {
  if (z_open_) deflateEnd(zs_.get());
}

Result<SealedGzipWriter, SealError> SealedGzipWriter::start(storage::ReplacingFile& file, const crypto::Key256& key,
                                                             crypto::GcmNonce nonce,
                                                             std::span<const std::uint8_t> aad, int level) {
  SealedGzipWriter w;
  w.file_ = &file;
  w.zs_ = std::make_unique<z_stream>();
  // windowBits 15 + 16: a gzip wrapper instead of zlib's own.
  int rc = deflateInit2(w.zs_.get(), level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return std::unexpected(gzip_error(*w.zs_, rc));
  w.z_open_ = true;
  // zlib keeps this pointer and reads the header when it produces the first output, so the header
  // has to stay alive and in place after start returns.
  w.header_ = std::make_unique<gz_header>();
  w.header_->os = 255;
  rc = deflateSetHeader(w.zs_.get(), w.header_.get());
  if (rc != Z_OK) return std::unexpected(gzip_error(*w.zs_, rc));

  w.cipher_.reset(EVP_CIPHER_CTX_new());
  int n = 0;
  // The order is fixed: choose the cipher, set the nonce length, give key and nonce, then feed the
  // associated data with no output buffer, before any text is encrypted.
  if (!w.cipher_ || EVP_EncryptInit_ex(w.cipher_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(w.cipher_.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(w.cipher_.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(w.cipher_.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1) {
    return std::unexpected(cipher_error());
  }
  if (auto ec = file.write({reinterpret_cast<const char*>(nonce.data()), nonce.size()})) {
    return std::unexpected(SealError{SealError::Kind::Write, io_error_text(ec)});
  }
  w.out_.resize(kChunk + 16);
  return w;
}

Result<void, SealError> SealedGzipWriter::seal_and_write(const std::uint8_t* data, std::size_t n) {
  if (sealed_.size() < n + 16) sealed_.resize(n + 16);
  int len = 0;
  // GCM works as a stream cipher, so len equals n and nothing is held back between calls.
  if (EVP_EncryptUpdate(cipher_.get(), reinterpret_cast<unsigned char*>(sealed_.data()), &len, data,
                        static_cast<int>(n)) != 1) {
    return std::unexpected(cipher_error());
  }
  if (auto ec = file_->write({sealed_.data(), static_cast<std::size_t>(len)})) {
    return std::unexpected(SealError{SealError::Kind::Write, io_error_text(ec)});
  }
  return {};
}

// Runs until zlib has taken the input or, with Z_FINISH, until it reports the end of the stream.
// Z_BUF_ERROR is not treated as a failure: if the last output filled the chunk exactly, the next
// call may have nothing to add, leaves avail_out at 32768, and a plain write returns.
Result<void, SealError> SealedGzipWriter::deflate_some(std::string_view in, int flush) {
  z_stream& zs = *zs_;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(out_.data());
    zs.avail_out = static_cast<uInt>(kChunk);
    int rc = deflate(&zs, flush);
    if (rc == Z_STREAM_ERROR) return std::unexpected(gzip_error(zs, rc));
    std::size_t produced = kChunk - zs.avail_out;
    if (produced) DV_TRY(seal_and_write(reinterpret_cast<const std::uint8_t*>(out_.data()), produced));
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return {};
    } else if (zs.avail_in == 0 && zs.avail_out != 0) {
      return {};
    }
  }
}

Result<void, SealError> SealedGzipWriter::write(std::string_view bytes) {
  // Fed in slices so the length always fits zlib's counters.
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, 1u << 30);
    DV_TRY(deflate_some(piece, Z_NO_FLUSH));
    bytes.remove_prefix(piece.size());
  }
  return {};
}

Result<void, SealError> SealedGzipWriter::finish() {
  DV_TRY(deflate_some({}, Z_FINISH));
  deflateEnd(zs_.get());
  // Clearing the flag keeps the destructor from freeing the state again.
  z_open_ = false;
  unsigned char tail[16];
  int len = 0;
  unsigned char tag[crypto::kGcmTagSize];
  // The tag can be read only after the final call, which yields no bytes of its own in GCM; it
  // goes last in the file.
  if (EVP_EncryptFinal_ex(cipher_.get(), tail, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher_.get(), EVP_CTRL_GCM_GET_TAG, sizeof tag, tag) != 1) {
    return std::unexpected(cipher_error());
  }
  if (auto ec = file_->write({reinterpret_cast<const char*>(tail), static_cast<std::size_t>(len)})) {
    return std::unexpected(SealError{SealError::Kind::Write, io_error_text(ec)});
  }
  if (auto ec = file_->write({reinterpret_cast<const char*>(tag), sizeof tag})) {
    return std::unexpected(SealError{SealError::Kind::Write, io_error_text(ec)});
  }
  return {};
}

}  // namespace dv::exports

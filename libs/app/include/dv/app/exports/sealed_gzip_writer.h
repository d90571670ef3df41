#pragma once
// Bytes fed in pieces, compressed into one gzip stream and sealed with
// AES-256-GCM as they come, straight into a file: the export never holds
// its document, the gzip stream or the file image whole in memory.
//
// The gzip header carries no name, comment or extra field, modification
// time 0, extra flags 0 and the "unknown" operating-system byte 255 (zlib
// writes its own system's byte unless the header is set explicitly).
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dv/app/crypto/aes_gcm.h"
#include "dv/app/crypto/key256.h"
#include "dv/core/result.h"
#include "dv/storage/durable_file.h"

namespace dv::exports {

// Which step failed, so the caller answers each as its own error.
struct SealError {
  enum class Kind { Gzip, Cipher, Write };
  Kind kind;
  std::string text;  // zlib's message or the system's error text
};

class SealedGzipWriter {
 public:
  // The file must be open; aad (the bytes already written before the nonce)
  // is authenticated with the stream. Writes the nonce first.
  static Result<SealedGzipWriter, SealError> start(storage::ReplacingFile& file, const crypto::Key256& key,
                                                   crypto::GcmNonce nonce, std::span<const std::uint8_t> aad,
                                                   int level = 6);
  SealedGzipWriter(SealedGzipWriter&&) noexcept;
  SealedGzipWriter& operator=(SealedGzipWriter&&) = delete;
  ~SealedGzipWriter();

  Result<void, SealError> write(std::string_view bytes);
  // Ends the gzip stream, the cipher, and appends the tag.
  Result<void, SealError> finish();

 private:
  SealedGzipWriter() = default;
  Result<void, SealError> deflate_some(std::string_view in, int flush);
  Result<void, SealError> seal_and_write(const std::uint8_t* data, std::size_t n);

  storage::ReplacingFile* file_ = nullptr;
  std::unique_ptr<z_stream> zs_;
  // zlib keeps a pointer to the header and reads it on the first deflate
  // call, so it lives on the heap beside the stream and moves with it.
  std::unique_ptr<gz_header> header_;
  bool z_open_ = false;
  struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher_;
  std::string out_;     // compressed bytes of one deflate call
  std::string sealed_;  // their ciphertext
};

}  // namespace dv::exports

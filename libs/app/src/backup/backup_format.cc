/*
 * Builds the small pieces of the backup format: manifest text, file names and the key that seals a
 * payload.
 */
#include "dv/app/backup/backup_format.h"

#include <openssl/crypto.h>

#include <ctime>

#include "dv/app/backup/sha256_stream.h"
#include "dv/core/codec.h"
#include "dv/core/random.h"

namespace dv::backup {

std::string manifest_to_json(const Manifest& m) { return record::json_text(m); }

std::string backup_file_name(std::int64_t created_at_ms) {
  std::time_t secs = static_cast<std::time_t>(created_at_ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  // This is the name form list_backup_files recognises. The time is local and in whole seconds, so
  // two backups made in the same second get the same name.
  return "Dunmara-" + std::string(buf, n) + ".qmbak";
}

std::filesystem::path temp_backup_path(const std::filesystem::path& folder) {
  // The leading dot and the .tmp ending keep list_backup_files from taking this for a backup.
  return folder / (".qmbak-" + hex_encode(random_bytes(6)) + ".tmp");
}

crypto::Key256 derive_payload_key(const crypto::Key256& data_key) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  // The label is hashed before the data key; a change to the label or the order would leave
  // existing payloads unreadable.
  EVP_DigestUpdate(ctx, kPayloadKeyLabel.data(), kPayloadKeyLabel.size());
  EVP_DigestUpdate(ctx, data_key.data(), crypto::Key256::kSize);
  EVP_DigestFinal_ex(ctx, digest, &n);
  EVP_MD_CTX_free(ctx);
  crypto::Key256 key(std::span<const std::uint8_t, 32>(digest, 32));
  OPENSSL_cleanse(digest, sizeof digest);
  return key;
}

}  // namespace dv::backup

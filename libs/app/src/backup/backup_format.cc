#include "dv/app/backup/backup_format.h"

#include <openssl/crypto.h>

#include <ctime>

#include "dv/app/backup/backup_keys_json.h"
#include "dv/app/backup/sha256_stream.h"
#include "dv/core/codec.h"
#include "dv/core/json/writer.h"
#include "dv/core/random.h"

namespace dv::backup {

std::string manifest_to_json(const Manifest& m) {
  json::Writer w;
  w.begin_object();
  w.member("format", m.format).member("created_at", m.created_at).member("app_version", m.app_version);
  w.member("schema_version", m.schema_version).member("lab_name", m.lab_name);
  w.member("payload_sha256", m.payload_sha256).member("payload_len", m.payload_len).member("plain_len", m.plain_len);
  w.key("kdf");
  write_kdf(w, m.kdf);
  w.member("salt_pw", m.salt_pw).member("wrapped_pw", m.wrapped_pw);
  w.member("salt_rk", m.salt_rk).member("wrapped_rk", m.wrapped_rk);
  w.end_object();
  return w.take();
}

std::string backup_file_name(std::int64_t created_at_ms) {
  std::time_t secs = static_cast<std::time_t>(created_at_ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return "Dunmara-" + std::string(buf, n) + ".qmbak";
}

std::filesystem::path temp_backup_path(const std::filesystem::path& folder) {
  return folder / (".qmbak-" + hex_encode(random_bytes(6)) + ".tmp");
}

crypto::Key256 derive_payload_key(const crypto::Key256& data_key) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, kPayloadKeyLabel.data(), kPayloadKeyLabel.size());
  EVP_DigestUpdate(ctx, data_key.data(), crypto::Key256::kSize);
  EVP_DigestFinal_ex(ctx, digest, &n);
  EVP_MD_CTX_free(ctx);
  crypto::Key256 key(std::span<const std::uint8_t, 32>(digest, 32));
  OPENSSL_cleanse(digest, sizeof digest);
  return key;
}

}  // namespace dv::backup

namespace dv::json {

Status Decode<backup::Manifest>::read(const Value& v, backup::Manifest& out) {
  return RecordReader(v, "struct Manifest", true)
      .field("format", out.format)
      .field("created_at", out.created_at)
      .field("app_version", out.app_version)
      .field("schema_version", out.schema_version)
      .field("lab_name", out.lab_name)
      .field("payload_sha256", out.payload_sha256)
      .field("payload_len", out.payload_len)
      .field("plain_len", out.plain_len)
      .field("kdf", out.kdf)
      .field("salt_pw", out.salt_pw)
      .field("wrapped_pw", out.wrapped_pw)
      .field("salt_rk", out.salt_rk)
      .field("wrapped_rk", out.wrapped_rk)
      .finish();
}

}  // namespace dv::json

#pragma once
// Backup files made from a service state's database, and files put together
// by hand for the reader's refusals.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dv/app/backup/backup_keys.h"
#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/backup/backup_writer.h"
#include "dv/app/backup/create_backup.h"
#include "dv/app/backup/sha256_stream.h"
#include "dv/app/crypto/aes_gcm.h"
#include "dv/core/random.h"
#include "dv/storage/encrypted_copy.h"
#include "dv/storage/transaction.h"
#include "services_fixture.h"

namespace dv::backup::testing {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline CreatedBackupKeys cheap_keys(std::string_view password = "backup pass 1") {
  return create_backup_keys(password, {8, 1, 1}).value();
}

// The lab keeps these backup keys, as its first backup's set-up leaves them.
inline void store_keys(app::testing::ServiceState& s, const BackupKeys& keys) {
  auto g = s.lock();
  auto tx = storage::Transaction::begin(g).value();
  save_backup_keys(g, keys).value();
  tx.commit().value();
}

// Format 3, as every backup is made now.
inline constexpr std::uint64_t kPagesFormat = kPagesAlways;

// A backup of the state's database in the folder: format 2 unless told, a
// file as earlier versions wrote for a small lab.
inline BackupOutcome make_backup(app::testing::ServiceState& s, const BackupKeys& keys, const fs::path& folder,
                                 std::uint64_t image_limit = kImageLimit, std::int64_t created_at = 1'700'000'000'000) {
  fs::create_directories(folder);
  auto payload = [&] {
    auto live = live_file_of(*s.app).value();
    auto p = export_backup_payload(s.app->snapshots.open_copy_connection().value(), image_limit, {}, &live);
    if (!p) ADD_FAILURE() << display_backup_error(p.error());
    return std::move(p).value();
  }();
  auto made =
      write_backup_file(std::move(payload), keys, folder, {"1.2.3", "Sunrise \"Lab\"\nEast", 10, created_at});
  EXPECT_TRUE(made) << (made ? "" : display_backup_error(made.error()));
  return made.value();
}

inline Manifest manifest_of(const BackupKeys& keys, std::uint32_t format, std::string_view payload,
                            std::uint64_t plain_len) {
  Manifest m;
  m.format = format;
  m.created_at = 1'700'000'000'000;
  m.app_version = "1.2.3";
  m.schema_version = 10;
  m.lab_name = "Sunrise \"Lab\"\nEast";
  Sha256Stream sha;
  sha.update(as_bytes(payload));
  m.payload_sha256 = sha.hex();
  m.payload_len = payload.size();
  m.plain_len = plain_len;
  m.kdf = keys.kdf;
  m.salt_pw = keys.salt_pw;
  m.wrapped_pw = keys.wrapped_pw;
  m.salt_rk = keys.salt_rk;
  m.wrapped_rk = keys.wrapped_rk;
  return m;
}

// A format-1 file, as earlier versions wrote large databases: the database
// exported under the data key, as it is.
inline fs::path make_format1_backup(app::testing::ServiceState& s, const BackupKeys& keys, const fs::path& folder) {
  fs::create_directories(folder);
  auto data_key = parse_data_key(keys.bmk).value();
  auto copy = folder / "format1.db";
  {
    auto conn = s.app->snapshots.open_copy_connection().value();
    storage::export_encrypted_copy(conn, copy, storage::DatabaseKey(data_key.bytes())).value();
  }
  const std::string payload = slurp(copy);
  fs::remove(copy);
  auto path = folder / "Dunmara-20231114-221320.qmbak";
  spit(path, "QMBAK1\n" + manifest_to_json(manifest_of(keys, 1, payload, 0)) + "\n" + payload);
  return path;
}

inline std::string raw_deflate(std::string_view plain) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A format-2 file around given compressed bytes, sealed with the data key,
// with the manifest's lengths and digest filled in unless preset.
inline void write_format2(const fs::path& path, const BackupKeys& keys, std::string_view compressed,
                          std::uint64_t plain_len) {
  auto data_key = parse_data_key(keys.bmk).value();
  auto payload_key = derive_payload_key(data_key);
  Bytes nonce = random_bytes(12);
  Bytes sealed = crypto::gcm_seal(payload_key, crypto::GcmNonce(nonce.data(), 12), as_bytes(kPayloadLabel),
                                  as_bytes(compressed))
                     .value();
  std::string payload(nonce.begin(), nonce.end());
  payload.append(sealed.begin(), sealed.end());
  Manifest m = manifest_of(keys, 2, payload, plain_len);
  m.created_at = 1;
  m.app_version = "t";
  m.lab_name = "L";
  spit(path, "QMBAK2\n" + manifest_to_json(m) + "\n" + payload);
}

}  // namespace dv::backup::testing
